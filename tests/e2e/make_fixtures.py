#!/usr/bin/env python3
"""Writes the window tests' strips beside this script; their colours are
repeated in window_test.cpp.

- size16.png, size13.png, size5.png: frames of 16 x 16, 13 x 11 and 5 x 3.
- blend.png: two 20 x 12 frames; columns 0-3 opaque, red in frame 0 and
  green in frame 1, 4-7 blue at half alpha, the rest fully transparent.
- keyed.png: the same size, palette-based; columns 0-9 green, the rest the
  palette's transparent index.
- frames.png: six opaque 10 x 10 frames of their own colours and three
  columns past them, in brown, that are never shown.
- grey-keyed.png: one 20 x 12 frame, 8-bit grey; columns 0-9 grey 180,
  the rest grey 40, the transparent grey (a tRNS chunk).
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
from make_slime import png  # noqa: E402

FRAME_COLOURS = [(220, 40, 40), (40, 220, 40), (40, 40, 220),
                 (220, 220, 40), (40, 220, 220), (220, 40, 220)]
UNUSED = (128, 64, 0)


def rgba(width, height, pixel):
    return png(width, height, [[v for x in range(width) for v in pixel(x, y)]
                               for y in range(height)])


def blend(x, _y):
    if x % 20 < 4:
        return (200, 0, 0, 255) if x < 20 else (0, 200, 0, 255)
    if x % 20 < 8:
        return (0, 0, 200, 128)
    return (0, 0, 0, 0)


def frames(x, _y):
    return (FRAME_COLOURS[x // 10] if x < 60 else UNUSED) + (255,)


def grey_steps(x, y):
    return (x * 5 % 256, y * 9 % 256, 90, 255)


def grey_keyed(width, height, rows, transparent):
    """An 8-bit grey PNG whose grey transparent is see-through."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"tRNS", struct.pack(">H", transparent))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    files = {
        "size16.png": rgba(32, 16, grey_steps),
        "size13.png": rgba(41, 11, grey_steps),
        "size5.png": rgba(10, 3, grey_steps),
        "blend.png": rgba(40, 12, blend),
        "keyed.png": png(20, 12, [[1 if x < 10 else 0 for x in range(20)] for _ in range(12)],
                         palette=[(255, 0, 255), (0, 180, 0)], transparent=0),
        "frames.png": rgba(63, 10, frames),
        "grey-keyed.png": grey_keyed(20, 12, [[180 if x < 10 else 40 for x in range(20)]
                                              for _ in range(12)], transparent=40),
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
