#!/usr/bin/env python3
"""Makes the program's Windows icon from the logo: an .ico file with the
logo at 16, 24, 32, 48, 64 and 256 pixels, each image a PNG (as Windows
reads them since Vista). The Python standard library only, so that it runs
wherever the build does.

    tools/make-icon.py LOGO.png OUT.ico

LOGO.png: 8-bit RGBA or RGB, not interlaced (the logo is).
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG file" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise SystemExit("%s: only 8-bit RGB or RGBA, not interlaced" % path)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            pixels.append(tuple(px) if channels == 4 else tuple(px) + (255,))
    return width, height, pixels


def resized(width, height, pixels, size):
    """Area average when smaller, bilinear when larger; alpha-weighted."""
    out = []
    scale_x, scale_y = width / size, height / size
    for y in range(size):
        for x in range(size):
            if scale_x >= 1:
                x0, x1 = int(x * scale_x), max(int(x * scale_x) + 1, int((x + 1) * scale_x))
                y0, y1 = int(y * scale_y), max(int(y * scale_y) + 1, int((y + 1) * scale_y))
                samples = [pixels[j * width + i] for j in range(y0, y1) for i in range(x0, x1)]
                weights = [1.0] * len(samples)
            else:
                fx, fy = (x + 0.5) * scale_x - 0.5, (y + 0.5) * scale_y - 0.5
                i0, j0 = max(0, int(fx)), max(0, int(fy))
                i1, j1 = min(width - 1, i0 + 1), min(height - 1, j0 + 1)
                ax, ay = min(max(fx - i0, 0.0), 1.0), min(max(fy - j0, 0.0), 1.0)
                samples = [pixels[j0 * width + i0], pixels[j0 * width + i1],
                           pixels[j1 * width + i0], pixels[j1 * width + i1]]
                weights = [(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay]
            alpha = sum(w * s[3] for w, s in zip(weights, samples))
            total = sum(weights)
            if alpha <= 0:
                out.append((0, 0, 0, 0))
                continue
            colour = [round(sum(w * s[c] * s[3] for w, s in zip(weights, samples)) / alpha)
                      for c in range(3)]
            out.append(tuple(colour) + (round(alpha / total),))
    return out


def png_bytes(size, pixels):
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for px in pixels[y * size:(y + 1) * size]:
            raw.extend(px)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    width, height, pixels = read_png(sys.argv[1])
    images = [png_bytes(s, resized(width, height, pixels, s)) for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as f:
        f.write(header + entries + b"".join(images))


main()
