#!/usr/bin/env bash
# Builds kelmo and runs the main job on a bundled sample: a few of the project's own files are
# compressed into an archive in a temporary folder, compared against it, extracted into another
# folder and checked to be identical.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build >/dev/null
kelmo="$PWD/build/kelmo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sample/core" "$work/out"
cp README.md LICENSE "$work/sample/"
cp core/*.cpp core/*.h "$work/sample/core/"

cd "$work/sample"
echo "== compress"
"$kelmo" "$work/sample.kelmo" README.md LICENSE core/*
echo "== archive header (more < archive)"
head -c 200 "$work/sample.kelmo" | tr -d '\r' | sed -n '1,6p'
echo "== compare"
"$kelmo" "$work/sample.kelmo"
echo "== extract"
cd "$work/out"
"$kelmo" "$work/sample.kelmo"
diff -r "$work/sample" "$work/out" && echo "Extracted files are identical to the originals."
