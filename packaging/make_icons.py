#!/usr/bin/env python3
"""Writes the hicolor PNG icons from the icon built into the program (src/frontend/app_icon.cpp).

Run once after the built-in icon changes; the PNGs are committed. Pure standard library: the PNG is
decoded, scaled down by area averaging on premultiplied alpha (no dark fringes at the edge), and
encoded again.
"""
import pathlib
import re
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
ROOT = pathlib.Path(__file__).resolve().parent.parent


def embedded_png(source):
    text = source.read_text()
    start = text.index("icon_png[] = {")
    body = text[start : text.index("};", start)]
    return bytes(int(h, 16) for h in re.findall(r"0x([0-9a-fA-F]{2})", body))


def chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def decode_rgba(data):
    """8-bit RGBA, non-interlaced: the only form the built-in icon takes."""
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise ValueError("expected 8-bit non-interlaced RGBA")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    bpp, stride = 4, width * 4
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
            elif kind != 0:
                raise ValueError(f"bad filter {kind}")
        rows.append(line)
        prev = line
    return width, height, rows


def weights(src, dst):
    """For each target pixel, the source pixels it covers and by how much."""
    scale = src / dst
    out = []
    for d in range(dst):
        lo, hi = d * scale, (d + 1) * scale
        cover = []
        s = int(lo)
        while s < hi and s < src:
            w = min(hi, s + 1) - max(lo, s)
            if w > 1e-9:
                cover.append((s, w))
            s += 1
        out.append(cover)
    return out


def resample(width, height, rows, size):
    # Premultiply once so that transparent pixels lend no colour to the edge.
    pre = []
    for line in rows:
        pre.append([(line[i] * line[i + 3], line[i + 1] * line[i + 3], line[i + 2] * line[i + 3], line[i + 3])
                    for i in range(0, len(line), 4)])
    wx, wy = weights(width, size), weights(height, size)
    out = []
    for ys in wy:
        line = bytearray()
        for xs in wx:
            acc = [0.0, 0.0, 0.0, 0.0]
            area = 0.0
            for y, fy in ys:
                row = pre[y]
                for x, fx in xs:
                    f = fy * fx
                    px = row[x]
                    for k in range(4):
                        acc[k] += px[k] * f
                    area += f
            alpha = acc[3] / area
            if alpha <= 0:
                line += bytes(4)
                continue
            line += bytes(min(255, round(acc[k] / acc[3])) for k in range(3)) + bytes([min(255, round(alpha))])
        out.append(line)
    return out


def encode_rgba(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(line) for line in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "packaging" / "icons"
    data = embedded_png(ROOT / "src" / "frontend" / "app_icon.cpp")
    width, height, rows = decode_rgba(data)
    for size in SIZES:
        target = out_dir / f"{size}x{size}" / "velto-hand.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        if size == width == height:
            target.write_bytes(data)
        else:
            target.write_bytes(encode_rgba(size, resample(width, height, rows, size)))
        print(target)


if __name__ == "__main__":
    main()
