#!/usr/bin/env python3
"""Writes the layouts the decoding child must hand back exactly: a palette
PNG of 3 colours with transparency (tRNS), a 16-bit RGBA PNG, a GIF whose
palette has a transparent (colour-keyed) entry, and a TGA 0 pixels high."""
import struct
import zlib


def png(name, width, height, depth, colour, rows, chunks=()):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    for kind, data in chunks:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(out)


# 6 x 2, indices 0..2; entry 1 half transparent, entry 2 clear.
png("trns3.png", 6, 2, 8, 3, [bytes([0, 1, 2, 0, 1, 2]), bytes([2, 1, 0, 2, 1, 0])],
    [(b"PLTE", bytes([200, 10, 10, 10, 200, 10, 10, 10, 200])), (b"tRNS", bytes([255, 128, 0]))])
# 3 x 2, 16 bits a channel, every value distinct in both bytes.
png("deep16.png", 3, 2, 16, 6,
    [b"".join(struct.pack(">HHHH", 4097 * x + 13 * y, 300 * y + 7, 65535 - 999 * x, 20000 + x)
              for x in range(3)) for y in range(2)])

# 4 x 2, 4 colours, index 3 transparent (the graphic control extension).
gif = b"GIF89a" + struct.pack("<HHBBB", 4, 2, 0xF1, 0, 0)
gif += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
gif += b"\x21\xf9\x04\x01\x00\x00\x03\x00"
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, 4, 2, 0)
# LZW, minimum code size 2: clear, 0 1 2 3 3 2 1 0, end; codes of 3 bits.
codes = [4, 0, 1, 2, 3, 3, 2, 1, 0, 5]
bits, size, value, out = 0, 3, 0, b""
next_code = 6
for i, code in enumerate(codes):
    value |= code << bits
    bits += size
    while bits >= 8:
        out += bytes([value & 0xFF])
        value >>= 8
        bits -= 8
    if 0 < i < len(codes) - 2:
        next_code += 1
        if next_code == (1 << size) + 1 and size < 12:
            size += 1
if bits:
    out += bytes([value & 0xFF])
gif += b"\x02" + bytes([len(out)]) + out + b"\x00\x3b"
with open("keyed.gif", "wb") as f:
    f.write(gif)

# A true-colour TGA 5 pixels wide and 0 high.
with open("empty.tga", "wb") as f:
    f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 5, 0, 32, 8))
