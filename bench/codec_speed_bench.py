#!/usr/bin/env python3
"""lzhpack of this tree against lzhpack of an earlier revision, paired.

Times the two programs as whole processes in turn (this tree's, then the
earlier one's, run after run) on the same inputs and prints, for each
figure, the per-pair ratio earlier / this tree (how many times as fast this
tree is) as min / median / max, in processor time (user + system, the
kernel's accounting of the child) and in wall time. The containers are
written to standard output, which goes to /dev/null: a container written to
a file is synced to disk at the end, a wait that is the disk's and not the
codec's. Also prints the container sizes of both and whether they are the
same bytes.

Inputs (in build/codec-bench):
  B  the first 25,000,000 bytes of a large shared library (libLLVM-*.so*
     under /usr/lib; the largest .so file there when there is none)
  T  the license texts under /usr/share/common-licenses, concatenated in
     name order
  R  556,008 random bytes (a fixed seed: the same bytes on every run)

Figures (the targets are this tree's own goals):
  compress B           default mode, >= 1.3 times as fast, container no larger
  compress --best B    >= 1.5 times as fast, container at most 0.1 % larger
  compress --best T    container no larger (time shown too)
  expand R             >= 1.2 times as fast (nearly all literals)
  expand B             no slower

The earlier revision (default 26c646c) is built once, from `git archive` of
this repository, in build/codec-bench/base-REV (preset native, lzhpack only);
--baseline names a built lzhpack instead. This tree's lzhpack is
build/native/tools/lzhpack (built first unless --no-build).

usage: bench/codec_speed_bench.py [--runs N] [--rev REV] [--baseline LZHPACK]
                                  [--no-build] [--only NAME...]
"""
import argparse
import glob
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "codec-bench")
THIS = os.path.join(ROOT, "build", "native", "tools", "lzhpack")
PROGRAM_SIZE = 25_000_000
RANDOM_SIZE = 556_008


def run_checked(argv, **kwargs):
    subprocess.run(argv, check=True, **kwargs)


def build_this():
    run_checked(["cmake", "--preset", "native"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", "--preset", "native", "--target", "lzhpack"], cwd=ROOT,
                stdout=subprocess.DEVNULL)


def build_baseline(rev):
    src = os.path.join(WORK, "base-" + rev)
    binary = os.path.join(src, "build", "native", "tools", "lzhpack")
    if os.path.exists(binary):
        return binary
    os.makedirs(src, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", rev], check=True,
                             stdout=subprocess.PIPE).stdout
    run_checked(["tar", "-x", "-C", src], input=archive)
    run_checked(["cmake", "--preset", "native"], cwd=src, stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", "--preset", "native", "--target", "lzhpack"], cwd=src,
                stdout=subprocess.DEVNULL)
    return binary


def program_source():
    # /usr/lib and the folders right under it (a deeper walk meets link loops).
    def under_lib(pattern):
        return sorted(glob.glob("/usr/lib/" + pattern) + glob.glob("/usr/lib/*/" + pattern))
    found = [f for f in under_lib("libLLVM-*.so*") if os.path.getsize(f) >= PROGRAM_SIZE]
    if found:
        return found[0]
    objects = [f for f in under_lib("*.so*") if os.path.isfile(f)]
    return max(objects, key=os.path.getsize)


def make_inputs():
    os.makedirs(WORK, exist_ok=True)
    inputs = {}
    source = program_source()
    with open(source, "rb") as f:
        data = f.read(PROGRAM_SIZE)
    inputs["B"] = (data, "the first %d bytes of %s" % (len(data), source))
    texts = b""
    folder = "/usr/share/common-licenses"
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                texts += f.read()
    inputs["T"] = (texts, "%d bytes of license texts from %s" % (len(texts), folder))
    inputs["R"] = (random.Random(25).randbytes(RANDOM_SIZE), "%d random bytes" % RANDOM_SIZE)
    paths = {}
    for key, (data, _) in inputs.items():
        paths[key] = os.path.join(WORK, key + ".in")
        with open(paths[key], "wb") as f:
            f.write(data)
    return inputs, paths


def timed(argv):
    """Runs argv with its output to /dev/null; returns (cpu s, wall s)."""
    with open(os.devnull, "wb") as sink:
        start = time.monotonic()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=sink)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    if status != 0:
        sys.exit("failed: %s (status %d)" % (" ".join(argv), status))
    return usage.ru_utime + usage.ru_stime, wall


def spread(values):
    return "%.3f / %.3f / %.3f" % (min(values), statistics.median(values), max(values))


def compare(name, this_argv, base_argv, runs, goal):
    timed(this_argv)  # warm-up, not counted
    timed(base_argv)
    cpu, wall = [], []
    for _ in range(runs):
        a = timed(this_argv)
        b = timed(base_argv)
        cpu.append(b[0] / a[0])
        wall.append(b[1] / a[1])
    verdict = ""
    if goal is not None:
        verdict = "  goal >= %.2f: %s" % (goal, "met" if statistics.median(cpu) >= goal else "MISSED")
    print("%-22s times as fast, cpu %s  wall %s  (min / median / max of %d pairs)%s"
          % (name, spread(cpu), spread(wall), runs, verdict))
    sys.stdout.flush()


def container(lzhpack, argv_tail, path):
    with open(path, "wb") as out:
        run_checked([lzhpack] + argv_tail, stdout=out)
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rev", default="26c646c")
    parser.add_argument("--baseline")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--only", nargs="*", default=None,
                        help="figures to time: lazyB bestB bestT expandR expandB")
    args = parser.parse_args()

    if not args.no_build:
        build_this()
    base = args.baseline or build_baseline(args.rev)
    inputs, paths = make_inputs()
    for key, (_, what) in inputs.items():
        print("%s: %s" % (key, what))
    print("this tree: %s\nbaseline (%s): %s" % (THIS, args.baseline and "given" or args.rev, base))

    # Containers and their sizes; the ones expanded are this tree's.
    size_goals = {("lazy", "B"): 1.0, ("best", "B"): 1.001, ("best", "T"): 1.0, ("lazy", "T"): None,
                  ("lazy", "R"): None}
    packed = {}
    for (mode, key), goal in size_goals.items():
        flags = ["compress"] + (["--best"] if mode == "best" else [])
        mine = container(THIS, flags + [paths[key], "-"], os.path.join(WORK, "%s.%s.this" % (key, mode)))
        theirs = container(base, flags + [paths[key], "-"], os.path.join(WORK, "%s.%s.base" % (key, mode)))
        packed[(mode, key)] = os.path.join(WORK, "%s.%s.this" % (key, mode))
        verdict = ""
        if goal is not None:
            verdict = "  goal <= %.3f: %s" % (goal, "met" if len(mine) <= goal * len(theirs) else "MISSED")
        print("container %-5s %s: %9d bytes, baseline %9d (%.5f)%s%s"
              % (mode, key, len(mine), len(theirs), len(mine) / len(theirs),
                 "  same bytes" if mine == theirs else "  DIFFERENT bytes", verdict))
    sys.stdout.flush()

    figures = [
        ("lazyB", "compress B", ["compress", paths["B"], "-"], 1.3),
        ("bestB", "compress --best B", ["compress", "--best", paths["B"], "-"], 1.5),
        ("bestT", "compress --best T", ["compress", "--best", paths["T"], "-"], None),
        ("expandR", "expand R", ["expand", packed[("lazy", "R")], "-"], 1.2),
        ("expandB", "expand B", ["expand", packed[("lazy", "B")], "-"], 1.0),
    ]
    for key, name, tail, goal in figures:
        if args.only is not None and key not in args.only:
            continue
        runs = max(3, args.runs // 2) if key == "bestB" else args.runs
        compare(name, [THIS] + tail, [base] + tail, runs, goal)


if __name__ == "__main__":
    main()
