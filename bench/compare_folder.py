#!/usr/bin/python3
"""Times a folder of scans: our command line against the peers, in one run.

    bench/compare --folder [--runs N] [--build DIR] [--out DIR] [--jobs N]
    bench/compare_folder.py [the same options]

Makes 64 A4 scans with scripts/make_scan.py (a mix of JPEG, BMP and PNG; eight
pages, each in the three formats, linked under 64 names) under bench/out/folder/,
then runs in every round, in an order that rotates:

    clarovex_folder    clarovex -j JOBS -q -o OUT DIR
    mogrify            mogrify -path OUT -format png <the ImageMagick one-liner's options> DIR/*
    xargs_im_rules     xargs -P JOBS running the ImageMagick rules command, one file each
    xargs_clarovex     xargs -P JOBS running our one-file mode (clarovex FILE), one file each
    one_file_sum       our one-file mode on each file in turn (the sum of the 64 times)

JOBS is the number of cores unless --jobs says. The last line is
    folder ratio_vs_fastest_peer=... scaling=... ratio_vs_xargs_clarovex=... peak_rss_mb=... bound_mb=...
where the ratio divides our folder run's median by the faster peer's (mogrify or
xargs with the rules command), scaling is (one_file_sum / JOBS) / our folder
run, and bound_mb is JOBS x the largest one-file peak + 20 MB, the target for
peak_rss_mb (the folder run's peak resident memory).
"""

import argparse
import filecmp
import hashlib
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import types

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(ROOT, "scripts", "make_scan.py")
FILES = 64
PAGES = 8
FORMATS = ("jpg", "bmp", "png")

# The timing, the peers' commands and the finders of bench/compare.
def _load_compare():
    path = os.path.join(HERE, "compare")
    module = types.ModuleType("compare")
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


compare = _load_compare()


def generate(folder):
    """The 64 sources in folder/in, made again only when the generator changes."""
    with open(GENERATOR, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    stamp = os.path.join(folder, "generator.sha256")
    sources = os.path.join(folder, "in")
    names = ["scan%02d.%s" % (i, FORMATS[i % 3]) for i in range(FILES)]
    if os.path.exists(stamp) and open(stamp).read().strip() == digest and all(
            os.path.exists(os.path.join(sources, n)) for n in names):
        return sources, names
    py = compare.python_with_pillow()
    if py is None:
        sys.exit("compare_folder: no python3 with Pillow and numpy to make the scans (run scripts/setup)")
    pages = os.path.join(folder, "pages")
    shutil.rmtree(sources, ignore_errors=True)
    os.makedirs(pages, exist_ok=True)
    os.makedirs(sources)
    print("making %d pages in %s" % (PAGES, pages), flush=True)
    jobs = [subprocess.Popen([py, GENERATOR, "--seed", str(1000 + p)] +
                             [os.path.join(pages, "page%d.%s" % (p, f)) for f in FORMATS])
            for p in range(PAGES)]
    if any(j.wait() != 0 for j in jobs):
        sys.exit("compare_folder: the scan generator failed")
    for i, name in enumerate(names):
        os.link(os.path.join(pages, "page%d.%s" % (i % PAGES, FORMATS[i % 3])), os.path.join(sources, name))
    with open(stamp, "w") as f:
        f.write(digest + "\n")
    return sources, names


def xargs(jobs, command, files, listing):
    """xargs -P running `sh -c command sh FILE` for every file, the names read from a list."""
    with open(listing, "w") as f:
        f.write("".join(name + "\0" for name in files))
    return ["xargs", "-0", "-a", listing, "-P", str(jobs), "-n", "1", "sh", "-c", command, "sh"]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=3, help="measured rounds (default 3)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default build/)")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="where inputs and outputs go (default bench/out/)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count(), help="parallel jobs (default: the cores)")
    ap.add_argument("--no-warmup", action="store_true")
    args = ap.parse_args(argv)
    binary = compare.find_binary(os.path.abspath(args.build), "clarovex")
    if binary is None:
        sys.exit("compare_folder: no clarovex in %s (run scripts/build)" % args.build)
    im = compare.imagemagick()
    mogrify = shutil.which("mogrify")
    folder = os.path.join(args.out, "folder")
    os.makedirs(folder, exist_ok=True)
    sources, names = generate(folder)
    files = [os.path.join(sources, n) for n in names]
    jobs = max(1, args.jobs)

    work = tempfile.mkdtemp(prefix="run-", dir=folder)
    try:
        # Our binary in a folder of its own: no settings file beside it, and
        # none of the machine's or the user's.
        os.makedirs(os.path.join(work, "bin"))
        exe = compare.copy_program(binary, os.path.join(work, "bin"))
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "cfg"),
                   XDG_CONFIG_DIRS=os.path.join(work, "sys"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # The one-file mode writes beside its source: it gets linked copies.
        beside = os.path.join(work, "beside")
        os.makedirs(beside)
        beside_files = []
        for f in files:
            os.link(f, os.path.join(beside, os.path.basename(f)))
            beside_files.append(os.path.join(beside, os.path.basename(f)))
        outs = {name: os.path.join(work, name) for name in
                ("clarovex_folder", "mogrify", "xargs_im_rules")}

        rules_cmd = " ".join([shlex.quote(im or "convert"), '"$1"'] + [shlex.quote(a) for a in compare.IM_RULES] +
                             ["-transparent", "white", '"PNG24:%s/$(basename "$1").png"' % outs["xargs_im_rules"]])
        contenders = [
            ("clarovex_folder", [exe, "-j", str(jobs), "-q", "-o", outs["clarovex_folder"], sources]),
            ("mogrify", [mogrify, "-path", outs["mogrify"], "-format", "png"] + compare.IM_ONELINER + files
             if mogrify else None),
            ("xargs_im_rules", xargs(jobs, rules_cmd, files, os.path.join(work, "rules.list")) if im else None),
            ("xargs_clarovex", xargs(jobs, shlex.quote(exe) + ' "$1"', beside_files, os.path.join(work, "ours.list"))),
        ]
        times = {name: [] for name, _ in contenders}
        peaks = {name: [] for name, _ in contenders}
        one_file_sums, one_file_peaks = [], []
        rounds = ([] if args.no_warmup else ["warm-up"]) + list(range(1, max(1, args.runs) + 1))
        load_before = os.getloadavg()
        for k, rnd in enumerate(rounds):
            print("round", rnd, flush=True)
            order = contenders[k % len(contenders):] + contenders[:k % len(contenders)]
            for name, cmd in order:
                if cmd is None:
                    continue
                clear_outputs(outs.get(name), beside)
                wall, rss, rc, _, err = compare.run_measured(cmd, env=env)
                if rc != 0:
                    sys.exit("compare_folder: %s failed (exit %d): %s" % (name, rc, err.strip()[-400:]))
                if rnd != "warm-up":
                    times[name].append(wall)
                    peaks[name].append(rss)
            clear_outputs(None, beside)
            total, peak = 0.0, 0.0
            for f in beside_files:
                wall, rss, rc, _, err = compare.run_measured([exe, f], env=env)
                if rc != 0:
                    sys.exit("compare_folder: one-file mode failed on %s: %s" % (f, err.strip()))
                total += wall
                peak = max(peak, rss)
            same_as_one_file(outs["clarovex_folder"], beside, names)
            if rnd != "warm-up":
                one_file_sums.append(total)
                one_file_peaks.append(peak)
        report(times, peaks, one_file_sums, one_file_peaks, jobs, load_before, os.getloadavg(), args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def clear_outputs(out, beside):
    """An empty output folder for the next contender; the one-file mode's outputs gone."""
    if out:
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
    for f in os.listdir(beside):
        if "_TR." in f:
            os.remove(os.path.join(beside, f))


def same_as_one_file(out, beside, names):
    """Our folder run wrote, for every source, the one-file mode's bytes."""
    for n in names:
        output = os.path.splitext(n)[0] + "_TR.PNG"
        a, b = os.path.join(out, output), os.path.join(beside, output)
        if not os.path.exists(a) or not filecmp.cmp(a, b, shallow=False):
            sys.exit("compare_folder: %s of the folder run differs from the one-file mode's" % output)


def report(times, peaks, one_file_sums, one_file_peaks, jobs, load_before, load_after, runs):
    med = {n: statistics.median(t) for n, t in times.items() if t}
    print()
    print("Medians of %d rounds, wall time of the whole run in ms (peak RSS in MB); %d jobs." % (runs, jobs))
    for name in times:
        if name in med:
            print("  %-18s %8.0f (%.0f)" % (name, med[name], max(peaks[name])))
        else:
            print("  %-18s      n/a" % name)
    one_sum = statistics.median(one_file_sums)
    one_peak = max(one_file_peaks)
    print("  %-18s %8.0f (largest one-file peak %.0f)" % ("one_file_sum", one_sum, one_peak))
    print("  load average %.1f before, %.1f after" % (load_before[0], load_after[0]))
    ours = med["clarovex_folder"]
    peers = [med[n] for n in ("mogrify", "xargs_im_rules") if n in med]
    bound = jobs * one_peak + 20
    print()
    print("folder ratio_vs_fastest_peer=%s scaling=%.2f ratio_vs_xargs_clarovex=%.2f peak_rss_mb=%.1f bound_mb=%.0f" % (
        "%.2f" % (ours / min(peers)) if peers else "n/a", (one_sum / jobs) / ours,
        ours / med["xargs_clarovex"], max(peaks["clarovex_folder"]), bound))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
