#!/usr/bin/python3
"""Makes a deterministic test scan: off-white paper with noise, a blue round
stamp (rings, text-like marks) and dark signature strokes.

    make_scan.py OUT [OUT ...] [--width W] [--height H] [--crop [--crop-size WxH]] [--seed N]

The default page is A4 at 300 dpi (2480 x 3508). --crop cuts a window (--crop-size,
default 1200x900) centred on the stamp and signature out of that page. The format of
each OUT follows its extension: .jpg/.jpeg (quality 90), .bmp (24-bit), .png.
The same arguments always give the same pixels (fixed seed, no clock).
"""

import argparse
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

A4_WIDTH, A4_HEIGHT = 2480, 3508
DEFAULT_SEED = 20240611

PAPER_RGB = (242.0, 239.0, 231.0)  # a slightly warm office paper
STAMP_INK = (38.0, 72.0, 168.0)  # blue stamp pad
SIGNATURE_INK = (22.0, 24.0, 48.0)  # ballpoint, nearly black


def paper(rng, width, height):
    """Paper tone with a soft uneven shading and per-pixel sensor noise (float32, HxWx3)."""
    # Low-frequency shading: a coarse random field blown up smoothly.
    coarse = rng.normal(0.0, 1.0, size=(max(2, height // 300 + 2), max(2, width // 300 + 2)))
    coarse = ((coarse - coarse.min()) / (np.ptp(coarse) + 1e-9) * 255.0).astype(np.uint8)
    shade = np.asarray(Image.fromarray(coarse, "L").resize((width, height), Image.BICUBIC), dtype=np.float32)
    shade = (shade / 255.0 - 0.5) * 6.0  # +-3 levels

    # A faint vertical scanner gradient.
    ramp = np.linspace(-2.0, 2.0, height, dtype=np.float32)[:, None]

    # Sensor noise is mostly in brightness, with a little per channel.
    luma = rng.standard_normal((height, width), dtype=np.float32)
    luma *= 1.2
    luma += shade
    luma += ramp
    base = rng.standard_normal((height, width, 3), dtype=np.float32)
    base *= 0.8
    for c in range(3):
        base[:, :, c] += luma
        base[:, :, c] += PAPER_RGB[c]
    return base


def glyph_strokes(rng):
    """A text-like glyph: 2-4 strokes between points of a 3 x 5 grid, in a unit box."""
    strokes = []
    for _ in range(int(rng.integers(2, 5))):
        a = (int(rng.integers(0, 3)) / 2.0, int(rng.integers(0, 5)) / 4.0)
        b = (int(rng.integers(0, 3)) / 2.0, int(rng.integers(0, 5)) / 4.0)
        if a == b:
            b = (1.0 - a[0], 1.0 - a[1])
        strokes.append((a, b))
    return strokes


def draw_glyph(draw, rng, cx, cy, size, angle, width):
    """Draws one glyph of height size centred on (cx, cy), its up direction at angle."""
    ux, uy = math.cos(angle), math.sin(angle)  # glyph x axis
    vx, vy = -uy, ux  # glyph y axis (downwards in the glyph)
    w = size * 0.6
    for (ax, ay), (bx, by) in glyph_strokes(rng):
        pts = []
        for gx, gy in ((ax, ay), (bx, by)):
            lx = (gx - 0.5) * w
            ly = (gy - 0.5) * size
            pts.append((cx + lx * ux + ly * vx, cy + lx * uy + ly * vy))
        draw.line(pts, fill=255, width=width)


def stamp_mask(rng, radius, supersample=2):
    """Coverage (0..1, float32) of a round stamp of the given radius in a square box."""
    r = radius * supersample
    size = int(2 * r + 8 * supersample)
    img = Image.new("L", (size, size), 0)
    draw = ImageDraw.Draw(img)
    c = size / 2.0

    def ring(rad, width):
        draw.ellipse((c - rad, c - rad, c + rad, c + rad), outline=255, width=max(1, int(width)))

    ring(r, 0.055 * r)  # outer rim
    ring(r * 0.90, 0.018 * r)
    ring(r * 0.56, 0.022 * r)  # inner ring around the centre text

    # Text around the band between the rims, written clockwise.
    band = r * 0.73
    glyph = r * 0.17
    count = 34
    for i in range(count):
        if i in (0, 17):  # the two separator stars
            continue
        t = -math.pi / 2 + 2 * math.pi * i / count
        draw_glyph(draw, rng, c + band * math.cos(t), c + band * math.sin(t), glyph, t + math.pi / 2,
                   max(1, int(0.022 * r)))
    for t in (-math.pi / 2, math.pi / 2):
        sx, sy = c + band * math.cos(t), c + band * math.sin(t)
        star = []
        for k in range(10):
            a = -math.pi / 2 + k * math.pi / 5
            rr = glyph * (0.55 if k % 2 == 0 else 0.22)
            star.append((sx + rr * math.cos(a), sy + rr * math.sin(a)))
        draw.polygon(star, fill=255)

    # Centre: three short lines of text and a rule.
    for row, n in ((-1, 5), (0, 7), (1, 4)):
        gy = c + row * glyph * 1.5
        for k in range(n):
            gx = c + (k - (n - 1) / 2.0) * glyph * 0.8
            draw_glyph(draw, rng, gx, gy, glyph * 0.9, 0.0, max(1, int(0.02 * r)))
    draw.line((c - r * 0.38, c + glyph * 2.4, c + r * 0.38, c + glyph * 2.4), fill=255,
              width=max(1, int(0.015 * r)))

    small = img.resize((size // supersample, size // supersample), Image.BOX)
    cov = np.asarray(small, dtype=np.float32) / 255.0
    # Uneven pad: patches of weaker ink, and a lighter side where the stamp was tilted.
    h, w = cov.shape
    blotch = rng.random((h // 24 + 2, w // 24 + 2), dtype=np.float32)
    blotch = np.asarray(Image.fromarray((blotch * 255).astype(np.uint8), "L").resize((w, h), Image.BICUBIC),
                        dtype=np.float32) / 255.0
    tilt = np.linspace(1.0, 0.75, w, dtype=np.float32)[None, :]
    cov *= (0.55 + 0.45 * blotch) * tilt
    return np.clip(cov, 0.0, 1.0)


def signature_mask(rng, length, height, supersample=2):
    """Coverage (0..1, float32) of a handwritten-looking signature in a box of length x height."""
    ss = supersample
    w, h = int(length * ss), int(height * ss)
    img = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(img)
    n = 1400
    t = np.linspace(0.0, 1.0, n)
    # Forward drift with loops (a trochoid), a wavy baseline and a fading end.
    loops = 9
    sizes = np.interp(t, np.linspace(0.0, 1.0, loops + 1), 0.6 + 0.8 * rng.random(loops + 1))
    loop_r = 0.09 * h * sizes
    phase = 2 * math.pi * loops * (t + 0.025 * np.sin(2 * math.pi * t * 4.0 + rng.random() * 6))
    x = 0.06 * w + 0.78 * w * t + loop_r * 1.3 * np.sin(phase)
    y = 0.55 * h + 0.12 * h * np.sin(2 * math.pi * t * 1.3 + rng.random() * 6) - loop_r * 2.2 * np.cos(phase)
    y -= 0.22 * h * np.exp(-((t - 0.08) / 0.05) ** 2)  # a tall capital at the start
    pen = (0.010 * h) * (1.2 - 0.6 * t)
    for i in range(n - 1):
        draw.line((x[i], y[i], x[i + 1], y[i + 1]), fill=255, width=max(1, int(round(pen[i] * 2))))
    # An underline flourish.
    u = np.linspace(0.0, 1.0, 300)
    ux = 0.15 * w + 0.8 * w * u
    uy = 0.86 * h - 0.08 * h * np.sin(math.pi * u) + 0.02 * h * u
    for i in range(len(u) - 1):
        draw.line((ux[i], uy[i], ux[i + 1], uy[i + 1]), fill=255, width=max(1, int(0.012 * h * (1.2 - u[i]))))
    small = img.resize((w // ss, h // ss), Image.BOX)
    cov = np.asarray(small, dtype=np.float32) / 255.0
    return np.clip(cov * 0.95, 0.0, 1.0)


def apply_ink(page, cov, ink, left, top):
    """Multiplies the ink into the page (dyes over paper), clipped to the page."""
    h, w = cov.shape
    ph, pw = page.shape[:2]
    x0, y0 = max(0, left), max(0, top)
    x1, y1 = min(pw, left + w), min(ph, top + h)
    if x0 >= x1 or y0 >= y1:
        return
    a = cov[y0 - top:y1 - top, x0 - left:x1 - left, None]
    tint = np.asarray(ink, dtype=np.float32) / np.asarray(PAPER_RGB, dtype=np.float32)
    region = page[y0:y1, x0:x1]
    region *= 1.0 - a * (1.0 - tint)


def make_page(width, height, seed):
    """Returns (pixels as uint8 HxWx3, (cx, cy) centre of the marks)."""
    rng = np.random.default_rng(seed)
    scale = min(width / A4_WIDTH, height / A4_HEIGHT)
    page = paper(rng, width, height)

    # Stamp: about 42 mm across at 300 dpi, lower left of the page.
    radius = max(12.0, 248.0 * scale)
    scx, scy = int(width * 0.36), int(height * 0.80)
    cov = stamp_mask(rng, radius)
    apply_ink(page, cov, STAMP_INK, scx - cov.shape[1] // 2, scy - cov.shape[0] // 2)

    # Signature: across the right part of the stamp, as signed over it.
    slen, sh = max(40, int(880 * scale)), max(16, int(330 * scale))
    sleft, stop = int(scx + radius * 0.15), int(scy - sh * 0.62)
    cov = signature_mask(rng, slen, sh)
    apply_ink(page, cov, SIGNATURE_INK, sleft, stop)

    np.clip(page, 0.0, 255.0, out=page)
    pixels = np.rint(page).astype(np.uint8)
    centre = ((scx - radius + sleft + slen) / 2.0, scy)
    return pixels, centre


def crop_window(pixels, centre, cw, ch):
    h, w = pixels.shape[:2]
    cw, ch = min(cw, w), min(ch, h)
    left = int(round(centre[0] - cw / 2.0))
    top = int(round(centre[1] - ch / 2.0))
    left = min(max(0, left), w - cw)
    top = min(max(0, top), h - ch)
    return pixels[top:top + ch, left:left + cw]


def save(pixels, path):
    img = Image.fromarray(np.ascontiguousarray(pixels), "RGB")
    ext = os.path.splitext(path)[1].lower()
    if ext in (".jpg", ".jpeg"):
        img.save(path, "JPEG", quality=90, subsampling="4:2:0", optimize=False)
    elif ext == ".bmp":
        img.save(path, "BMP")  # RGB -> 24 bits per pixel, bottom-up
    elif ext == ".png":
        img.save(path, "PNG", compress_level=6)
    else:
        raise SystemExit(f"make_scan: unknown output extension {ext!r} (use .jpg, .jpeg, .bmp or .png)")


def parse_size(text):
    try:
        w, h = text.lower().split("x")
        w, h = int(w), int(h)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WxH, got {text!r}")
    if w <= 0 or h <= 0:
        raise argparse.ArgumentTypeError("sizes must be positive")
    return w, h


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("outputs", nargs="+", metavar="OUT", help="output files (.jpg, .jpeg, .bmp, .png)")
    ap.add_argument("--width", type=int, default=A4_WIDTH)
    ap.add_argument("--height", type=int, default=A4_HEIGHT)
    ap.add_argument("--crop", action="store_true", help="cut a window around the marks out of the page")
    ap.add_argument("--crop-size", type=parse_size, default=(1200, 900), metavar="WxH",
                    help="size of the --crop window (default 1200x900)")
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    args = ap.parse_args(argv)
    if args.width < 16 or args.height < 16:
        ap.error("the page must be at least 16 x 16")
    for out in args.outputs:
        ext = os.path.splitext(out)[1].lower()
        if ext not in (".jpg", ".jpeg", ".bmp", ".png"):
            ap.error(f"unknown output extension {ext!r} of {out}")

    pixels, centre = make_page(args.width, args.height, args.seed)
    if args.crop:
        pixels = crop_window(pixels, centre, *args.crop_size)
    for out in args.outputs:
        save(pixels, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
