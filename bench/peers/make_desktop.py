#!/usr/bin/env python3
"""Writes one deterministic desktop-like 2880x1800 picture as raw RGBA and as PNG: a gradient
wallpaper, flat windows with title bars, lines of glyph-like strokes and a noisy photo area."""
import random
import sys

from PIL import Image, ImageDraw

W, H = 2880, 1800
rng = random.Random(42)
gradient = Image.linear_gradient("L").resize((W, H))
wallpaper = Image.merge("RGB", (gradient.point(lambda v: 40 + v * 100 // 255),
                                gradient.transpose(Image.Transpose.ROTATE_90).resize((W, H)).point(lambda v: 60 + v // 3),
                                Image.new("L", (W, H), 160)))
draw = ImageDraw.Draw(wallpaper)
for w in range(4):
    left, top = W // 20 + w * W // 5, H // 12 + w * H // 10
    right, bottom = min(W - 1, left + W // 2), min(H - 1, top + H // 2)
    draw.rectangle((left, top, right, bottom), fill=(250, 250, 250))
    draw.rectangle((left, top, right, top + 28), fill=(221, 221, 221))
    for line in range(top + 40, bottom - 12, 18):
        x = left + 10
        while x < right - 10:
            word = 3 + rng.randrange(40)
            for gx in range(x, min(x + word, right - 10), 2):
                draw.line((gx, line + rng.randrange(4), gx, line + 11 - rng.randrange(4)), fill=(32, 32, 32))
            x += word + 6
noise = Image.frombytes("RGB", (W * 35 // 100, H * 4 // 10), rng.randbytes(W * 35 // 100 * (H * 4 // 10) * 3))
wallpaper.paste(noise.resize((W * 35 // 100, H * 4 // 10)), (W * 6 // 10, H // 2))
image = wallpaper.convert("RGBA")
with open(sys.argv[1] + ".rgba", "wb") as out:
    out.write(image.tobytes())
image.convert("RGB").save(sys.argv[1] + ".png", compress_level=1)
