#!/usr/bin/env python3
"""Writes PNG files of every colour type, bit depth and transparency kind,
plain and interlaced, into OUTDIR, each NAME.png with NAME.rgb beside it:
the picture as Pillow decodes it, composited onto white, as red, green,
blue bytes, top row first.

Compositing: out = (a * c + (255 - a) * 255 + 127) // 255 on 8-bit samples
(16-bit samples and alpha are first reduced to their high byte)."""
import struct
import sys
import zlib

from PIL import Image

WIDTH, HEIGHT = 13, 11
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def sample(x, y, c, depth, entries=None):
    if entries:
        return (x * 7 + y * 5 + x * y) % entries
    if depth == 16:
        return (x * 4099 + y * 9973 + c * 30011 + x * y * 131) & 0xFFFF
    return (x * 37 + y * 91 + c * 53 + x * y * 7) % (1 << depth)


def alpha(x, y, depth):
    top = (1 << depth) - 1
    return [0, top, top // 3, top // 2, (top * 5) // 6][(x + 2 * y) % 5]


def pixel(x, y, colour, depth, entries):
    n = CHANNELS[colour]
    values = [sample(x, y, c, depth, entries) for c in range(n)]
    if colour in (4, 6):
        values[-1] = alpha(x, y, depth)
    return values


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc, bits = (acc << depth) | v, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def scanlines(pixels, depth, interlaced):
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, WIDTH, dx), range(y0, HEIGHT, dy)
        if not xs or not ys:
            continue
        for y in ys:
            row = [v for x in xs for v in pixels[y][x]]
            raw += b"\0" + pack_row(row, depth)
    return bytes(raw)


def write_png(path, colour, depth, interlaced, entries, trns):
    pixels = [[pixel(x, y, colour, depth, entries) for x in range(WIDTH)] for y in range(HEIGHT)]
    if trns and depth == 16:
        # Differs from the key in the low byte only: stays opaque.
        pixels[0][1] = [v ^ 1 for v in pixels[0][0]]
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour, 0, 0,
                                      1 if interlaced else 0))
    if colour == 3:
        plte = bytes((i * 47 + c * 101) % 256 for i in range(entries) for c in range(3))
        out += chunk(b"PLTE", plte)
    if trns and colour == 3:
        out += chunk(b"tRNS", bytes([0, 255, 128, 64, 200][:min(5, entries)]))
    elif trns:
        out += chunk(b"tRNS", b"".join(struct.pack(">H", v) for v in pixels[0][0]))
    out += chunk(b"IDAT", zlib.compress(scanlines(pixels, depth, interlaced)))
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)
    return pixels


def over_white(c, a):
    return (a * c + (255 - a) * 255 + 127) // 255


def reference(path, colour, depth, trns, pixels):
    im = Image.open(path)
    im.load()
    if depth == 16 and trns:
        # Pillow keeps a 16-bit colour key but gives 8-bit RGB pixels, so it
        # cannot apply the key; the samples written decide these.
        key = pixels[0][0]
        rgb = []
        for row in pixels:
            for p in row:
                v = [s >> 8 for s in (p * 3 if colour == 0 else p)]
                rgb += [255] * 3 if p == key else v
        return bytes(rgb)
    if im.mode.startswith("I"):
        return bytes(v for g in im.getdata() for v in [g >> 8] * 3)
    if im.mode in ("1", "L") and "transparency" in im.info:
        # Pillow scales samples under 8 bits but not the key: compare the
        # samples written.
        key = pixels[0][0]
        grey = im.convert("L").getdata()
        return bytes(v for g, p in zip(grey, (p for row in pixels for p in row))
                     for v in ([255] * 3 if p == key else [g] * 3))
    rgba = im.convert("RGBA").getdata()
    return bytes(over_white(c, a) for r, g, b, a in rgba for c in (r, g, b))


CASES = [  # name, colour type, depth, palette entries, tRNS
    ("pal1", 3, 1, 2, False), ("pal2", 3, 2, 4, False), ("pal4", 3, 4, 16, False),
    ("pal8", 3, 8, 200, False), ("pal2-trns", 3, 2, 4, True), ("pal8-trns", 3, 8, 200, True),
    ("grey1", 0, 1, None, False), ("grey2", 0, 2, None, False), ("grey4", 0, 4, None, False),
    ("grey8", 0, 8, None, False), ("grey16", 0, 16, None, False),
    ("grey2-trns", 0, 2, None, True), ("grey8-trns", 0, 8, None, True),
    ("grey16-trns", 0, 16, None, True),
    ("greyalpha8", 4, 8, None, False), ("greyalpha16", 4, 16, None, False),
    ("rgb8", 2, 8, None, False), ("rgb16", 2, 16, None, False),
    ("rgb8-trns", 2, 8, None, True), ("rgb16-trns", 2, 16, None, True),
    ("rgba8", 6, 8, None, False), ("rgba16", 6, 16, None, False),
]


def main(outdir):
    for name, colour, depth, entries, trns in CASES:
        for interlaced in (False, True):
            stem = f"{outdir}/{name}{'-interlaced' if interlaced else ''}"
            pixels = write_png(stem + ".png", colour, depth, interlaced, entries, trns)
            with open(stem + ".rgb", "wb") as f:
                f.write(reference(stem + ".png", colour, depth, trns, pixels))


if __name__ == "__main__":
    main(sys.argv[1])
