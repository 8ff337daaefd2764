#!/usr/bin/env bash
# Builds kelmo and runs the main job on a bundled sample: a few of the project's own files are
# compressed into an archive in a temporary folder, compared against it, extracted into another
# folder and checked to be identical. The build is the README's program-only build; the build
# tool prints its progress (a minute or so on one core, seconds on many).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
echo "== configure (cmake -S . -B build)"
log=$(mktemp)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
rm -f "$log"
echo "== build the program (cmake --build build --target kelmo, $jobs jobs)"
cmake --build build -j "$jobs" --target kelmo
kelmo="$PWD/build/kelmo"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sample/core" "$work/out"
cp README.md LICENSE "$work/sample/"
cp core/*.cpp core/*.h "$work/sample/core/"

cd "$work/sample"
echo "== compress"
"$kelmo" "$work/sample.kelmo" README.md LICENSE core/*
echo "== list (kelmo --list)"
"$kelmo" --list "$work/sample.kelmo" | sed -n '1,6p'
echo "== compare"
"$kelmo" "$work/sample.kelmo"
echo "== extract (kelmo --to out)"
"$kelmo" --to "$work/out" "$work/sample.kelmo"
diff -r "$work/sample" "$work/out" && echo "Extracted files are identical to the originals."
