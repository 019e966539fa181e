#!/usr/bin/env python3
"""Writes seven deterministic 2880x1800 screens, each as raw RGBA (NAME.rgba) and as PNG (NAME.png), into
the given folder, and prints their names: a text-heavy editor, a terminal, a web page with photos, a
full-screen photo wallpaper, gradients, a video frame, and small text in many colours. Photos are synthesised (layers of smooth
noise, shading and grain), so nothing is downloaded and every run writes the same bytes.
    make_corpus.py OUT_DIR [NAME ...]"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

W, H = 2880, 1800
FONTS = "/usr/share/fonts/truetype/dejavu"


def font(name, size):
    try:
        return ImageFont.truetype(os.path.join(FONTS, name), size)
    except OSError:
        return ImageFont.load_default()


MONO, SANS, SANS_BOLD = "DejaVuSansMono.ttf", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"
WORDS = ("the of and to in is for on with as by this that from at are be it or an was which not but all "
         "screen window client server request buffer render frame pixel image cache thread queue event "
         "config value result error status index count width height offset length stream socket").split()
CODE = ("if for while return const auto static void int std::vector std::size_t nullptr true false "
        "namespace struct class template typename using include define else break continue switch case "
        "image.width row col data() size() begin() end() push_back emplace").split()


def smooth_noise(rng, w, h, octaves, base, persistence=0.5):
    """Fractal noise in [0, 1]: random grids from coarse to fine, each resized smoothly and summed."""
    total = np.zeros((h, w), np.float32)
    amplitude, weight = 1.0, 0.0
    cells = base
    for _ in range(octaves):
        gh, gw = max(2, h * cells // w), max(2, cells)
        grid = Image.fromarray((rng.random((gh, gw)) * 255).astype(np.uint8), "L")
        total += amplitude * np.asarray(grid.resize((w, h), Image.BICUBIC), np.float32) / 255
        weight += amplitude
        amplitude *= persistence
        cells *= 2
    return total / weight


def photo(rng, w, h, kind):
    """A synthesised photograph: a landscape (sky, hills, ground) or a close-up texture, with shading and
    sensor grain, so that neighbouring pixels are alike but hardly ever equal."""
    y, x = np.mgrid[0:1:h * 1j, 0:1:w * 1j].astype(np.float32)
    detail = smooth_noise(rng, w, h, 7, 4)
    if kind == "landscape":
        horizon = 0.45 + 0.12 * (smooth_noise(rng, w, 8, 5, 3)[0][None, :] - 0.5) * 2
        sky = np.stack([90 + 90 * y + 30 * x, 140 + 70 * y, 220 - 20 * y], -1)
        clouds = np.clip(smooth_noise(rng, w, h, 6, 3) * 1.8 - 0.9, 0, 1)[..., None]
        sky = sky * (1 - clouds) + 235 * clouds
        ground = np.stack([40 + 120 * detail, 70 + 110 * detail, 30 + 50 * detail], -1) * (0.7 + 0.5 * y[..., None])
        img = np.where((y < horizon)[..., None], sky, ground)
    else:
        hue = smooth_noise(rng, w, h, 3, 2)
        img = np.stack([60 + 180 * detail * hue, 50 + 150 * detail, 40 + 160 * (1 - hue) * detail], -1)
        img *= (0.6 + 0.4 * np.cos((x - 0.5) * 2.5) * np.cos((y - 0.5) * 2.5))[..., None]
    img += rng.normal(0, 3.0, img.shape).astype(np.float32)
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


def words(rng, pool, n):
    return " ".join(pool[i] for i in rng.integers(0, len(pool), n))


def title_bar(draw, box, title, colour=(235, 235, 235), ink=(40, 40, 40)):
    left, top, right, _ = box
    draw.rectangle((left, top, right, top + 44), fill=colour)
    draw.text((left + 24, top + 10), title, font=font(SANS_BOLD, 22), fill=ink)
    for i, c in enumerate([(237, 106, 94), (245, 191, 79), (98, 197, 84)]):
        draw.ellipse((right - 40 - 34 * i, top + 12, right - 20 - 34 * i, top + 32), fill=c)


def panel(draw, dark=True):
    draw.rectangle((0, 0, W, 36), fill=(30, 30, 30) if dark else (245, 245, 245))
    f = font(SANS, 20)
    ink = (230, 230, 230) if dark else (30, 30, 30)
    draw.text((20, 6), "Activities    Files    Terminal", font=f, fill=ink)
    draw.text((W // 2 - 60, 6), "Thu 17:09", font=f, fill=ink)


def editor(rng):
    img = Image.new("RGB", (W, H), (39, 40, 34))
    d = ImageDraw.Draw(img)
    panel(d)
    d.rectangle((0, 36, 420, H), fill=(33, 34, 29))  # file tree
    side = font(SANS, 20)
    for i in range(60):
        d.text((24 + 20 * (i % 3), 56 + 28 * i), words(rng, WORDS, 1) + rng.choice([".cpp", ".hpp", "/"]), font=side,
               fill=(200, 200, 190))
    d.rectangle((420, 36, W, 80), fill=(30, 31, 26))  # tabs
    for i in range(6):
        d.rectangle((420 + 240 * i, 36, 655 + 240 * i, 80), fill=(39, 40, 34) if i == 2 else (52, 53, 46))
        d.text((440 + 240 * i, 46), words(rng, WORDS, 1) + ".cpp", font=side, fill=(220, 220, 210))
    mono = font(MONO, 22)
    palette = [(248, 248, 242), (249, 38, 114), (166, 226, 46), (102, 217, 239), (230, 219, 116), (117, 113, 94)]
    for line in range(62):
        y = 90 + 27 * line
        d.text((440, y), f"{line + 1:4d}", font=mono, fill=(144, 144, 138))
        x = 540 + 26 * 4 * int(rng.integers(0, 4))
        for _ in range(int(rng.integers(0, 9))):
            token = words(rng, CODE, 1)
            d.text((x, y), token, font=mono, fill=palette[int(rng.integers(0, len(palette)))])
            x += 13 * (len(token) + 1)
            if x > W - 700:
                break
    d.rectangle((W - 160, 80, W - 20, H - 30), fill=(45, 46, 40))  # minimap
    for line in range(400):
        n = int(rng.integers(0, 100))
        d.line((W - 150, 84 + 4 * line, W - 150 + n, 84 + 4 * line), fill=palette[line % 6], width=2)
    d.rectangle((0, H - 30, W, H), fill=(0, 122, 204))
    d.text((20, H - 27), "main  Ln 42, Col 7  UTF-8  LF  C++", font=side, fill=(255, 255, 255))
    return img


def terminal(rng):
    img = Image.new("RGB", (W, H), (23, 20, 33))
    d = ImageDraw.Draw(img)
    panel(d)
    title_bar(d, (0, 36, W, H), "user@host: ~/src", (48, 48, 48), (220, 220, 220))
    mono = font(MONO, 24)
    colours = [(204, 204, 204), (78, 154, 6), (52, 101, 164), (196, 160, 0), (204, 0, 0), (117, 80, 123)]
    y = 90
    while y < H - 40:
        if rng.random() < 0.15:
            d.text((16, y), "user@host", font=mono, fill=(138, 226, 52))
            d.text((16 + 14 * 10, y), "~/src $ " + words(rng, CODE, 3), font=mono, fill=(114, 159, 207))
        elif rng.random() < 0.5:  # a listing: aligned columns
            x = 16
            for _ in range(6):
                name = words(rng, WORDS, 1) + rng.choice(["", ".o", ".txt", "/"])
                d.text((x, y), name, font=mono, fill=colours[int(rng.integers(0, 4))])
                x += 14 * 22
        else:  # a log line
            d.text((16, y), f"[{int(rng.integers(0, 99999)):6d}.{int(rng.integers(0, 999999)):06d}] "
                   + words(rng, WORDS, int(rng.integers(4, 18))), font=mono,
                   fill=colours[int(rng.integers(0, len(colours)))])
        y += 30
    d.rectangle((16, y - 30, 30, y - 2), fill=(204, 204, 204))  # cursor
    return img


def web_page(rng):
    img = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(img)
    panel(d, dark=False)
    d.rectangle((0, 36, W, 130), fill=(222, 225, 230))  # browser tabs and address bar
    d.rounded_rectangle((200, 80, W - 200, 120), 18, fill=(255, 255, 255))
    d.text((230, 88), "https://news.example.org/world/2026/12/17/article", font=font(SANS, 20), fill=(60, 60, 60))
    d.rectangle((0, 130, W, 230), fill=(18, 52, 110))  # site header
    d.text((300, 155), "Daily Example", font=font(SANS_BOLD, 48), fill=(255, 255, 255))
    img.paste(photo(rng, 1400, 780, "landscape"), (300, 280))  # lead photo
    d.text((300, 1080), words(rng, WORDS, 9).title(), font=font(SANS_BOLD, 44), fill=(20, 20, 20))
    body = font(SANS, 24)
    for line in range(18):
        d.text((300, 1150 + 34 * line), words(rng, WORDS, 16), font=body, fill=(50, 50, 50))
    for card in range(4):  # side column of stories with thumbnails
        top = 280 + 360 * card
        img.paste(photo(rng, 420, 240, "landscape" if card % 2 else "texture"), (1820, top))
        d.text((2270, top + 10), words(rng, WORDS, 3).title(), font=font(SANS_BOLD, 28), fill=(20, 20, 20))
        for line in range(5):
            d.text((2270, top + 60 + 32 * line), words(rng, WORDS, 4), font=font(SANS, 22), fill=(90, 90, 90))
    return img


def wallpaper(rng):
    img = photo(rng, W, H, "landscape")
    d = ImageDraw.Draw(img)
    panel(d)
    for i in range(6):  # desktop icons
        d.rounded_rectangle((60, 120 + 170 * i, 160, 220 + 170 * i), 16, fill=(70 + 30 * i, 120, 200 - 20 * i))
        d.text((50, 228 + 170 * i), words(rng, WORDS, 1), font=font(SANS, 20), fill=(255, 255, 255))
    return img


def gradients(rng):
    y, x = np.mgrid[0:1:H * 1j, 0:1:W * 1j].astype(np.float32)
    radial = np.sqrt((x - 0.3) ** 2 + (y - 0.7) ** 2)
    base = np.stack([30 + 160 * x * (1 - y), 20 + 90 * radial, 90 + 140 * (1 - radial) * y], -1)
    img = Image.fromarray(np.clip(base, 0, 255).astype(np.uint8), "RGB")
    d = ImageDraw.Draw(img)
    panel(d)
    for i in range(3):  # translucent-looking cards with their own vertical gradients
        left, top = 300 + 800 * i, 400 + 120 * i
        card = np.linspace([240, 240, 250], [180 - 40 * i, 200, 230 - 30 * i], 700, dtype=np.float32)
        strip = np.repeat(card[:, None, :], 600, 1).astype(np.uint8)
        img.paste(Image.fromarray(strip, "RGB"), (left, top))
        d.text((left + 40, top + 40), words(rng, WORDS, 2).title(), font=font(SANS_BOLD, 40), fill=(30, 30, 60))
        for line in range(4):
            d.text((left + 40, top + 120 + 40 * line), words(rng, WORDS, 4), font=font(SANS, 26), fill=(60, 60, 90))
    return img


def video_frame(rng):
    frame = photo(rng, 1920, 1080, "texture").filter(ImageFilter.GaussianBlur(1.2))
    # Through a lossy codec and back, scaled up to the screen as a player shows it.
    from io import BytesIO
    buf = BytesIO()
    frame.save(buf, "JPEG", quality=55)
    frame = Image.open(BytesIO(buf.getvalue())).convert("RGB").resize((W, 1620), Image.BILINEAR)
    img = Image.new("RGB", (W, H), (0, 0, 0))
    img.paste(frame, (0, 90))
    d = ImageDraw.Draw(img)
    d.rectangle((0, H - 120, W, H), fill=(16, 16, 16))  # player controls
    d.rectangle((40, H - 100, W - 40, H - 92), fill=(80, 80, 80))
    d.rectangle((40, H - 100, 1100, H - 92), fill=(230, 30, 30))
    d.ellipse((1088, H - 108, 1112, H - 84), fill=(230, 30, 30))
    d.polygon([(60, H - 70), (60, H - 30), (95, H - 50)], fill=(255, 255, 255))
    d.text((140, H - 66), "12:41 / 31:07", font=font(SANS, 26), fill=(255, 255, 255))
    return img


def dense_text(rng):
    """Small text filling the screen, each word in its own colour (a log viewer, a spreadsheet): few
    pixels repeat a neighbour, as in a photo, yet none of it is smooth."""
    img = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(img)
    small = font(SANS, 11)
    for y in range(0, H, 13):
        x = 0
        while x < W:
            word = words(rng, WORDS, 1)
            d.text((x, y), word, font=small, fill=tuple(int(c) for c in rng.integers(0, 120, 3)))
            x += 7 * len(word) + 5
    return img


SCREENS = {"editor": editor, "terminal": terminal, "web_page": web_page, "wallpaper": wallpaper,
           "gradients": gradients, "video_frame": video_frame, "dense_text": dense_text}


def main():
    out = sys.argv[1]
    names = sys.argv[2:] or list(SCREENS)
    os.makedirs(out, exist_ok=True)
    for name in names:
        rng = np.random.default_rng(1000 + list(SCREENS).index(name))
        image = SCREENS[name](rng).convert("RGBA")
        assert image.size == (W, H)
        with open(os.path.join(out, name + ".rgba"), "wb") as f:
            f.write(image.tobytes())
        image.convert("RGB").save(os.path.join(out, name + ".png"), compress_level=1)
        print(name)


if __name__ == "__main__":
    main()
