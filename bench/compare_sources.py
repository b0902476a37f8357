#!/usr/bin/python3
"""Times the conversion of the new source formats against their decoder alone, in one run.

    bench/compare_sources.py [--runs N] [--build DIR] [--out DIR]
    bench/compare --sources [...]                      (the same)

From bench/compare's A4 300-dpi scan it makes, with netpbm's tools, the page
as a scanner's fax TIFF (1 bit, G4, 300 dpi: a4-g4.tif) and the same bits as
a PNG (a4-bits.png), and the scan stretched to 4000 x 3000 (12 MP) as a
phone's HEIC photo (heif-enc -q 85: photo12.heic) and as PNG (photo12.png),
and the scan as a scanner's PDF page (img2pdf at 300 dpi, the PNG's rows kept:
a4.pdf), against a4.png itself.
Each round, after one warm-up round, runs our batch program on all four and
each decoder alone as a process of its own (floor_tiff_decode: libtiff's
RGBA reader; floor_heif_decode: libheif to interleaved RGB;
floor_pdf_render: Poppler's Splash rendering of the page at 300 dpi), and
floor_sub_deflate --split on a4-bits.png (zlib alone on the fax page's
filtered rows, the very bytes our PNG of it carries), in an order that
rotates. It reports median wall times and one line per source:
    a4-g4.tif ratio_vs_decoder=... ratio_vs_png_source=... load=...
    a4-g4.tif zlib_ms=... decode_ms=... zlib_vs_decoder=... zlib_share=... same_idat_bytes=...
    photo12.heic ratio_vs_decoder=... ratio_vs_png_source=... load=...
    a4.pdf ratio_vs_renderer=... ratio_vs_png_source=... load=...
our conversion's median over its decoder's, and over our conversion of the
same picture from the PNG.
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


def make_photo(input_dir):
    """photo12.heic and photo12.png (4000 x 3000) from a4.png, when missing or older."""
    a4 = os.path.join(input_dir, "a4.png")
    heic = os.path.join(input_dir, "photo12.heic")
    png = os.path.join(input_dir, "photo12.png")
    if all(os.path.exists(p) and os.path.getmtime(p) >= os.path.getmtime(a4) for p in (heic, png)):
        return heic, png
    for tool in ("pngtopam", "pamscale", "pnmtopng", "heif-enc"):
        if shutil.which(tool) is None:
            sys.exit("compare_sources: %s is missing (netpbm, libheif-examples; run scripts/setup)" % tool)
    subprocess.run("pngtopam '%s' | pamscale -width 4000 -height 3000 | pnmtopng > '%s'" % (a4, png),
                   shell=True, check=True, stderr=subprocess.DEVNULL)
    subprocess.run(["heif-enc", "-q", "85", png, "-o", heic], check=True, stdout=subprocess.DEVNULL)
    return heic, png


def make_pdf(input_dir):
    """a4.pdf from a4.png (one image, 300 dpi), when missing or older."""
    a4 = os.path.join(input_dir, "a4.png")
    pdf = os.path.join(input_dir, "a4.pdf")
    if os.path.exists(pdf) and os.path.getmtime(pdf) >= os.path.getmtime(a4):
        return pdf
    if shutil.which("img2pdf") is None:
        sys.exit("compare_sources: img2pdf is missing (run scripts/setup)")
    subprocess.run(["img2pdf", "--imgsize", "300dpi", a4, "-o", pdf], check=True)
    return pdf


def idat_bytes(path):
    """The data bytes of a PNG's IDAT chunks."""
    with open(path, "rb") as f:
        data = f.read()
    at, total = 8, 0
    while at + 8 <= len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"IDAT":
            total += length
        at += 12 + length
    return total


def run(args, compare):
    binary = compare.find_binary(args.build, "clarovex")
    floor = compare.find_binary(args.build, "floor_tiff_decode")
    heif_floor = compare.find_binary(args.build, "floor_heif_decode")
    pdf_floor = compare.find_binary(args.build, "floor_pdf_render")
    sub_floor = compare.find_binary(args.build, "floor_sub_deflate")
    if binary is None or floor is None or heif_floor is None or pdf_floor is None or sub_floor is None:
        sys.exit("compare_sources: no clarovex, floor_tiff_decode, floor_heif_decode,"
                 " floor_pdf_render or floor_sub_deflate in " +
                 args.build + " (run scripts/build)")
    input_dir = os.path.join(args.out, "inputs")
    compare.generate_inputs(input_dir)
    tif, png = make_sources(input_dir)
    heic, photo = make_photo(input_dir)
    pdf = make_pdf(input_dir)
    a4 = os.path.join(input_dir, "a4.png")
    env = dict(os.environ)
    load_start = os.getloadavg()[0]
    os.makedirs(args.out, exist_ok=True)
    work_root = tempfile.mkdtemp(prefix="sources-", dir=args.out)
    times, stages, failures = {}, {}, []
    written = None
    try:
        exe = compare.copy_program(binary, work_root)
        with open(os.path.join(work_root, "clarovex.INI"), "w") as f:
            f.write("[PARAMS]\nRGBLevel=200\nStamp=0\nOUT_FILE_EXT=PNG\n")
        local = {}
        for src in (tif, png, heic, photo, pdf, a4):
            local[src] = os.path.join(work_root, os.path.basename(src))
            shutil.copy2(src, local[src])
        contenders = [
            ("ours_tif", lambda: [exe, local[tif]], local[tif][:-4] + "_TR.PNG"),
            ("ours_png", lambda: [exe, local[png]], local[png][:-4] + "_TR.PNG"),
            ("decoder", lambda: [floor, local[tif], "--runs", "1"], None),
            ("sub_deflate", lambda: [sub_floor, local[png], "--runs", "1", "--split"], None),
            ("ours_heic", lambda: [exe, local[heic]], local[heic][:-5] + "_TR.PNG"),
            ("ours_photo_png", lambda: [exe, local[photo]], local[photo][:-4] + "_TR.PNG"),
            ("heif_decoder", lambda: [heif_floor, local[heic], "--runs", "1"], None),
            ("ours_pdf", lambda: [exe, local[pdf]], local[pdf][:-4] + "_TR.PNG"),
            ("ours_a4_png", lambda: [exe, local[a4]], local[a4][:-4] + "_TR.PNG"),
            ("pdf_renderer", lambda: [pdf_floor, local[pdf], "--runs", "1"], None),
        ]
        rounds = ["warm-up"] + list(range(1, args.runs + 1))
        for k, rnd in enumerate(rounds):
            print("round", rnd, flush=True)
            shift = k % len(contenders)
            for tag, cmd, output in contenders[shift:] + contenders[:shift]:
                if output and os.path.exists(output):
                    os.remove(output)
                wall, _, rc, out, err = compare.run_measured(cmd(), work_root, env)
                if rc != 0 or (output and not os.path.exists(output)):
                    failures.append("%s: exit %d %s" % (tag, rc, err.strip()))
                    continue
                if tag == "ours_tif":
                    written = idat_bytes(output)
                if rnd != "warm-up":
                    times.setdefault(tag, []).append(wall)
                    for key, value in compare.parse_pairs(out).items():
                        try:
                            stages.setdefault((tag, key), []).append(float(value))
                        except ValueError:
                            pass
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    load_end = os.getloadavg()[0]

    def median(tag, key=None):
        t = times.get(tag) if key is None else stages.get((tag, key))
        return statistics.median(t) if t else None

    print()
    for tag in ("ours_tif", "ours_png", "decoder", "sub_deflate", "ours_heic", "ours_photo_png",
                "heif_decoder", "ours_pdf", "ours_a4_png", "pdf_renderer"):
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
    # zlib alone deflating the page's Sub-filtered rows, the bytes our PNG
    # carries (the IDAT sizes are compared): one zlib stream, which no
    # thread can share, so no conversion writing these bytes takes less.
    zlib = median("sub_deflate", "zlib_ms")
    floor_bytes = median("sub_deflate", "idat_bytes")
    same = None if written is None or floor_bytes is None else floor_bytes == written
    print("a4-g4.tif zlib_ms=%s decode_ms=%s zlib_vs_decoder=%s zlib_share=%s same_idat_bytes=%s" % (
        "n/a" if zlib is None else "%.1f" % zlib,
        "n/a" if median("decoder", "decode_ms") is None else "%.1f" % median("decoder", "decode_ms"),
        ratio(zlib, median("decoder")), ratio(zlib, median("ours_tif")),
        "n/a" if same is None else ("yes" if same else "no")))
    print("photo12.heic ratio_vs_decoder=%s ratio_vs_png_source=%s load=%.1f-%.1f" % (
        ratio(median("ours_heic"), median("heif_decoder")),
        ratio(median("ours_heic"), median("ours_photo_png")), load_start, load_end))
    print("a4.pdf ratio_vs_renderer=%s ratio_vs_png_source=%s load=%.1f-%.1f" % (
        ratio(median("ours_pdf"), median("pdf_renderer")),
        ratio(median("ours_pdf"), median("ours_a4_png")), load_start, load_end))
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
