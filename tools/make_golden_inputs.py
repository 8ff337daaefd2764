#!/usr/bin/env python3
"""Writes the small inputs of the golden-archive test into tests/files/golden/.

Every input is made here from fixed data (the JPEG by ImageMagick from a picture drawn here), so
the set can be rebuilt; the archive hashes in tests/files/golden/archives.sha256 are recorded
from the built program with tools/record_golden_archives.sh.
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "files", "golden")

TEXT = """The harbour was quiet in the early morning. A few boats rocked against the pier, their
ropes creaking, and the gulls had not yet begun their daily quarrel over the fish market. Anna
walked along the water with her hands in her pockets, counting the lamps that were still burning.
She had lived in the town for eleven years, and in all that time she had never seen the sea so
still. "It will not last," said the old man who sold newspapers at the corner, "the wind always
comes back before noon." She bought a paper, folded it under her arm, and went on towards the
lighthouse, where her brother kept the small museum of ships and maps that nobody visited.
Inside, the rooms smelled of salt and varnish. Models of schooners stood in glass cases; charts of
the coast covered the walls, drawn by hands long forgotten. Her brother was already at work,
writing labels for a new case of compasses. "You are early," he said, without looking up.
"The sea is calm," she answered, "I wanted to see it before the wind comes back."
"""


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def lcg(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        yield x >> 16


def text_file():
    return (TEXT * 3).replace("\n", "\r\n").encode("ascii")


def binary_text_file():
    # Text with a control byte after every blank: still words of the dictionary, but not plain
    # text.
    return (TEXT * 3).replace(" ", " \x01").encode("ascii")


def x86_file():
    # An "MZ" header, then code-like bytes with relative CALLs to a few common targets.
    rnd = lcg(11)
    out = bytearray(b"MZ" + bytes(62))
    targets = [0x1000, 0x1400, 0x2000, 0x2800]
    while len(out) < 6000:
        r = next(rnd) % 8
        if r < 2:
            target = targets[next(rnd) % len(targets)]
            out += b"\xE8" + struct.pack("<i", target - (len(out) + 5))
        elif r == 2:
            out += b"\x55\x8B\xEC"
        elif r == 3:
            out += b"\x8B\x45" + bytes([next(rnd) & 0xFC])
        elif r == 4:
            out += b"\xC3\x90\x90"
        else:
            out += bytes([0x83, 0xC4, next(rnd) & 0x1C])
    return bytes(out)


def pixels(width, height):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes([(x * 7 + y * 3) & 255, (x * 2 + y * 5) & 255, ((x ^ y) * 4) & 255])
        rows.append(bytes(row))
    return rows


def bmp_file(width=48, height=32):
    rows = pixels(width, height)
    stride = (width * 3 + 3) & ~3
    data = b"".join(r + bytes(stride - len(r)) for r in reversed(rows))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def tiff_file(width=40, height=24):
    # Little-endian TIFF with its first directory at offset 8, uncompressed RGB, strip after it.
    data = b"".join(pixels(width, height))
    entries = [
        (256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
        (262, 3, 1, 2), (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, height),
        (279, 4, 1, len(data)),
    ]
    directory_size = 2 + 12 * len(entries) + 4
    strip_offset = 8 + directory_size
    out = bytearray(b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = strip_offset
        if kind == 3:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    return bytes(out) + data


def records_file():
    rnd = lcg(5)
    out = bytearray()
    for i in range(150):
        name = "item%04d" % i
        out += name.encode("ascii") + b" " * (12 - len(name))
        out += struct.pack("<IIH", i * 17, next(rnd) % 1000, next(rnd) & 0xFF)
        out += b"OK" if next(rnd) % 4 else b"NO"
        out += bytes(40 - 12 - 10 - 2 - 1) + b"\n"
    return bytes(out)


def jpeg_file():
    ppm = os.path.join(OUT, "picture.ppm")
    width, height = 64, 40
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height) + b"".join(pixels(width, height)))
    target = os.path.join(OUT, "photo.jpg")
    try:
        subprocess.run(["convert", ppm, "-strip", "-interlace", "none", "-quality", "85",
                        "-sampling-factor", "2x2,1x1,1x1", target], check=True)
    finally:
        os.remove(ppm)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("harbour.txt", text_file())
    write("fields.bin", binary_text_file())
    write("program.exe", x86_file())
    write("picture.bmp", bmp_file())
    write("picture.tif", tiff_file())
    write("records.dat", records_file())
    if "--keep-jpeg" not in sys.argv:
        jpeg_file()


if __name__ == "__main__":
    main()
