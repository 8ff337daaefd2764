#!/usr/bin/env bash
# Rebuilds the named good and bad inputs in tests/files/ (good-*, bad-*). The archives are made
# by the kelmo given (default build/kelmo) at level 0 and then damaged; the images come from
# ImageMagick, the damaged headers and transformed streams are written byte by byte. Rerun it
# after an intended change of the archive format and commit the files it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
kelmo=$(realpath "${1:-build/kelmo}")
out=$(pwd)/tests/files
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Good inputs: two small images, and an archive holding both.
convert -size 12x6 gradient:red-blue BMP3:"$out/good-gradient.bmp"
convert -size 16x16 gradient:white-black -quality 60 -strip "$out/good-small.jpg"
(cd "$out" && rm -f "$work/good.kelmo" && "$kelmo" -0 "$work/good.kelmo" good-gradient.bmp \
    good-small.jpg >/dev/null)
cp "$work/good.kelmo" "$out/good-level0.kelmo"

python3 - "$out" <<'PYTHON'
import struct
import sys

out = sys.argv[1]
good = open(f"{out}/good-level0.kelmo", "rb").read()
end = good.index(b"\x1a")
header, body = good[:end], good[end:]


def write(name, data):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)


def rename_first(new_name):
    lines = header.split(b"\r\n")
    size = lines[1].split(b"\t")[0]
    lines[1] = size + b"\t" + new_name
    return b"\r\n".join(lines) + body


write("bad-empty.kelmo", b"")
write("bad-first-line.kelmo", good.replace(b"kelmo -0", b"kelmx -0", 1))
write("bad-level-no-digit.kelmo", good.replace(b"kelmo -0", b"kelmo -x", 1))
write("bad-no-end-of-header.kelmo", header)
write("bad-truncated-body.kelmo", header + body[: len(body) // 2])
lines = header.split(b"\r\n")
for name, size in (("bad-negative-size.kelmo", b"-5"), ("bad-huge-size.kelmo", b"99999999999")):
    damaged = list(lines)
    damaged[1] = size + b"\t" + damaged[1].split(b"\t")[1]
    write(name, b"\r\n".join(damaged) + body)
write("bad-dotdot-name.kelmo", rename_first(b"../good-gradient.bmp"))
write("bad-absolute-name.kelmo", rename_first(b"/tmp/kelmo-absolute-name/good-gradient.bmp"))

# A bitmap and a TIFF header that claim images of about 2^31 by 2^31 pixels over a few bytes.
pixels = bytes((i * 37) & 255 for i in range(600))
bmp = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
bmp += struct.pack("<IiiHHIIiiII", 40, 0x7FFFFFFF, 0x7FFFFFFF, 1, 24, 0, 0, 0, 0, 0, 0)
write("bad-bitmap-dimensions.bmp", bmp + pixels)
entries = [(256, 4, 1, 0xFFFFFFFF), (257, 4, 1, 0x7FFFFFFF), (258, 3, 1, 8), (277, 3, 1, 1),
           (273, 4, 1, 8 + 2 + 12 * 6 + 4)]
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    tiff += struct.pack("<HHII", tag, kind, count, value)
tiff += struct.pack("<I", 0)
write("bad-tiff-dimensions.tif", tiff + pixels)

# A JPEG whose Huffman tables count far more codes than their segments hold.
jpeg = bytearray(open(f"{out}/good-small.jpg", "rb").read())
position = jpeg.index(b"\xff\xc4")
while position >= 0:
    jpeg[position + 5 : position + 21] = b"\xff" * 16
    position = jpeg.find(b"\xff\xc4", position + 2)
write("bad-jpeg-tables.jpg", bytes(jpeg))

# Transformed text streams without the dictionary: total length, two option bytes (mode 3),
# the body, the line-end side stream and its length.
def stream(body, side=b"", total=None, side_length=None):
    length = 4 + 2 + len(body) + len(side) + 4
    data = struct.pack(">I", length if total is None else total) + b"\x03\x00" + body + side
    return data + struct.pack(">I", len(side) if side_length is None else side_length)

write("good-text-stream.vok", stream(b"plain bytes\n"))
write("bad-stream-total-too-long.vok", stream(b"plain bytes\n", total=0x7FFFFFF0))
write("bad-stream-total-too-short.vok", stream(b"plain bytes\n", total=9))
write("bad-stream-side-length.vok", stream(b"plain bytes\n", side_length=0x40000000))
PYTHON
ls -l "$out" | grep -E ' (good|bad)-'
