#!/usr/bin/env python3
"""Writes one small file for each layout SDL_image 1.2's decoders make, which
the decoding child must hand back exactly: PNG in every colour type and
depth, with tRNS and interlaced; GIF, BMP, TGA, PCX, PNM, XPM, XV, XCF, LBM,
ICO and CUR in their variants, written here byte by byte; JPEG, TIFF and
WebP through ImageMagick's convert. Run it in this folder; the files are
committed, so the tests need neither Python nor ImageMagick."""
import struct
import subprocess
import zlib

W, H = 12, 6  # most fixtures; a few layouts need other sizes


def rgba(x, y):
    """The picture every true-colour fixture shows: no two pixels alike."""
    return (21 * x + 3 * y) % 256, (40 * y + 7 * x) % 256, (255 - 19 * x) % 256, (255 - 36 * y) % 256


def index(x, y, colours):
    return (x + 2 * y) % colours


def palette(colours):
    return [((97 * i) % 256, (53 * i + 40) % 256, (211 * i + 9) % 256) for i in range(colours)]


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


def pack_bits(values, depth):
    """Samples of depth bits packed into bytes, high bits first, the last padded."""
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        while bits >= 8:
            bits -= 8
            out.append((acc >> bits) & 0xFF)
    if bits:
        out.append((acc << (8 - bits)) & 0xFF)
    return bytes(out)


# PNG

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(name, width, height, depth, colour, rows, chunks=()):
    raw = b"".join(b"\0" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    for kind, data in chunks:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    write(name, out)


def png_samples(x, y, colour, depth):
    top = (1 << depth) - 1
    r, g, b, a = rgba(x, y)
    scale = lambda v: v * top // 255 if depth < 16 else (v * 257) ^ (3 * x + y)
    grey = scale((r + g + b) // 3)
    return {0: [grey], 2: [scale(r), scale(g), scale(b)], 3: [index(x, y, 1 << min(depth, 4))],
            4: [grey, scale(a)], 6: [scale(r), scale(g), scale(b), scale(a)]}[colour]


def png_rows(colour, depth):
    rows = []
    for y in range(H):
        samples = [s for x in range(W) for s in png_samples(x, y, colour, depth)]
        if depth == 16:
            rows.append(b"".join(struct.pack(">H", s) for s in samples))
        else:
            rows.append(pack_bits(samples, depth))
    return rows


def plte(colours):
    return (b"PLTE", bytes(c for rgb in palette(colours) for c in rgb))


for colour, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)), (4, (8, 16)),
                       (6, (8, 16))):
    for depth in depths:
        extra = [plte(1 << min(depth, 4))] if colour == 3 else []
        png(f"png-c{colour}-d{depth}.png", W, H, depth, colour, png_rows(colour, depth), extra)
# tRNS in each type that takes it: a grey level, an RGB colour, palette alphas.
png("png-c0-trns.png", W, H, 8, 0, png_rows(0, 8), [(b"tRNS", struct.pack(">H", 85))])
png("png-c0-d1-trns.png", W, H, 1, 0, png_rows(0, 1), [(b"tRNS", struct.pack(">H", 1))])
png("png-c2-trns.png", W, H, 8, 2, png_rows(2, 8),
    [(b"tRNS", struct.pack(">HHH", *png_samples(3, 1, 2, 8)))])
png("png-c3-trns.png", W, H, 4, 3, png_rows(3, 4), [plte(16), (b"tRNS", bytes([0, 128, 255, 7]))])
# 6 x 2, indices 0..2; entry 1 half transparent, entry 2 clear.
png("trns3.png", 6, 2, 8, 3, [bytes([0, 1, 2, 0, 1, 2]), bytes([2, 1, 0, 2, 1, 0])],
    [(b"PLTE", bytes([200, 10, 10, 10, 200, 10, 10, 10, 200])), (b"tRNS", bytes([255, 128, 0]))])
# 3 x 2, 16 bits a channel, every value distinct in both bytes.
png("deep16.png", 3, 2, 16, 6,
    [b"".join(struct.pack(">HHHH", 4097 * x + 13 * y, 300 * y + 7, 65535 - 999 * x, 20000 + x)
              for x in range(3)) for y in range(2)])


# GIF

def lzw(indices, min_size):
    """GIF's LZW, a clear code before every code so the table never grows."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    size = min_size + 1
    out, acc, bits = bytearray(), 0, 0
    for code in [c for i in indices for c in (clear, i)] + [end]:
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([min_size]) + blocks + b"\0"


def gif(name, interlaced, key):
    colours = 16
    out = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF3, 0, 0)
    out += bytes(c for rgb in palette(colours) for c in rgb)
    if key is not None:
        out += b"\x21\xf9\x04\x01\x00\x00" + bytes([key]) + b"\x00"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, W, H, 0x40 if interlaced else 0)
    order = list(range(H))
    if interlaced:
        order = list(range(0, H, 8)) + list(range(4, H, 8)) + list(range(2, H, 4)) + \
            list(range(1, H, 2))
    out += lzw([index(x, y, colours) for y in order for x in range(W)], 4) + b"\x3b"
    write(name, out)


gif("gif-plain.gif", False, None)
gif("gif-interlaced.gif", True, None)
gif("gif-transparent.gif", False, 5)
# 4 x 2, 4 colours, index 3 transparent (the graphic control extension).
keyed = b"GIF89a" + struct.pack("<HHBBB", 4, 2, 0xF1, 0, 0)
keyed += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]) + b"\x21\xf9\x04\x01\x00\x00\x03\x00"
keyed += b"\x2c" + struct.pack("<HHHHB", 0, 0, 4, 2, 0) + lzw([0, 1, 2, 3, 3, 2, 1, 0], 2) + b"\x3b"
write("keyed.gif", keyed)


# BMP

def bmp_rle(indices, four):
    """RLE8 or RLE4 rows: runs of one index (two alternating for RLE4)."""
    out = bytearray()
    for y in range(H):
        row = indices[y]
        x = 0
        while x < W:
            run = 1
            while x + run < W and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes([run, (row[x] << 4 | row[x]) if four else row[x]])
            x += run
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def bmp(name, bits, compression=0, top_down=False, masks=None):
    colours = {1: 2, 4: 16, 8: 256}.get(bits, 0)
    rows = []
    indices = [[index(x, y, colours or 1) for x in range(W)] for y in range(H)]
    for y in range(H):
        if colours:
            rows.append(pack_bits(indices[y], bits))
        elif bits == 16:
            rows.append(b"".join(struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                                 for r, g, b, _ in (rgba(x, y) for x in range(W))))
        elif bits == 24:
            rows.append(b"".join(bytes([b, g, r]) for r, g, b, _ in (rgba(x, y) for x in range(W))))
        else:
            rows.append(b"".join(bytes([b, g, r, a]) for r, g, b, a in (rgba(x, y) for x in range(W))))
    if compression in (1, 2):
        data = bmp_rle(indices, compression == 2)
    else:
        stride = (len(rows[0]) + 3) // 4 * 4
        ordered = rows if top_down else rows[::-1]
        data = b"".join(r + b"\0" * (stride - len(r)) for r in ordered)
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette(colours))
    fields = struct.pack("<III", *masks) if masks else b""
    offset = 14 + 40 + len(fields) + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, W, -H if top_down else H, 1, bits, compression,
                       len(data), 2835, 2835, colours, 0)
    write(name, b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + fields +
          table + data)


for bits in (1, 4, 8, 16, 24, 32):
    bmp(f"bmp-{bits}.bmp", bits)
bmp("bmp-rle8.bmp", 8, 1)
bmp("bmp-rle4.bmp", 4, 2)
bmp("bmp-top-down.bmp", 24, top_down=True)
bmp("bmp-565.bmp", 16, 3, masks=(0xF800, 0x07E0, 0x001F))


# TGA

def tga(name, kind, bits, mapped=False, rle=False, alpha_bits=0):
    colours = 16
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if mapped else 0, kind + (8 if rle else 0), 0,
                         colours if mapped else 0, 24 if mapped else 0, 0, 0, W, H, bits,
                         alpha_bits | 0x20)
    cmap = bytes(c for r, g, b in palette(colours) for c in (b, g, r)) if mapped else b""
    pixels = []
    for y in range(H):
        for x in range(W):
            r, g, b, a = rgba(x, y)
            if mapped:
                pixels.append(bytes([index(x, y, colours)]))
            elif kind == 3:
                pixels.append(bytes([(r + g + b) // 3]))
            elif bits == 16:
                pixels.append(struct.pack("<H", (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3))
            else:
                pixels.append(bytes([b, g, r, a][:bits // 8]))
    if rle:  # each row: a raw packet of its first half, a run of its last pixel for the rest
        data = b""
        for y in range(H):
            row = pixels[y * W:(y + 1) * W]
            data += bytes([W // 2 - 1]) + b"".join(row[:W // 2])
            data += bytes([0x80 | (W - W // 2 - 1)]) + row[-1]
    else:
        data = b"".join(pixels)
    write(name, header + cmap + data)


tga("tga-24.tga", 2, 24)
tga("tga-32.tga", 2, 32, alpha_bits=8)
tga("tga-16.tga", 2, 16, alpha_bits=1)
tga("tga-grey.tga", 3, 8)
tga("tga-mapped.tga", 1, 8, mapped=True)
tga("tga-rle-24.tga", 2, 24, rle=True)
tga("tga-rle-mapped.tga", 1, 8, mapped=True, rle=True)
tga("tga-rle-grey.tga", 3, 8, rle=True)
# A true-colour TGA 5 pixels wide and 0 high.
write("empty.tga", struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 5, 0, 32, 8))


# PCX

def pcx_rle(data):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 63 and data[i + run] == data[i]:
            run += 1
        if run > 1 or data[i] >= 0xC0:
            out += bytes([0xC0 | run, data[i]])
        else:
            out.append(data[i])
        i += run
    return bytes(out)


def pcx(name, bits, planes):
    colours = 1 << (bits * planes) if bits * planes <= 8 else 0
    line = (W * bits + 7) // 8
    line += line % 2
    body = b""
    for y in range(H):
        for plane in range(planes):
            if colours and planes == 1:
                values = [index(x, y, colours) for x in range(W)]
                row = pack_bits(values, bits)
            elif colours:  # one bit of the index in each plane
                row = pack_bits([index(x, y, colours) >> plane & 1 for x in range(W)], 1)
            else:
                row = bytes(rgba(x, y)[plane] for x in range(W))
            body += pcx_rle(row + b"\0" * (line - len(row)))
    ega = bytes(c for rgb in palette(16) for c in rgb) if colours and colours <= 16 else bytes(48)
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, W - 1, H - 1, 72, 72) + ega
    header += struct.pack("<BBHHHH", 0, planes, line, 1, 0, 0) + bytes(54)
    tail = b"\x0c" + bytes(c for rgb in palette(256) for c in rgb) if colours == 256 else b""
    write(name, header + body + tail)


pcx("pcx-1.pcx", 1, 1)
pcx("pcx-4.pcx", 1, 4)
pcx("pcx-8.pcx", 8, 1)
pcx("pcx-24.pcx", 8, 3)


# PNM

def pnm(name, magic, depth):
    binary = magic in "456"
    kind = {"1": "bit", "4": "bit", "2": "grey", "5": "grey", "3": "rgb", "6": "rgb"}[magic]
    head = f"P{magic}\n# fixture\n{W} {H}\n" + ("" if kind == "bit" else f"{depth}\n")
    samples = []
    for y in range(H):
        row = []
        for x in range(W):
            r, g, b, _ = rgba(x, y)
            if kind == "bit":
                row.append(index(x, y, 2))
            elif kind == "grey":
                row.append((r + g + b) // 3 * depth // 255)
            else:
                row += [v * depth // 255 for v in (r, g, b)]
        samples.append(row)
    if not binary:
        body = "\n".join(" ".join(map(str, row)) for row in samples).encode() + b"\n"
    elif kind == "bit":
        body = b"".join(pack_bits(row, 1) for row in samples)
    else:
        body = bytes(v for row in samples for v in row)
    write(name, head.encode() + body)


for magic in "123456":
    pnm(f"pnm-p{magic}.{ {'1': 'pbm', '4': 'pbm', '2': 'pgm', '5': 'pgm'}.get(magic, 'ppm')}",
        magic, 255)
pnm("pnm-p5-max15.pgm", "5", 15)


# XPM: a few colours (8 bits) and more than 256 (32 bits), one of them None.

def xpm(name, width, height, colours):
    chars = 1 if colours <= 64 else 2
    alphabet = "".join(chr(c) for c in range(35, 127) if chr(c) not in '"\\')

    def code(i):
        return alphabet[i % len(alphabet)] + (alphabet[i // len(alphabet)] if chars == 2 else "")

    lines = [f"{width} {height} {colours} {chars}"]
    for i, (r, g, b) in enumerate(palette(colours)):
        lines.append(f"{code(i)} c " + ("None" if i == 1 else f"#{r:02X}{g:02X}{b:02X}"))
    for y in range(height):
        lines.append("".join(code((x + width * y) % colours) for x in range(width)))
    text = "/* XPM */\nstatic char *fixture[] = {\n" + ",\n".join(f'"{l}"' for l in lines) + "\n};\n"
    write(name, text.encode())


xpm("xpm-few.xpm", W, H, 5)
xpm("xpm-many.xpm", 18, 16, 288)


# XV thumbnail: 3-3-2 bits a pixel, one byte each.
write("xv-332.xv", f"P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n{W} {H} 255\n".encode() +
      bytes((x * 21 + y * 40) % 256 for y in range(H) for x in range(W)))


# XCF: one and several layers, uncompressed tiles of RGBA or RGB bytes.

def xcf(name, layers):
    """layers: (width, height, bytes per pixel, x, y, visible), top layer first."""
    props_end = struct.pack(">II", 0, 0)
    head = b"gimp xcf file\0" + struct.pack(">III", W, H, 0) + props_end
    table_at = len(head)
    at = table_at + 4 * (len(layers) + 1) + 4  # the layer and the (empty) channel tables
    blobs, offsets = [], []
    for width, height, bpp, x, y, visible in layers:
        layer = struct.pack(">III", width, height, 1 if bpp == 4 else 0)
        layer += struct.pack(">I", 6) + b"layer\0"
        layer += struct.pack(">III", 8, 4, visible) + struct.pack(">IIii", 15, 8, x, y) + props_end
        hierarchy_at = at + len(layer) + 8
        level_at = hierarchy_at + 20
        tile_at = level_at + 16
        layer += struct.pack(">II", hierarchy_at, 0)
        hierarchy = struct.pack(">IIIII", width, height, bpp, level_at, 0)
        level = struct.pack(">IIII", width, height, tile_at, 0)
        tile = bytes(v for yy in range(height) for xx in range(width)
                     for v in rgba(xx + 3 * x, yy + y)[:bpp])
        offsets.append(at)
        blob = layer + hierarchy + level[:12] + struct.pack(">I", 0) + tile
        blobs.append(blob)
        at += len(blob)
    table = b"".join(struct.pack(">I", o) for o in offsets) + struct.pack(">II", 0, 0)
    write(name, head + table + b"".join(blobs))


xcf("xcf-one.xcf", [(W, H, 4, 0, 0, 1)])
xcf("xcf-layers.xcf", [(5, 3, 4, 2, 1, 1), (W, H, 3, 0, 0, 1), (4, 4, 4, 6, 2, 0)])


# LBM: planar ILBM, uncompressed and ByteRun1, and chunky PBM.

def byterun1(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run > 1:
            out += bytes([257 - run, row[i]])
            i += run
        else:
            literal = row[i:i + 1]
            i += 1
            while i < len(row) and len(literal) < 128 and (i + 1 >= len(row) or row[i + 1] != row[i]):
                literal += row[i:i + 1]
                i += 1
            out += bytes([len(literal) - 1]) + literal
    return bytes(out)


def lbm(name, planes, compressed, chunky=False):
    colours = 1 << planes
    line = (W + 15) // 16 * 2
    body = b""
    for y in range(H):
        values = [index(x, y, colours) for x in range(W)]
        rows = [bytes(values).ljust(line * 8, b"\0")] if chunky else \
            [pack_bits([v >> p & 1 for v in values], 1).ljust(line, b"\0") for p in range(planes)]
        body += b"".join(byterun1(r) if compressed else r for r in rows)
    bmhd = struct.pack(">HHhhBBBBHBBhh", W, H, 0, 0, planes, 0, 1 if compressed else 0, 0, 0, 10, 11,
                       W, H)
    cmap = bytes(c for rgb in palette(colours) for c in rgb)

    def iff(kind, data):
        return kind + struct.pack(">I", len(data)) + data + b"\0" * (len(data) % 2)

    form = (b"PBM " if chunky else b"ILBM") + iff(b"BMHD", bmhd) + iff(b"CMAP", cmap) + \
        iff(b"BODY", body)
    write(name, iff(b"FORM", form))


lbm("lbm-planes.lbm", 4, False)
lbm("lbm-byterun.lbm", 8, True)
lbm("lbm-chunky.lbm", 8, True, chunky=True)


# ICO and CUR: a 32-bit image with its AND mask, and an 8-bit palette one.

def icon(name, kind, bits):
    colours = 256 if bits == 8 else 0
    rows = b""
    for y in reversed(range(H)):
        if bits == 8:
            rows += bytes(index(x, y, 256) for x in range(W)).ljust((W + 3) // 4 * 4, b"\0")
        else:
            rows += b"".join(bytes([b, g, r, a]) for r, g, b, a in (rgba(x, y) for x in range(W)))
    mask_line = (W + 31) // 32 * 4
    mask = b"".join(pack_bits([index(x, y, 3) == 0 for x in range(W)], 1).ljust(mask_line, b"\0")
                    for y in reversed(range(H)))
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette(colours))
    image = struct.pack("<IiiHHIIiiII", 40, W, 2 * H, 1, bits, 0, len(rows + mask), 0, 0, colours, 0)
    image += table + rows + mask
    entry = struct.pack("<BBBBHHII", W, H, 0, 0, 1 if kind == 1 else 3, bits if kind == 1 else 2,
                        len(image), 22)
    write(name, struct.pack("<HHH", 0, kind, 1) + entry + image)


icon("ico-32.ico", 1, 32)
icon("ico-8.ico", 1, 8)
icon("cur-32.cur", 2, 32)


# JPEG, TIFF and WebP from the true-colour picture, through ImageMagick.
pam = f"P7\nWIDTH {W * 2}\nHEIGHT {H * 2}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode()
pam += bytes(v for y in range(H * 2) for x in range(W * 2) for v in rgba(x, y))
write("picture.pam", pam)
for name, options in (
        ("jpeg-baseline.jpg", ["-alpha", "off", "-quality", "90"]),
        ("jpeg-progressive.jpg", ["-alpha", "off", "-interlace", "JPEG"]),
        ("jpeg-grey.jpg", ["-alpha", "off", "-colorspace", "Gray"]),
        ("tiff-lzw.tif", ["-compress", "LZW"]),
        ("tiff-deflate.tif", ["-compress", "Zip"]),
        ("tiff-packbits.tif", ["-compress", "RLE"]),
        ("tiff-tiled.tif", ["-define", "tiff:tile-geometry=16x16"]),
        ("tiff-palette.tif", ["-alpha", "off", "-type", "Palette", "-colors", "16"]),
        ("tiff-grey.tif", ["-alpha", "off", "-colorspace", "Gray"]),
        ("webp.webp", ["-alpha", "off", "-quality", "80"]),
        ("png-interlaced.png", ["-interlace", "PNG"])):
    subprocess.run(["convert", "picture.pam", "-strip", *options, name], check=True)
subprocess.run(["rm", "picture.pam"], check=True)
