#!/usr/bin/python3
"""Times the document-fit outputs against today's PNG output, in one run.

    bench/compare_fit.py [--runs N] [--build DIR] [--out DIR] [--only NAME ...]
    bench/compare --fit [...]                      (the same)

On the generated A4 scan (and the other inputs of bench/compare when named
with --only) our batch program runs once per round with each settings file
below, in an order that rotates from round to round, after one warm-up
round. It reports the median wall time and the output size of each, and
one line per input:
    <input> crop_png8_vs_png=... pdf_vs_png=... svg_vs_png=... vector_pdf_vs_png=... load=...
the medians of Crop=1 + Format=png8, of Format=pdf, of Format=svg (the mark
traced into outlines) and of Format=pdf + Vector=1 over the default PNG
output's, and the load average over the run. Every PDF written is checked
with qpdf --check when qpdf is installed.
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
    """bench/compare as a module, for its input generator and process timer."""
    path = os.path.join(HERE, "compare")
    loader = importlib.machinery.SourceFileLoader("bench_compare", path)
    found = importlib.util.spec_from_loader("bench_compare", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


# name, settings, extension of the output
CONTENDERS = [
    ("png", "", "PNG"),
    ("png8", "Format=png8", "PNG"),
    ("crop_png", "Crop=1", "PNG"),
    ("crop_png8", "Crop=1\nFormat=png8", "PNG"),
    ("pdf", "Format=pdf", "PDF"),
    ("crop_pdf", "Crop=1\nFormat=pdf", "PDF"),
    ("maxbytes_64k", "MaxBytes=64K", "PNG"),
    ("svg", "Format=svg", "SVG"),
    ("vector_pdf", "Format=pdf\nVector=1", "PDF"),
]


def prepare(compare, binary, work_root, name, settings):
    folder = os.path.join(work_root, name)
    os.makedirs(os.path.join(folder, "src"))
    exe = compare.copy_program(binary, folder)
    with open(os.path.join(folder, "clarovex.INI"), "w") as f:
        f.write("[PARAMS]\nRGBLevel=200\nStamp=0\nOUT_FILE_EXT=PNG\n" + settings + "\n")
    return exe, os.path.join(folder, "src")


def run(args, compare):
    binary = compare.find_binary(args.build, "clarovex")
    if binary is None:
        sys.exit("compare_fit: no clarovex in " + args.build + " (run scripts/build)")
    input_dir = os.path.join(args.out, "inputs")
    compare.generate_inputs(input_dir)
    names = args.only or ["a4.jpg"]
    qpdf = shutil.which("qpdf")
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    load_start = os.getloadavg()[0]

    os.makedirs(args.out, exist_ok=True)
    work_root = tempfile.mkdtemp(prefix="fit-", dir=args.out)
    times, sizes, failures = {}, {}, []
    try:
        prepared = {n: prepare(compare, binary, work_root, n, s) for n, s, _ in CONTENDERS}
        rounds = ["warm-up"] + list(range(1, args.runs + 1))
        for k, rnd in enumerate(rounds):
            print("round", rnd, flush=True)
            for i, name in enumerate(names):
                shift = (k + i) % len(CONTENDERS)
                for tag, _, ext in CONTENDERS[shift:] + CONTENDERS[:shift]:
                    exe, folder = prepared[tag]
                    local = os.path.join(folder, name)
                    if not os.path.exists(local):
                        shutil.copy2(os.path.join(input_dir, name), local)
                    output = os.path.splitext(local)[0] + "_TR." + ext
                    if os.path.exists(output):
                        os.remove(output)
                    wall, _, rc, out, err = compare.run_measured([exe, local], folder, env)
                    if rc != 0 or not os.path.exists(output):
                        failures.append("%s %s: exit %d %s" % (tag, name, rc, err.strip()))
                        continue
                    sizes[(tag, name)] = os.path.getsize(output)
                    if rnd == "warm-up" and ext == "PDF" and qpdf:
                        check = subprocess.run([qpdf, "--check", output], capture_output=True, text=True)
                        if check.returncode != 0:
                            failures.append("%s %s: qpdf --check: %s" % (tag, name, check.stdout.strip()))
                    if rnd != "warm-up":
                        times.setdefault((tag, name), []).append(wall)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    load_end = os.getloadavg()[0]

    def median(tag, name):
        t = times.get((tag, name))
        return statistics.median(t) if t else None

    print()
    print("%-16s" % "" + "".join("%26s" % n for n in names))
    for tag, _, _ in CONTENDERS:
        cells = []
        for name in names:
            m = median(tag, name)
            cells.append("%26s" % ("n/a" if m is None else "%.0f ms %d B" % (m, sizes[(tag, name)])))
        print("%-16s" % tag + "".join(cells))
    for f in failures:
        print("failed:", f)
    print()
    for name in names:
        png = median("png", name)

        def ratio(tag):
            m = median(tag, name)
            return "n/a" if m is None or not png else "%.2f" % (m / png)
        print("%s crop_png8_vs_png=%s pdf_vs_png=%s svg_vs_png=%s vector_pdf_vs_png=%s load=%.1f-%.1f" % (
            name, ratio("crop_png8"), ratio("pdf"), ratio("svg"), ratio("vector_pdf"), load_start, load_end))
    return 1 if failures else 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5, help="measured rounds (default 5)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default build/)")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="where inputs and outputs go (default bench/out/)")
    ap.add_argument("--only", nargs="*", default=None, metavar="NAME",
                    help="inputs (default a4.jpg; any of bench/compare's)")
    args, _ = ap.parse_known_args(argv)
    args.build = os.path.abspath(args.build)
    args.runs = max(1, args.runs)
    return run(args, load_compare())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
