#!/usr/bin/python3
"""Times the conversion of the new source formats against their decoder alone, in one run.

    bench/compare_sources.py [--runs N] [--build DIR] [--out DIR]
    bench/compare --sources [...]                      (the same)

From bench/compare's A4 300-dpi scan it makes, with netpbm's tools, the page
as a scanner's fax TIFF (1 bit, G4, 300 dpi: a4-g4.tif) and the same bits as
a PNG (a4-bits.png). Each round, after one warm-up round, runs our batch
program on both and libtiff's RGBA decoding of the TIFF alone as a process
of its own (floor_tiff_decode), in an order that rotates. It reports median
wall times and one line per source:
    a4-g4.tif ratio_vs_decoder=... ratio_vs_png_source=... load=...
our conversion's median over the decoder's, and over our conversion of the
same page from the PNG.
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


def make_sources(input_dir):
    """a4-g4.tif and a4-bits.png from a4.png, when missing or older."""
    a4 = os.path.join(input_dir, "a4.png")
    tif = os.path.join(input_dir, "a4-g4.tif")
    png = os.path.join(input_dir, "a4-bits.png")
    if all(os.path.exists(p) and os.path.getmtime(p) >= os.path.getmtime(a4) for p in (tif, png)):
        return tif, png
    for tool in ("pngtopam", "ppmtopgm", "pgmtopbm", "pamtotiff", "pnmtopng"):
        if shutil.which(tool) is None:
            sys.exit("compare_sources: %s is missing (netpbm; run scripts/setup)" % tool)
    pbm = os.path.join(input_dir, "a4-bits.pbm")
    subprocess.run("pngtopam '%s' | ppmtopgm | pgmtopbm -threshold -value 0.6 > '%s'" % (a4, pbm),
                   shell=True, check=True, stderr=subprocess.DEVNULL)
    subprocess.run("pamtotiff -g4 -xresolution 300 -yresolution 300 '%s' > '%s'" % (pbm, tif),
                   shell=True, check=True, stderr=subprocess.DEVNULL)
    subprocess.run("pnmtopng '%s' > '%s'" % (pbm, png), shell=True, check=True,
                   stderr=subprocess.DEVNULL)
    return tif, png


def run(args, compare):
    binary = compare.find_binary(args.build, "clarovex")
    floor = compare.find_binary(args.build, "floor_tiff_decode")
    if binary is None or floor is None:
        sys.exit("compare_sources: no clarovex or floor_tiff_decode in " + args.build +
                 " (run scripts/build)")
    input_dir = os.path.join(args.out, "inputs")
    compare.generate_inputs(input_dir)
    tif, png = make_sources(input_dir)
    env = dict(os.environ)
    load_start = os.getloadavg()[0]
    os.makedirs(args.out, exist_ok=True)
    work_root = tempfile.mkdtemp(prefix="sources-", dir=args.out)
    times, failures = {}, []
    try:
        exe = os.path.join(work_root, "clarovex")
        shutil.copy2(binary, exe)
        with open(os.path.join(work_root, "clarovex.INI"), "w") as f:
            f.write("[PARAMS]\nRGBLevel=200\nStamp=0\nOUT_FILE_EXT=PNG\n")
        local = {}
        for src in (tif, png):
            local[src] = os.path.join(work_root, os.path.basename(src))
            shutil.copy2(src, local[src])
        contenders = [
            ("ours_tif", lambda: [exe, local[tif]], local[tif][:-4] + "_TR.PNG"),
            ("ours_png", lambda: [exe, local[png]], local[png][:-4] + "_TR.PNG"),
            ("decoder", lambda: [floor, local[tif], "--runs", "1"], None),
        ]
        rounds = ["warm-up"] + list(range(1, args.runs + 1))
        for k, rnd in enumerate(rounds):
            print("round", rnd, flush=True)
            shift = k % len(contenders)
            for tag, cmd, output in contenders[shift:] + contenders[:shift]:
                if output and os.path.exists(output):
                    os.remove(output)
                wall, _, rc, _, err = compare.run_measured(cmd(), work_root, env)
                if rc != 0 or (output and not os.path.exists(output)):
                    failures.append("%s: exit %d %s" % (tag, rc, err.strip()))
                    continue
                if rnd != "warm-up":
                    times.setdefault(tag, []).append(wall)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    load_end = os.getloadavg()[0]

    def median(tag):
        t = times.get(tag)
        return statistics.median(t) if t else None

    print()
    for tag in ("ours_tif", "ours_png", "decoder"):
        m = median(tag)
        print("%-10s %s" % (tag, "n/a" if m is None else "%.1f ms" % m))
    for f in failures:
        print("failed:", f)

    def ratio(a, b):
        return "n/a" if a is None or not b else "%.2f" % (a / b)
    print()
    print("a4-g4.tif ratio_vs_decoder=%s ratio_vs_png_source=%s load=%.1f-%.1f" % (
        ratio(median("ours_tif"), median("decoder")), ratio(median("ours_tif"), median("ours_png")),
        load_start, load_end))
    return 1 if failures else 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5, help="measured rounds (default 5)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default build/)")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="where inputs and outputs go (default bench/out/)")
    args = ap.parse_args(argv)
    args.build = os.path.abspath(args.build)
    args.runs = max(1, args.runs)
    return run(args, load_compare())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
