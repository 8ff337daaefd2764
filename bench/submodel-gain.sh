#!/bin/bash
# submodel-gain.sh: what the word, sparse, bi-level image and record models bring. Builds the
# committed tree (HEAD) as it is and once with each of the four models, and with all four,
# replaced by a stand-in that adds no inputs (a measurement build only: its archives differ),
# then compresses every given file with each build, checks that it extracts again, and prints
# a Markdown table of archive sizes.
#
#   bench/submodel-gain.sh [-L LEVEL] [--samples] FILE...
#
# --samples adds two made-up files: a page of text rendered by ImageMagick into a 1-bit image of
# 1728 pixels (216 bytes) a row, and 240000 bytes of 40-byte records.
set -euo pipefail

level=4
samples=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        -L) level="$2"; shift 2 ;;
        --samples) samples=1; shift ;;
        *) break ;;
    esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$@")

if [[ $samples -eq 1 ]]; then
    text="$repo/../shared/testdata/lcet10.txt"
    [[ -f "$text" ]] || text="$repo/README.md"
    head -c 9000 "$text" | tail -c 5000 | fold -s -w 80 | head -62 | tr -d '%\\' >"$work/page.txt"
    /usr/bin/convert -size 1728x2200 xc:white -fill black -font DejaVu-Sans -pointsize 32 \
        -annotate +70+70 "$(cat "$work/page.txt")" -monochrome -depth 1 gray:"$work/page1bit.raw"
    python3 - "$work/records40.bin" <<'EOF'
import random, struct, sys
random.seed(7)
names = [b"ALVAREZ", b"BERGSTROM", b"CHEN", b"DUBOIS", b"EKWUEME", b"FISCHER", b"GARCIA",
         b"HASHIMOTO", b"IVANOVA", b"JOHANSSON", b"KOWALSKI", b"LINDQVIST", b"MORENO",
         b"NAKAMURA", b"OKAFOR", b"PETERSEN"]
cities = [b"Lisbon", b"Oslo", b"Lagos", b"Osaka", b"Lyon", b"Perth", b"Quito", b"Turku"]
out, t = bytearray(), 1600000000
for i in range(6000):
    t += random.randint(1, 90)
    rec = struct.pack("<IIH", 100000 + i, t, random.randint(0, 999))
    rec += names[random.randrange(16)].ljust(12, b" ") + cities[random.randrange(8)].ljust(8, b" ")
    rec += struct.pack("<iB", random.randint(-5000, 90000), random.choice([0, 1, 1, 3, 7]))
    out += rec.ljust(40, b"\0")
open(sys.argv[1], "wb").write(out)
EOF
    files+=("$work/page1bit.raw" "$work/records40.bin")
fi
[[ ${#files[@]} -gt 0 ]] || { echo "usage: $0 [-L LEVEL] [--samples] FILE..." >&2; exit 1; }

git -C "$repo" archive HEAD | (mkdir -p "$work/src" && tar -x -C "$work/src")

models=(WordContextModel SparseModel BilevelImageModel RecordModel)
stub() {  # stub DIR MODEL: a stand-in header for MODEL that adds no inputs
    mkdir -p "$1/model"
    cat >"$1/model/$2.h" <<EOF
#pragma once
#include <cstdint>
#include "model/CodingState.h"
namespace kelmo {
class LogisticMixer;
class $2 {
public:
    explicit $2(CodingState&) {}
    int32_t predict(LogisticMixer&) { return 0; }
};
}  // namespace kelmo
EOF
}
variants=(with without "${models[@]/#/no-}")
for v in "${variants[@]}"; do
    flags=""
    case "$v" in
        with) ;;
        without) for m in "${models[@]}"; do stub "$work/stub-$v" "$m"; done ;;
        no-*) stub "$work/stub-$v" "${v#no-}" ;;
    esac
    [[ -d "$work/stub-$v" ]] && flags="-iquote $work/stub-$v"
    cmake -S "$work/src" -B "$work/build-$v" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKELMO_BUILD_TESTS=OFF "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
    ninja -C "$work/build-$v" kelmo >/dev/null &
done
wait

measure() {  # measure VARIANT FILE: prints the archive size, or FAIL when it does not extract
    local d name
    d=$(mktemp -d -p "$work")
    name=$(basename "$2")
    cp "$2" "$d/$name"
    (cd "$d" && "$work/build-$1/kelmo" "-$level" a.kel "$name" >/dev/null)
    mkdir "$d/x" && cp "$d/a.kel" "$d/x/"
    (cd "$d/x" && "$work/build-$1/kelmo" a.kel >/dev/null)
    if cmp -s "$d/$name" "$d/x/$name"; then stat -c %s "$d/a.kel"; else echo FAIL; fi
}
for f in "${files[@]}"; do
    for v in "${variants[@]}"; do measure "$v" "$f" >"$work/result-$(basename "$f")-$v" & done
done
wait

echo "Archive bytes at level $level, tree $(git -C "$repo" rev-parse --short HEAD):"
echo
echo "| file | with | without | gain | no word | no sparse | no bi-level | no record |"
echo "|---|---|---|---|---|---|---|---|"
for f in "${files[@]}"; do
    n=$(basename "$f")
    row=()
    for v in "${variants[@]}"; do row+=("$(cat "$work/result-$n-$v")"); done
    gain=$(awk -v a="${row[0]}" -v b="${row[1]}" 'BEGIN { printf "%.1f%%", 100 * (b - a) / b }')
    echo "| $n | ${row[0]} | ${row[1]} | $gain | ${row[2]} | ${row[3]} | ${row[4]} | ${row[5]} |"
done
