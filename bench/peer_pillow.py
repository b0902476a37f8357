#!/usr/bin/python3
"""The Pillow + numpy peer: the batch job done the way a Python user would.

    peer_pillow.py IN OUT.png|OUT.gif [--rgb-level N]

Applies the batch rules to the decoded array (pure greys and pixels whose
three channels all exceed the RGB level become white; no recolouring), then
saves 8-bit RGB with white as the tRNS key at compress level 7 (PNG), or snaps
every channel to the 6 x 6 x 6 web cube, packs the palette most used first and
saves with white as the transparent index (GIF).
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image


def apply_rules(rgb, level):
    r, g, b = rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2]
    white = ((r == g) & (g == b)) | ((r > level) & (g > level) & (b > level))
    rgb[white] = 255
    return rgb


def save_png(rgb, out):
    Image.fromarray(rgb, "RGB").save(out, "PNG", transparency=(255, 255, 255), compress_level=7)


def save_gif(rgb, out):
    # Channel k = (c + 3) // 51, index 36 r + 6 g + b.
    k = (rgb.astype(np.uint16) + 3) // 51
    index = (k[:, :, 0] * 36 + k[:, :, 1] * 6 + k[:, :, 2]).astype(np.uint8)
    uses = np.bincount(index.ravel(), minlength=216)
    order = np.argsort(-uses, kind="stable")
    order = order[uses[order] > 0]
    remap = np.zeros(256, dtype=np.uint8)
    remap[order] = np.arange(len(order), dtype=np.uint8)
    packed = remap[index]
    cube = np.array([(51 * (i // 36), 51 * (i // 6 % 6), 51 * (i % 6)) for i in range(216)], dtype=np.uint8)
    palette = cube[order]
    white = np.nonzero(order == 215)[0]
    if len(white):
        key = int(white[0])
    else:
        key = len(palette)
        palette = np.vstack([palette, [[255, 255, 255]]])
    img = Image.fromarray(packed, "P")
    img.putpalette(palette.astype(np.uint8).ravel().tolist())
    img.save(out, "GIF", transparency=key, optimize=False)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--rgb-level", type=int, default=200)
    args = ap.parse_args(argv)
    with Image.open(args.input) as im:
        rgb = np.array(im.convert("RGB"))
    apply_rules(rgb, args.rgb_level)
    ext = os.path.splitext(args.output)[1].lower()
    if ext == ".gif":
        save_gif(rgb, args.output)
    else:
        save_png(rgb, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
