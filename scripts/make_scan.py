#!/usr/bin/python3
"""Makes a deterministic test scan: off-white paper with noise, a blue round
stamp (rings, text-like marks) and dark signature strokes.

    make_scan.py OUT [OUT ...] [--width W] [--height H] [--crop [--crop-size WxH]] [--seed N]
                 [--paper TONE] [--noise F] [--shadow N] [--vignette N] [--fibres N]
                 [--specks N [--speck-sizes A-B]] [--marks WHICH] [--truth]

The default page is A4 at 300 dpi (2480 x 3508). --crop cuts a window (--crop-size,
default 1200x900) centred on the stamp and signature out of that page. The format of
each OUT follows its extension: .jpg/.jpeg (quality 90), .bmp (24-bit), .png.
The same arguments always give the same pixels (fixed seed, no clock).

The other options change the scan, never the marks themselves:
  --paper TONE     paper colour, "R,G,B" or one grey level (default 242,239,231)
  --noise F        sensor noise times F (default 1)
  --shadow N       a soft shadow falling across the page, N levels deep where darkest
  --vignette N     light falling off towards the corners, N levels at the corners
  --fibres N       N faint paper fibres
  --specks N       N dark specks of exact sizes spread evenly over --speck-sizes
                   (pixels, default 1-30), each clear of the marks and of the others
  --marks WHICH    both (the default), stamp or signature: only that mark is inked,
                   drawn as on the page with both
  --truth          writes the ground truth beside the first OUT (its name without the
                   extension, then): .truth.png (RGBA: the ink colour of each pixel as
                   scanned under even light, alpha its ink coverage), .coverage.npy (the
                   coverage as float32, rows top-down) and .truth.txt (size, paper colour,
                   lighting, and every speck and fibre with its pixels)
Shadow and vignette darken paper and ink alike, after the specks and fibres.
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


def paper(rng, width, height, tone=PAPER_RGB, noise=1.0):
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
    luma *= 1.2 * noise
    luma += shade
    luma += ramp
    base = rng.standard_normal((height, width, 3), dtype=np.float32)
    base *= 0.8 * noise
    for c in range(3):
        base[:, :, c] += luma
        base[:, :, c] += tone[c]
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


class Truth:
    """What the marks alone do to the page: the product of their ink factors and the
    union of their coverages, for the ground truth."""

    def __init__(self, height, width):
        self.factor = np.ones((height, width, 3), dtype=np.float32)
        self.coverage = np.zeros((height, width), dtype=np.float32)

    def crop(self, window):
        self.factor = window(self.factor)
        self.coverage = window(self.coverage)

    def ink(self, tone):
        """Ink colour of each covered pixel: the colour that, laid over the paper with
        the pixel's coverage, gives the pixel without noise and shading."""
        u = self.coverage[:, :, None]
        paper_rgb = np.asarray(tone, dtype=np.float32)
        with np.errstate(divide="ignore", invalid="ignore"):
            ink = paper_rgb * (self.factor - 1.0 + u) / u
        ink[self.coverage <= 0] = 0.0
        return np.clip(ink, 0.0, 255.0)


def apply_ink(page, cov, ink, left, top, tone=PAPER_RGB, truth=None):
    """Multiplies the ink into the page (dyes over paper), clipped to the page."""
    h, w = cov.shape
    ph, pw = page.shape[:2]
    x0, y0 = max(0, left), max(0, top)
    x1, y1 = min(pw, left + w), min(ph, top + h)
    if x0 >= x1 or y0 >= y1:
        return
    a = cov[y0 - top:y1 - top, x0 - left:x1 - left, None]
    tint = np.asarray(ink, dtype=np.float32) / np.asarray(tone, dtype=np.float32)
    region = page[y0:y1, x0:x1]
    region *= 1.0 - a * (1.0 - tint)
    if truth is not None:
        truth.factor[y0:y1, x0:x1] *= 1.0 - a * (1.0 - tint)
        union = truth.coverage[y0:y1, x0:x1]
        union += a[:, :, 0] * (1.0 - union)


def make_page(width, height, seed, tone=PAPER_RGB, noise=1.0, truth=None, marks="both"):
    """Returns (unclipped float32 pixels HxWx3, (cx, cy) centre of the marks). `marks`
    says which marks are inked: both, stamp or signature (each drawn as in both)."""
    rng = np.random.default_rng(seed)
    scale = min(width / A4_WIDTH, height / A4_HEIGHT)
    page = paper(rng, width, height, tone, noise)

    # Stamp: about 42 mm across at 300 dpi, lower left of the page.
    radius = max(12.0, 248.0 * scale)
    scx, scy = int(width * 0.36), int(height * 0.80)
    cov = stamp_mask(rng, radius)
    if marks != "signature":
        apply_ink(page, cov, STAMP_INK, scx - cov.shape[1] // 2, scy - cov.shape[0] // 2, tone, truth)

    # Signature: across the right part of the stamp, as signed over it.
    slen, sh = max(40, int(880 * scale)), max(16, int(330 * scale))
    sleft, stop = int(scx + radius * 0.15), int(scy - sh * 0.62)
    cov = signature_mask(rng, slen, sh)
    if marks != "stamp":
        apply_ink(page, cov, SIGNATURE_INK, sleft, stop, tone, truth)

    centre = ((scx - radius + sleft + slen) / 2.0, scy)
    return page, centre


# Extras: drawn on the (cropped) page with a generator of their own, so the page
# and the marks stay the same whichever extras are asked for.
SPECK_RGB = (48.0, 40.0, 33.0)  # dust, a dark brown that noise never makes grey
FIBRE_RGB = (150.0, 140.0, 120.0)  # a greyish-brown fibre, drawn faint


def fibres(page, rng, count, tone, taken):
    """Faint curved fibres; returns the pixels of each as an (N, 2) array of x, y."""
    h, w = page.shape[:2]
    ss = 2
    found = []
    tint = np.asarray(FIBRE_RGB, dtype=np.float32) / np.asarray(tone, dtype=np.float32)
    for _ in range(count):
        length = float(rng.uniform(15.0, 60.0))
        x, y = float(rng.uniform(0, w)), float(rng.uniform(0, h))
        angle = float(rng.uniform(0.0, 2.0 * math.pi))
        pts = []
        for _ in range(12):
            pts.append((x * ss, y * ss))
            angle += float(rng.normal(0.0, 0.35))
            x += math.cos(angle) * length / 11.0
            y += math.sin(angle) * length / 11.0
        left = int(max(0, math.floor(min(p[0] for p in pts) / ss) - 2))
        top = int(max(0, math.floor(min(p[1] for p in pts) / ss) - 2))
        right = int(min(w, math.ceil(max(p[0] for p in pts) / ss) + 3))
        bottom = int(min(h, math.ceil(max(p[1] for p in pts) / ss) + 3))
        if left >= right or top >= bottom:
            continue
        img = Image.new("L", ((right - left) * ss, (bottom - top) * ss), 0)
        ImageDraw.Draw(img).line([(px - left * ss, py - top * ss) for px, py in pts], fill=255, width=1)
        small = img.resize((right - left, bottom - top), Image.BOX)
        cov = np.asarray(small, dtype=np.float32) / 255.0 * float(rng.uniform(0.15, 0.35))
        region = page[top:bottom, left:right]
        region *= 1.0 - cov[:, :, None] * (1.0 - tint)
        ys, xs = np.nonzero(cov > 0)
        taken[top:bottom, left:right] |= cov > 0
        found.append(np.stack([xs + left, ys + top], axis=1))
    return found


def speck_shape(rng, size):
    """An 8-connected blob of exactly size pixels, as (dx, dy) offsets from its corner."""
    blob = {(0, 0)}
    order = [(0, 0)]
    while len(blob) < size:
        bx, by = order[int(rng.integers(0, len(order)))]
        dx, dy = (int(v) for v in rng.integers(-1, 2, size=2))
        cell = (bx + dx, by + dy)
        if cell not in blob:
            blob.add(cell)
            order.append(cell)
    xs = [c[0] for c in order]
    ys = [c[1] for c in order]
    return [(x - min(xs), y - min(ys)) for x, y in order]


def specks(page, rng, count, sizes, coverage, taken):
    """Dark specks of exact sizes on bare paper, none within two pixels of a mark or of
    another speck or fibre. Returns (size, pixels) for each speck placed."""
    h, w = page.shape[:2]
    lo, hi = sizes
    placed = []
    blocked = (coverage > 0) | taken
    for i in range(count):
        size = int(round(lo + (hi - lo) * i / max(1, count - 1)))
        shape = speck_shape(rng, size)
        sw = max(x for x, _ in shape) + 1
        sh = max(y for _, y in shape) + 1
        for _ in range(400):
            left = int(rng.integers(2, max(3, w - sw - 2)))
            top = int(rng.integers(2, max(3, h - sh - 2)))
            if left + sw + 2 > w or top + sh + 2 > h:
                continue
            if blocked[top - 2:top + sh + 2, left - 2:left + sw + 2].any():
                continue
            pixels = [(left + x, top + y) for x, y in shape]
            for x, y in pixels:
                page[y, x] = SPECK_RGB + rng.normal(0.0, 2.0, size=3)
                blocked[y, x] = True
                taken[y, x] = True
            placed.append((size, pixels))
            break
    return placed


def lighting(height, width, shadow, vignette, tone):
    """Factor (HxWx1) of uneven light: a shadow falling across the page from its right
    side, darkest along the right edge, and a vignette; depths in levels of the paper."""
    light = np.ones((height, width), dtype=np.float32)
    mean = float(sum(tone)) / 3.0
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    if shadow:
        # The shadow's edge runs slanted down the page; it deepens over a third of the width.
        u = xx / max(1, width - 1) + 0.25 * (yy / max(1, height - 1) - 0.5)
        t = np.clip((u - 0.35) / 0.45, 0.0, 1.0)
        light *= 1.0 - (shadow / mean) * (t * t * (3.0 - 2.0 * t))
    if vignette:
        r2 = ((xx - (width - 1) / 2.0) / (width / 2.0)) ** 2 + ((yy - (height - 1) / 2.0) / (height / 2.0)) ** 2
        light *= 1.0 - (vignette / mean) * np.clip(r2 / 2.0, 0.0, 1.0)
    return light[:, :, None]


def truth_files(base, pixels_shape, tone, truth, shadow, vignette, speck_list, fibre_list):
    h, w = pixels_shape[:2]
    ink = np.rint(truth.ink(tone)).astype(np.uint8)
    alpha = np.rint(np.clip(truth.coverage, 0.0, 1.0) * 255.0).astype(np.uint8)
    Image.fromarray(np.dstack([ink, alpha]), "RGBA").save(base + ".truth.png", "PNG")
    np.save(base + ".coverage.npy", truth.coverage.astype(np.float32))
    with open(base + ".truth.txt", "w") as f:
        f.write("# make_scan.py ground truth; pixels are x y pairs, rows top-down\n")
        f.write(f"size {w} {h}\n")
        f.write("paper {} {} {}\n".format(*(int(round(c)) for c in tone)))
        f.write(f"shadow {shadow:g}\nvignette {vignette:g}\n")
        for size, pixels in speck_list:
            f.write(f"speck {size} " + " ".join(f"{x} {y}" for x, y in pixels) + "\n")
        for pixels in fibre_list:
            f.write(f"fibre {len(pixels)} " + " ".join(f"{x} {y}" for x, y in pixels) + "\n")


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


def parse_tone(text):
    try:
        parts = [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected R,G,B or one level, got {text!r}")
    if len(parts) == 1:
        parts *= 3
    if len(parts) != 3 or not all(1.0 <= v <= 255.0 for v in parts):
        raise argparse.ArgumentTypeError("a paper tone is one level or three, 1 to 255")
    return tuple(parts)


def parse_range(text):
    try:
        lo, hi = (int(v) for v in text.split("-"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected A-B, got {text!r}")
    if not 1 <= lo <= hi:
        raise argparse.ArgumentTypeError("sizes run from 1 up")
    return lo, hi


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
    ap.add_argument("--paper", type=parse_tone, default=PAPER_RGB, metavar="TONE")
    ap.add_argument("--noise", type=float, default=1.0, metavar="F")
    ap.add_argument("--shadow", type=float, default=0.0, metavar="N")
    ap.add_argument("--vignette", type=float, default=0.0, metavar="N")
    ap.add_argument("--fibres", type=int, default=0, metavar="N")
    ap.add_argument("--specks", type=int, default=0, metavar="N")
    ap.add_argument("--speck-sizes", type=parse_range, default=(1, 30), metavar="A-B")
    ap.add_argument("--truth", action="store_true")
    ap.add_argument("--marks", choices=("both", "stamp", "signature"), default="both")
    args = ap.parse_args(argv)
    if args.width < 16 or args.height < 16:
        ap.error("the page must be at least 16 x 16")
    for out in args.outputs:
        ext = os.path.splitext(out)[1].lower()
        if ext not in (".jpg", ".jpeg", ".bmp", ".png"):
            ap.error(f"unknown output extension {ext!r} of {out}")

    extras = args.fibres > 0 or args.specks > 0
    truth = Truth(args.height, args.width) if args.truth or extras else None
    page, centre = make_page(args.width, args.height, args.seed, args.paper, args.noise, truth, args.marks)
    if args.crop:
        def window(a):
            return crop_window(a, centre, *args.crop_size)
        page = window(page)
        if truth is not None:
            truth.crop(window)

    rng = np.random.default_rng([args.seed, 1])
    taken = np.zeros(page.shape[:2], dtype=bool)
    fibre_list = fibres(page, rng, args.fibres, args.paper, taken) if args.fibres > 0 else []
    speck_list = specks(page, rng, args.specks, args.speck_sizes, truth.coverage, taken) if args.specks > 0 else []
    if args.shadow or args.vignette:
        page *= lighting(page.shape[0], page.shape[1], args.shadow, args.vignette, args.paper)

    np.clip(page, 0.0, 255.0, out=page)
    pixels = np.rint(page).astype(np.uint8)
    for out in args.outputs:
        save(pixels, out)
    if args.truth:
        truth_files(os.path.splitext(args.outputs[0])[0], pixels.shape, args.paper, truth, args.shadow,
                    args.vignette, speck_list, fibre_list)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
