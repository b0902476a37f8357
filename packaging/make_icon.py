#!/usr/bin/python3
"""Makes the program's icon, clarovex.png beside this script: the window icon's
grid of small squares shading from yellow-green to blue, 256 x 256 with an
alpha channel, written with the standard library only.

    make_icon.py [OUT]
"""

import os
import struct
import sys
import zlib

SIZE = 256
GRID = 5
PITCH = SIZE / GRID
GAP = 10.0  # between squares
RADIUS = 9.0  # of the squares' corners
SUPERSAMPLE = 4
FROM = (170, 214, 52)  # yellow-green, top left
TO = (36, 84, 214)  # blue, bottom right


def coverage(x, y):
    """Which square (row, col) the point lies in, or None."""
    col, row = int(x // PITCH), int(y // PITCH)
    if not (0 <= col < GRID and 0 <= row < GRID):
        return None
    left, top = col * PITCH + GAP / 2, row * PITCH + GAP / 2
    right, bottom = left + PITCH - GAP, top + PITCH - GAP
    if not (left <= x < right and top <= y < bottom):
        return None
    # Round the corners.
    cx = min(max(x, left + RADIUS), right - RADIUS)
    cy = min(max(y, top + RADIUS), bottom - RADIUS)
    if (x - cx) ** 2 + (y - cy) ** 2 > RADIUS ** 2:
        return None
    return row, col


def colour(row, col):
    t = (row + col) / (2.0 * (GRID - 1))
    return tuple(round(a + (b - a) * t) for a, b in zip(FROM, TO))


def pixels():
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # filter type None
        for px in range(SIZE):
            hits = {}
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    cell = coverage(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if cell is not None:
                        hits[cell] = hits.get(cell, 0) + 1
            if not hits:
                row += b"\0\0\0\0"
                continue
            cell = max(hits, key=hits.get)
            alpha = round(255 * sum(hits.values()) / SUPERSAMPLE ** 2)
            row += bytes(colour(*cell)) + bytes([alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(argv):
    out = argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), "clarovex.png")
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
