#!/usr/bin/python3
"""Times the clean-mark stages against the hard key and GEGL's colour-to-alpha, in one run.

    bench/compare_clean.py [--runs N] [--build DIR] [--out DIR] [--only NAME ...]

On the inputs of bench/compare (generated under bench/out/inputs/ by
scripts/make_scan.py; by default the A4 JPEG) and on photo5mp.jpg (the real
handwriting photograph of tests/data/real/ enlarged to 2592 x 1944, 5 MP,
under a deep diagonal shadow and a vignette, JPEG quality 90), runs our batch
conversion with several settings files, `gegl IN -o OUT -- gegl:color-to-alpha`
and scikit-image's Sauvola threshold (a Python process that reads the image,
thresholds it with window 25, k 0.2, R 128 and writes an RGBA PNG) once per
round, in an order that rotates, for N rounds after a warm-up, and reports
medians of the wall time and the peak resident memory of each process.

The last lines, one per input, are
    <input> soft_vs_hard=... soft_auto_vs_hard=... all_vs_hard=... gegl_vs_soft=... gegl_vs_all=...
    <input> peak_rss_mb hard=... soft=... all=... gegl=... rss_vs_image soft=... all=...
    <input> local_vs_soft_flatten=... document_vs_soft_flatten=... gegl_vs_document=... sauvola_vs_document=...
where soft is Edges=soft, soft_auto adds the automatic level and paper, all
adds flatten, speck and hole removal as well; rss_vs_image divides a run's
peak memory by the decoded 24-bit image; soft_flatten is Edges=soft Flatten=1,
local Paper=local Edges=soft RGBLevel=auto, document Preset=document.
"""

import argparse
import importlib.machinery
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def load_compare():
    """bench/compare as a module: its inputs, its finder and its measured run."""
    loader = importlib.machinery.SourceFileLoader("compare", os.path.join(HERE, "compare"))
    found = importlib.util.spec_from_loader("compare", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


compare = load_compare()

# Settings files of our contenders, after [PARAMS].
SETTINGS = [
    ("hard", "RGBLevel=200\nStamp=0\nOUT_FILE_EXT=PNG\n"),
    ("soft", "Edges=soft\n"),
    ("soft_auto", "Edges=soft\nRGBLevel=auto\nPaper=auto\n"),
    ("all", "Edges=soft\nRGBLevel=auto\nPaper=auto\nFlatten=1\nSpecks=0.2mm2\nHoles=0.2mm2\n"),
    ("soft_flatten", "Edges=soft\nFlatten=1\n"),
    ("local", "Paper=local\nEdges=soft\nRGBLevel=auto\n"),
    ("document", "Preset=document\n"),
]
PHOTO = "photo5mp.jpg"

SAUVOLA = """
import sys
import numpy as np
from PIL import Image
from skimage.filters import threshold_sauvola
grey = np.asarray(Image.open(sys.argv[1]).convert("L"), dtype=np.float64)
ink = grey < threshold_sauvola(grey, window_size=25, k=0.2, r=128)
rgba = np.zeros(grey.shape + (4,), np.uint8)
rgba[..., 3] = np.where(ink, 255, 0)
rgba[..., :3] = np.where(ink[..., None], 0, 255)
Image.fromarray(rgba, "RGBA").save(sys.argv[2])
"""

PHOTO_RECIPE = """
import sys
import numpy as np
from PIL import Image
page = Image.open(sys.argv[1]).convert("L").resize((2592, 1944), Image.BICUBIC)
g = np.asarray(page, dtype=np.float64)
h, w = g.shape
yy, xx = np.mgrid[0:h, 0:w]
light = 1 - 0.7 / (1 + np.exp(-(xx / w + yy / h - 1.0) / 0.08))
light *= 1 - 0.225 * (((xx - w / 2) / (w / 2)) ** 2 + ((yy - h / 2) / (h / 2)) ** 2)
rgb = np.clip(np.rint(g[..., None] * light[..., None] * np.array([1.0, 0.95, 0.85])), 0, 255)
Image.fromarray(rgb.astype(np.uint8), "RGB").save(sys.argv[2], quality=90)
"""


def python_with_skimage():
    for exe in ("/usr/bin/python3", sys.executable, shutil.which("python3")):
        if exe and os.path.exists(exe) and subprocess.run(
                [exe, "-c", "import skimage, PIL, numpy"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return exe
    return None


def make_photo(input_dir):
    path = os.path.join(input_dir, PHOTO)
    py = python_with_skimage()
    if not os.path.exists(path) and py is not None:
        subprocess.run([py, "-c", PHOTO_RECIPE, os.path.join(ROOT, "tests", "data", "real", "text.png"),
                        path], check=True)
    return path if os.path.exists(path) else None


def peer_contender(work_root, name, program, arguments):
    """A peer writing IN's result as a PNG in a folder of its own; None without its program.
    arguments(src, out) gives what follows the program."""
    if program is None:
        return None
    folder = os.path.join(work_root, name)
    os.makedirs(folder, exist_ok=True)

    def cmd(src):
        out = os.path.join(folder, os.path.splitext(os.path.basename(src))[0] + ".png")
        return [program] + arguments(src, out), None, None, out
    return cmd


def sauvola_contender(work_root):
    return peer_contender(work_root, "sauvola", python_with_skimage(),
                          lambda src, out: ["-c", SAUVOLA, src, out])


# The paper colour the generator uses, for the peer's colour to remove.
PAPER_HEX = "#f2efe7"


def our_contender(binary, work_root, name, settings):
    folder = os.path.join(work_root, name)
    os.makedirs(folder, exist_ok=True)
    exe = compare.copy_program(binary, folder)
    with open(os.path.join(folder, "clarovex.INI"), "w") as f:
        f.write("[PARAMS]\n" + settings)
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")

    def cmd(src):
        local = os.path.join(folder, os.path.basename(src))
        if not os.path.exists(local):
            shutil.copy2(src, local)
        return [exe, local], folder, env, os.path.splitext(local)[0] + "_TR.PNG"
    return cmd


def gegl_contender(work_root):
    return peer_contender(work_root, "gegl", shutil.which("gegl"),
                          lambda src, out: [src, "-o", out, "--", "gegl:color-to-alpha",
                                            "color=" + PAPER_HEX])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5, help="measured rounds (default 5)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default build/)")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="where inputs and outputs go (default bench/out/)")
    ap.add_argument("--only", nargs="*", default=["a4.jpg", PHOTO], metavar="NAME",
                    help="inputs to time (default a4.jpg and %s; any of bench/compare's)" % PHOTO)
    args = ap.parse_args(argv)
    args.runs = max(1, args.runs)

    binary = compare.find_binary(os.path.abspath(args.build), "clarovex")
    if binary is None:
        sys.exit("compare_clean: no clarovex in the build folder (run scripts/build)")
    input_dir = os.path.join(args.out, "inputs")
    compare.generate_inputs(input_dir)
    inputs = [os.path.join(input_dir, n) for n, _ in compare.INPUTS if n in args.only]
    if PHOTO in args.only:
        photo = make_photo(input_dir)
        if photo is not None:
            inputs.append(photo)
    if not inputs:
        sys.exit("compare_clean: --only names none of the inputs")

    os.makedirs(args.out, exist_ok=True)
    work_root = tempfile.mkdtemp(prefix="clean-", dir=args.out)
    try:
        contenders = [compare.Contender(name, "ours", "png", our_contender(binary, work_root, name, text))
                      for name, text in SETTINGS]
        contenders.append(compare.Contender("gegl_color_to_alpha", "peer", "png", gegl_contender(work_root)))
        contenders.append(compare.Contender("sauvola", "peer", "png", sauvola_contender(work_root)))
        rounds = ["warm-up"] + list(range(1, args.runs + 1))
        for k, rnd in enumerate(rounds):
            print("round", rnd, flush=True)
            for i, src in enumerate(inputs):
                name = os.path.basename(src)
                shift = (k + i) % len(contenders)
                for c in contenders[shift:] + contenders[:shift]:
                    if c.build_cmd is None:
                        continue
                    cmd, cwd, env, output = c.build_cmd(src)
                    if os.path.exists(output):
                        os.remove(output)
                    wall, rss, rc, out, err = compare.run_measured(cmd, cwd, env)
                    if rc != 0 or not os.path.exists(output):
                        last = (err or out).strip().splitlines()
                        c.notes[name] = "failed (exit %d): %s" % (rc, last[-1] if last else "no output")
                        continue
                    c.sizes[name] = os.path.getsize(output)
                    if rnd == "warm-up":
                        continue
                    c.times.setdefault(name, []).append(wall)
                    c.rss.setdefault(name, []).append(rss or 0.0)
        report(contenders, [os.path.basename(s) for s in inputs], inputs, args)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    return 0


def report(contenders, names, inputs, args):
    from PIL import Image  # only for the decoded image's size

    print()
    print("Medians of %d runs, wall time of the whole process in ms (peak RSS in MB); output bytes." % args.runs)
    width = max(len(c.name) for c in contenders)
    for c in contenders:
        cells = []
        for n in names:
            m = compare.med(c, n)
            cells.append("%28s" % (c.notes.get(n, "n/a") if m is None else
                                   "%.0f (%.0f) %d" % (m, max(c.rss[n]), c.sizes.get(n, 0))))
        print("%-*s" % (width, c.name) + "".join(cells))
    print()

    def ratio(a, b):
        return "n/a" if a is None or not b else "%.2f" % (a / b)

    for n, src in zip(names, inputs):
        with Image.open(src) as im:
            image_mb = im.size[0] * im.size[1] * 3 / 1048576.0
        t = {c.name: compare.med(c, n) for c in contenders}
        peak = {c.name: (max(c.rss[n]) if c.rss.get(n) else None) for c in contenders}
        print("%s soft_vs_hard=%s soft_auto_vs_hard=%s all_vs_hard=%s gegl_vs_soft=%s gegl_vs_all=%s" % (
            n, ratio(t["soft"], t["hard"]), ratio(t["soft_auto"], t["hard"]), ratio(t["all"], t["hard"]),
            ratio(t["gegl_color_to_alpha"], t["soft"]), ratio(t["gegl_color_to_alpha"], t["all"])))

        print("%s local_vs_soft_flatten=%s document_vs_soft_flatten=%s gegl_vs_document=%s sauvola_vs_document=%s" % (
            n, ratio(t["local"], t["soft_flatten"]), ratio(t["document"], t["soft_flatten"]),
            ratio(t["gegl_color_to_alpha"], t["document"]), ratio(t.get("sauvola"), t["document"])))

        def mb(v):
            return "n/a" if v is None else "%.1f" % v
        print("%s peak_rss_mb hard=%s soft=%s all=%s gegl=%s rss_vs_image soft=%s all=%s" % (
            n, mb(peak["hard"]), mb(peak["soft"]), mb(peak["all"]), mb(peak["gegl_color_to_alpha"]),
            ratio(peak["soft"], image_mb), ratio(peak["all"], image_mb)))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
