#!/usr/bin/env python3
"""Draws slime.png: a green slime hopping in place, 8 frames of 28 x 28 pixels.

The edges are anti-aliased and the shadow is half transparent, so the strip
shows how its alpha blends over each background. Only the standard library is
used: the PNG is written by hand (RGBA, 8 bits a channel).
"""
import math
import struct
import zlib

FRAME = 28
FRAMES = 8
SAMPLES = 4  # per pixel and axis, for smooth edges


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def body_at(t):
    """The slime's centre, radii and lift off the ground at phase t in [0, 1)."""
    hop = math.sin(math.pi * t)  # 0 on the ground, 1 at the top
    squash = math.cos(2 * math.pi * t)  # wide on landing, tall in the air
    rx = 9.0 + 1.8 * squash
    ry = 7.0 - 1.4 * squash
    ground = 24.0
    lift = 7.0 * hop
    return FRAME / 2, ground - ry - lift, rx, ry, lift


def pixel(frame, x, y):
    cx, cy, rx, ry, lift = body_at(frame / FRAMES)
    body = eye = highlight = shadow = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            if inside_ellipse(px, py, cx, cy, rx, ry) and py <= cy + ry * 0.8:
                body += 1
                if any(inside_ellipse(px, py, cx + dx, cy - ry * 0.15, 1.3, 1.9)
                       for dx in (-3.2, 3.2)):
                    eye += 1
                elif inside_ellipse(px, py, cx - rx * 0.45, cy - ry * 0.5, 1.8, 1.2):
                    highlight += 1
            elif inside_ellipse(px, py, FRAME / 2, 24.5, rx * (1 - lift / 20), 1.6):
                shadow += 1
    n = SAMPLES * SAMPLES
    if body:
        cover = body / n
        shade = 0.75 + 0.25 * (1 - (y - (cy - ry)) / (2 * ry))
        r, g, b = 60 * shade, 200 * shade, 90 * shade
        e, h = eye / body, highlight / body
        r = r * (1 - e - h) + 20 * e + 230 * h
        g = g * (1 - e - h) + 30 * e + 255 * h
        b = b * (1 - e - h) + 40 * e + 230 * h
        return int(r), int(g), int(b), round(255 * (0.85 + 0.15 * e + 0.15 * h) * cover)
    if shadow:
        return 0, 0, 0, round(110 * shadow / n)
    return 0, 0, 0, 0


def png(width, height, rows, palette=None, transparent=None):
    """A PNG file: RGBA rows of bytes, or palette indices when palette (a list
    of RGB triples) is given; transparent names the palette's see-through index."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    colour_type = 6 if palette is None else 3
    extra = b""
    if palette is not None:
        extra += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette))
        if transparent is not None:
            extra += chunk(b"tRNS", bytes([255] * transparent + [0]))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + extra
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = []
    for y in range(FRAME):
        row = []
        for x in range(FRAME * FRAMES):
            row.extend(pixel(x // FRAME, x % FRAME, y))
        rows.append(row)
    with open("slime.png", "wb") as out:
        out.write(png(FRAME * FRAMES, FRAME, rows))


if __name__ == "__main__":
    main()
