#!/usr/bin/env bash
# Records the golden archives: each input of tests/files/golden/ in an archive of its own, named
# "a" inside the archive's folder, at levels 0, 4 and 9, with the SHA-256 of each archive in
# tests/files/golden/archives.sha256. Run it only when the archive format is meant to change.
#   tools/record_golden_archives.sh [KELMO_BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
kelmo=$(realpath "${1:-build/kelmo}")
golden=$PWD/tests/files/golden
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$golden/archives"
: > "$golden/archives.sha256"
# Each input in an archive of its own, then all of them in one.
inputs=(harbour.txt fields.bin program.exe picture.bmp picture.tif photo.jpg records.dat)
for input in "${inputs[@]}"; do
  for level in 0 4 9; do
    rm -rf "$work"/*
    cp "$golden/$input" "$work/"
    (cd "$work" && "$kelmo" -$level a "$input" >/dev/null)
    cp "$work/a" "$golden/archives/$input.$level.kelmo"
    echo "$(sha256sum "$work/a" | cut -d' ' -f1)  $level $input" >> "$golden/archives.sha256"
  done
done
# All inputs in one archive: the kind changes from file to file (text, binary text, executable,
# then the rest) are frozen too.
rm -rf "$work"/*
for input in "${inputs[@]}"; do cp "$golden/$input" "$work/"; done
(cd "$work" && "$kelmo" -4 a "${inputs[@]}" >/dev/null)
cp "$work/a" "$golden/archives/all.4.kelmo"
echo "$(sha256sum "$work/a" | cut -d' ' -f1)  4 all" >> "$golden/archives.sha256"
cat "$golden/archives.sha256"
