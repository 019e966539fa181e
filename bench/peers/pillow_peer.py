#!/usr/bin/env python3
"""Pillow on the same picture, timed in-process: prints 'row milliseconds' (median of runs)."""
import base64
import io
import statistics
import sys
import time

from PIL import Image

base, runs = sys.argv[1], int(sys.argv[2])
rgba = Image.frombytes("RGBA", (2880, 1800), open(base + ".rgba", "rb").read())
png = open(base + ".png", "rb").read()


def timed(fn):
    fn()
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        samples.append((time.perf_counter() - start) * 1000)
    return statistics.median(samples)


def to_model(image):
    out = io.BytesIO()
    # BILINEAR with a reduction widens the triangle's support by the factor, as ours does.
    image.convert("RGB").resize((1280, 800), Image.BILINEAR).save(out, "JPEG", quality=70)
    return base64.b64encode(out.getvalue())


def png_encode():
    out = io.BytesIO()
    rgba.convert("RGB").save(out, "PNG", compress_level=1)
    return out.getbuffer().nbytes


print("pixels_to_model", timed(lambda: to_model(rgba)))
print("png_to_model", timed(lambda: to_model(Image.open(io.BytesIO(png)))))
print("png_encode", timed(png_encode))
print("png_bytes", png_encode())
