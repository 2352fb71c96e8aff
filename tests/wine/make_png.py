#!/usr/bin/env python3
"""make_png.py OUTPUT WIDTH HEIGHT [--ico]: writes an RGBA gradient as a PNG file,
or as an .ico file that holds it as its one PNG image."""
import struct
import sys
import zlib

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = b"".join(b"\0" + b"".join(bytes((x % 256, y % 256, 128, 255)) for x in range(width))
                for y in range(height))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
if "--ico" in sys.argv[4:]:
    side = lambda size: 0 if size >= 256 else size
    png = (struct.pack("<HHH", 0, 1, 1)
           + struct.pack("<BBBBHHII", side(width), side(height), 0, 0, 1, 32, len(png), 22) + png)
with open(path, "wb") as out:
    out.write(png)
