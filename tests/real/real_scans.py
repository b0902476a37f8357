#!/usr/bin/python3
"""Real scans and photographs (tests/data/real/) through the program, measured against
hand-marked blank regions, reference ink masks and scikit-image's Sauvola threshold.

    tests/real/real_scans.py BINARY [--report] [--settings K=V ...] [--keep DIR]

Without --report it checks the table of targets below and exits 1 when one is missed
(77, skipped, when numpy, Pillow or scikit-image is missing). --report prints every
measure for every page, variant and setting instead, and checks nothing.

The variants are made by a recipe from each page (a diagonal shadow to 50 % of the paper's
brightness, a deep one to 30 %, a warm colour cast, a vignette falling to 55 % in the
corners), so the same reference masks hold for them. The references, from the clean page:
  paper around a pixel   grey closing over 25 x 25 pixels, then a 9 x 9 mean
  stroke pixel           at least 15 % darker than that paper
  ink core               at least 40 % darker, and so are its four neighbours
Measures of a result (an RGBA PNG; hard edges count white as transparent):
  blank    share of the blank regions' pixels that are fully transparent
  cores    share of the ink cores with alpha >= 128
  strokes  share of the stroke pixels shown over white with at least half their contrast
  sauvola  the same share for Sauvola's binarisation (window 25, k 0.2, R 128) of the same input
  rim      how much lighter the rim of the kept ink is than the ink inside it: the mean
           brightness (weighted by alpha) of the ink's outer pixels and of the partly covered
           pixels within two pixels outside it, minus that of the ink within; over a dark
           backdrop (40, 40, 40) a large value shows as a light outline
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "data", "real")
PAGES = ["page.png", "text.png"]
VARIANTS = ["clean", "shadow", "deep", "cast", "vignette"]

# The targets: (name, pages, variants, settings, checks). A check is a measure, a
# comparison and a bound; "sauvola" as a bound is Sauvola's share on the same input.
CASES = [
    ("recommended setting", PAGES, VARIANTS, ["Preset=document"],
     [("blank", ">=", 0.99), ("cores", ">=", 0.98), ("rim", "<=", 5.0),
      ("strokes", ">=", "sauvola")]),
    ("grey scan of black ink, Greys=keep, hard edges", PAGES, ["clean"],
     ["Greys=keep", "Paper=local"],
     [("blank", ">=", 0.99), ("cores", ">=", 0.98)]),
    # As described, every pure grey becomes white: nothing of a grey scan is left.
    ("grey scan, described rules", PAGES, ["clean"], [], [("cores", "<=", 0.0)]),
]


def need_modules():
    try:
        import numpy  # noqa: F401
        from PIL import Image  # noqa: F401
        import scipy.ndimage  # noqa: F401
        import skimage.filters  # noqa: F401
    except ImportError as e:
        print("real_scans: skipped, %s" % e)
        sys.exit(77)


def load_grey(name):
    import numpy as np
    from PIL import Image
    with Image.open(os.path.join(DATA, name)) as im:
        return np.asarray(im.convert("L"), dtype=np.float64)


def regions(name):
    boxes = []
    with open(os.path.join(DATA, "regions.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.split("\t")
            if fields[0] == name:
                boxes.append(tuple(int(v) for v in fields[1:5]))
    return boxes


def references(grey):
    """Paper around each pixel, stroke pixels, ink cores, blank mask of the clean page."""
    import numpy as np
    from scipy import ndimage as ndi
    paper = ndi.uniform_filter(ndi.grey_closing(grey, size=(25, 25)), 9)
    contrast = 1 - grey / np.maximum(paper, 1)
    strokes = contrast >= 0.15
    cores = ndi.binary_erosion(contrast >= 0.40, structure=ndi.generate_binary_structure(2, 1))
    return paper, contrast, strokes, cores


def variant(grey, kind):
    """The page as RGB samples 0..255 with the variant's light laid over it."""
    import numpy as np
    h, w = grey.shape
    rgb = np.repeat(grey[:, :, None], 3, axis=2)
    yy, xx = np.mgrid[0:h, 0:w]
    if kind in ("shadow", "deep"):
        # A diagonal shadow: half (deep: 30 %) of the light beyond the diagonal, a soft edge of
        # 8 % of the width.
        t = (xx / w + yy / h - 1.0) / 0.08
        light = 1 - (0.5 if kind == "shadow" else 0.7) / (1 + np.exp(-t))
        rgb *= light[:, :, None]
    elif kind == "cast":
        rgb *= np.array([1.0, 0.92, 0.78])
    elif kind == "vignette":
        r2 = ((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2
        rgb *= (1 - 0.225 * r2)[:, :, None]
    return np.clip(np.rint(rgb), 0, 255).astype(np.uint8)


def convert(binary, rgb, settings, folder, stem):
    import numpy as np
    from PIL import Image
    source = os.path.join(folder, stem + ".png")
    Image.fromarray(rgb, "RGB").save(source)
    sets = []
    for s in settings:
        key, value = s.split("=", 1)
        # --set reads the file's notation strictly; the level's word has its own option.
        sets += ["--rgb-level", value] if key == "RGBLevel" else ["--set", s]
    out = os.path.join(folder, "out")
    run = subprocess.run([binary] + sets + ["--overwrite", "-o", out, source],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("clarovex failed: " + run.stderr)
    with Image.open(os.path.join(out, stem + "_TR.PNG")) as im:
        rgba = np.asarray(im.convert("RGBA"), dtype=np.float64)
    return rgba


def sauvola_rgba(rgb):
    """Sauvola's binarisation as a result: ink black and opaque, the rest transparent."""
    import numpy as np
    from skimage.filters import threshold_sauvola
    grey = rgb.astype(np.float64).mean(axis=2)
    # R = 128, half the dynamic range of 8-bit samples, as Sauvola gives it.
    ink = grey < threshold_sauvola(grey, window_size=25, k=0.2, r=128)
    rgba = np.zeros(rgb.shape[:2] + (4,))
    rgba[..., 3] = np.where(ink, 255, 0)
    rgba[..., :3] = np.where(ink[..., None], 0, 255)
    return rgba


def measures(rgba, source_rgb, refs, boxes):
    import numpy as np
    from scipy import ndimage as ndi
    paper, contrast, strokes, cores = refs
    alpha = rgba[..., 3] / 255.0
    luma = rgba[..., :3] @ np.array([0.299, 0.587, 0.114])
    blank = np.zeros(alpha.shape, bool)
    for x0, y0, x1, y1 in boxes:
        blank[y0:y1, x0:x1] = True
    over_white = alpha * luma + (1 - alpha) * 255
    # The contrast a stroke pixel has in this input, against the paper around it here.
    src = source_rgb.astype(np.float64) @ np.array([0.299, 0.587, 0.114])
    src_paper = ndi.uniform_filter(ndi.grey_closing(src, size=(25, 25)), 9)
    src_contrast = 1 - src / np.maximum(src_paper, 1)
    shown = 1 - over_white / 255
    opaque = alpha >= 0.5
    over_dark = alpha * luma + (1 - alpha) * 40
    # The rim of the kept ink: its own outer pixels and the partly covered ones within two
    # pixels outside it, weighted by their alpha, against the ink inside the rim.
    inner = ndi.binary_erosion(opaque, iterations=1)
    ring = (opaque & ~inner) | (ndi.binary_dilation(opaque, iterations=2) & ~opaque & (alpha > 0))
    rim = 0.0
    if ring.any() and inner.any():
        w = alpha[ring]
        rim = float((luma[ring] * w).sum() / w.sum() - luma[inner].mean())
    return {
        "blank": float((alpha[blank] == 0).mean()) if blank.any() else 1.0,
        "cores": float(opaque[cores].mean()),
        "strokes": float((shown[strokes] >= 0.5 * np.maximum(src_contrast[strokes], 0.15)).mean()),
        "rim": float(rim),
    }


def run_case(binary, page, kind, settings, folder, cache):
    key = (page, kind)
    if key not in cache:
        grey = load_grey(page)
        rgb = variant(grey, kind)
        cache[key] = (rgb, references(grey), regions(page), measures(sauvola_rgba(rgb), rgb,
                                                                      references(grey), regions(page)))
    rgb, refs, boxes, sauvola = cache[key]
    stem = os.path.splitext(page)[0] + "_" + kind
    result = measures(convert(binary, rgb, settings, folder, stem), rgb, refs, boxes)
    result["sauvola"] = sauvola["strokes"]
    result["sauvola_blank"] = sauvola["blank"]
    return result


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--report", action="store_true")
    ap.add_argument("--settings", nargs="*", default=None, metavar="K=V")
    ap.add_argument("--keep", metavar="DIR", help="keep inputs and outputs in DIR")
    args = ap.parse_args(argv)
    need_modules()
    folder = args.keep or tempfile.mkdtemp(prefix="real-scans-")
    os.makedirs(folder, exist_ok=True)
    cache = {}
    if args.report:
        settings = args.settings or []
        print("settings: %s" % (" ".join(settings) or "(none)"))
        print("%-10s %-9s %7s %7s %7s %7s %6s %8s" % ("page", "variant", "blank", "cores", "strokes",
                                                       "sauvola", "rim", "s.blank"))
        for page in PAGES:
            for kind in VARIANTS:
                m = run_case(args.binary, page, kind, settings, folder, cache)
                print("%-10s %-9s %7.4f %7.4f %7.4f %7.4f %6.1f %8.4f" % (
                    page, kind, m["blank"], m["cores"], m["strokes"], m["sauvola"], m["rim"],
                    m["sauvola_blank"]))
        return 0
    failures = 0
    for name, pages, kinds, settings, checks in CASES:
        for page in pages:
            for kind in kinds:
                m = run_case(args.binary, page, kind, settings, folder, cache)
                for measure, op, bound in checks:
                    limit = m["sauvola"] if bound == "sauvola" else bound
                    ok = m[measure] >= limit if op == ">=" else m[measure] <= limit
                    print("%s %s: %s, %s %s %s %.4f: %.4f" % (
                        "ok  " if ok else "FAIL", name, page + " " + kind, measure, op,
                        bound if isinstance(bound, str) else "", limit, m[measure]))
                    failures += not ok
    print("%d passed, %d failed" % (sum(len(c[1]) * len(c[2]) * len(c[4]) for c in CASES) - failures,
                                    failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
