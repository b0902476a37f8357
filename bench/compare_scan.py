#!/usr/bin/python3
"""Times a scan converted by our program against the same scan alone, in one run.

    bench/compare_scan.py [--runs N] [--build DIR] [--out DIR] [--resolution N]
    bench/compare --scan [...]                         (the same)

SANE's test backend, enabled alone in a configuration folder of its own,
scans its colour pattern (the backend's default area, 80 x 100 mm) at the
resolution (default 300 dpi: 945 x 1181 pixels). Each round, after one
warm-up round, runs in alternating order SANE's own front end writing the
scan to /dev/null (scanimage: the scan alone) and our program scanning and
converting it to a PNG (clarovex --scan), and our program converting the
same scan from the Netpbm file scanimage wrote (the conversion alone, from a
file). It reports median wall times and
    scan-<N>dpi ratio_vs_scan_alone=... ratio_vs_file_conversion=...
our scan and conversion's median over the scan alone's, and over the
conversion of the same picture from a file.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def timed(cmd, env, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(cmd, env=env, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=9, help="measured rounds (default 9)")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (default build/)")
    ap.add_argument("--out", default=os.path.join(HERE, "out"), help="where the outputs go (default bench/out/)")
    ap.add_argument("--resolution", type=int, default=300)
    args = ap.parse_args(argv)
    ours = os.path.join(args.build, "clarovex")
    if not os.path.exists(ours) or shutil.which("scanimage") is None:
        print("needs build/clarovex and scanimage (sane-utils)")
        return 1
    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.out) as work:
        conf = os.path.join(work, "sane")
        os.makedirs(conf)
        with open(os.path.join(conf, "dll.conf"), "w") as f:
            f.write("test\n")
        with open(os.path.join(conf, "test.conf"), "w") as f:
            f.write('test-picture "Color pattern"\n')
        env = dict(os.environ, SANE_CONFIG_DIR=conf)
        res = str(args.resolution)
        picture = os.path.join(work, "picture.pnm")
        with open(picture, "wb") as f:
            subprocess.run(["scanimage", "-d", "test:0", "--mode", "Color", "--resolution", res,
                            "--format=pnm"], env=env, stdout=f, stderr=subprocess.DEVNULL, check=True)
        contenders = {
            "scan alone (scanimage)": ["scanimage", "-d", "test:0", "--mode", "Color",
                                       "--resolution", res, "--format=pnm"],
            "scan + conversion (ours)": [ours, "--scan", "test:0", "--mode", "color",
                                         "--resolution", res, "-q", "-o", os.path.join(work, "scans")],
            "file conversion (ours)": [ours, "-q", "-o", os.path.join(work, "files"), picture],
        }
        times = {name: [] for name in contenders}
        names = list(contenders)
        for round_ in range(args.runs + 1):
            order = names[round_ % len(names):] + names[:round_ % len(names)]
            for name in order:
                t = timed(contenders[name], env)
                if round_ > 0:
                    times[name].append(t)
        for name in names:
            print(f"{name:28s} {statistics.median(times[name]) * 1000:8.1f} ms")
        median = {name: statistics.median(times[name]) for name in names}
        print(f"scan-{res}dpi ratio_vs_scan_alone={median[names[1]] / median[names[0]]:.2f} "
              f"ratio_vs_file_conversion={median[names[1]] / median[names[2]]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
