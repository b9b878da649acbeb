#!/usr/bin/env python3
"""The full-size launcher against a plain copy of the same bytes.

Builds (or takes, with --no-build) the native launcher around the payload of
the manifest table's sizes (payload/make_full_payload.py into
build/full-payload, preset native-full), then, in alternating order over
several runs, times two whole processes writing into a fresh folder:

  launcher  the launcher with TMPDIR on that folder: it stages the 33 files,
            expands "Setup.ex_" into "Setup.exe", checks it and starts it;
  cp        cp of the same 33 files and the expanded "Setup.exe".

It prints the median of the per-run ratios launcher / cp, and the
launcher's peak resident memory (from the kernel's accounting of the child,
wait4) against the size of the payload it carries. The next stage that the
launcher starts runs on after it; the benchmark waits for it to finish
between runs, outside the timing.

With --check-payload it times instead the launcher built with "check_payload":
true around the same payload (the default description with the key, the
staged files of native-full taken as they are, into build/native-full-check)
against the one without, in pairs, in alternating order: each into a fresh
folder, and each again over the folder of its own run before (every row
found already staged: compared, and checked). It prints the median ratio
with / without of the pairs of each kind.

usage: bench/full_size_bench.py [--runs N] [--no-build] [--check-payload]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "native-full")
LAUNCHER = os.path.join(BUILD, "launcher", "Setup_Velmora9_Win64")
RC = os.path.join(BUILD, "payload", "launcher.rc")
WORK = os.path.join(ROOT, "build", "full-size-bench")
CHECK_BUILD = os.path.join(ROOT, "build", "native-full-check")
CHECKED_LAUNCHER = os.path.join(CHECK_BUILD, "launcher", "Setup_Velmora9_Win64")
STAGING = "Inst-Setup_Velmora9_Win64"
TARGET_RATIO = 1.3
TARGET_EXTRA_MEMORY = 4 << 20
TARGET_CHECK_RATIO = 1.10


def build():
    payload = os.path.join(ROOT, "build", "full-payload")
    if not os.path.isdir(payload):
        subprocess.run([sys.executable, "-B", os.path.join(ROOT, "payload", "make_full_payload.py"),
                        payload], check=True)
    subprocess.run(["cmake", "--preset", "native-full"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "native-full"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def build_checked():
    """The launcher with "check_payload" around the files that native-full
    staged (its containers already made, so nothing is compressed again)."""
    payload = os.path.join(WORK, "checked-payload")
    shutil.rmtree(payload, ignore_errors=True)
    os.makedirs(payload)
    with open(os.path.join(ROOT, "payload", "launcher.json"), encoding="utf-8") as f:
        description = json.load(f)
    description["check_payload"] = True
    checked = os.path.join(WORK, "launcher-check-payload.json")
    with open(checked, "w", encoding="utf-8") as f:
        json.dump(description, f, indent=1)
    for path in re.findall(r'^TEST\d+ FILE "(.*)"$', open(RC).read(), re.M):
        os.symlink(path, os.path.join(payload, os.path.basename(path)))
    subprocess.run(["cmake", "-S", ROOT, "-B", CHECK_BUILD, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DLAUNCHER_TESTS=OFF", "-DLAUNCHER_BENCH=OFF",
                    f"-DLAUNCHER_DESCRIPTION={checked}", f"-DPAYLOAD_DIR={payload}",
                    f"-DLAUNCHER_HOST_LZHPACK={os.path.join(BUILD, 'tools', 'lzhpack')}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", CHECK_BUILD, "--target", "Setup_Velmora9_Win64"],
                   check=True, stdout=subprocess.DEVNULL)


def timed(argv, env=None):
    """Runs argv to its end: wall seconds and the child's peak resident KiB."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{argv[0]} ended with {process.returncode}")
    return elapsed, usage.ru_maxrss


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def wait_for_next_stage(staging):
    log = os.path.join(staging, "SetupDemo.log")
    for _ in range(400):
        if os.path.exists(log) and "\nresult: " in open(log, errors="replace").read():
            return
        time.sleep(0.05)
    sys.exit("the next stage did not finish")


def run_launcher(launcher=LAUNCHER, name="launcher", again=False):
    """Runs launcher with TMPDIR on WORK/name: a fresh folder, or the one
    its run before left (again)."""
    temp = os.path.join(WORK, name) if again else fresh(name)
    log = os.path.join(temp, STAGING, "SetupDemo.log")
    if again and os.path.exists(log):
        os.remove(log)
    result = timed([launcher], env=dict(os.environ, TMPDIR=temp))
    wait_for_next_stage(os.path.join(temp, STAGING))
    return result


def compare_check(runs):
    """The launcher with the payload check against the one without, in
    pairs, fresh and again."""
    sides = {"without": LAUNCHER, "with": CHECKED_LAUNCHER}
    for name, launcher in sides.items():
        run_launcher(launcher, name)  # the page cache, and a folder for the first run again
    print(f"runs: {runs} pairs of each kind, alternating")
    for again in (False, True):
        ratios, times = [], {name: [] for name in sides}
        for run in range(runs):
            order = list(sides) if run % 2 == 0 else list(reversed(sides))
            pair = {}
            for name in order:
                pair[name], _ = run_launcher(sides[name], name, again)
                times[name].append(pair[name])
            ratios.append(pair["with"] / pair["without"])
        ratio = statistics.median(ratios)
        kind = "again over its own folder" if again else "into a fresh folder"
        print(f"{kind}: without the check median {statistics.median(times['without']) * 1000:.1f} "
              f"ms, with it {statistics.median(times['with']) * 1000:.1f} ms")
        print(f"  with / without: median ratio {ratio:.3f} (min {min(ratios):.3f}, max "
              f"{max(ratios):.3f})  target <= {TARGET_CHECK_RATIO}  "
              f"{'met' if ratio <= TARGET_CHECK_RATIO else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--check-payload", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build()
        if args.check_payload:
            build_checked()
    if args.check_payload:
        compare_check(args.runs)
        return

    files = re.findall(r'^TEST\d+ FILE "(.*)"$', open(RC).read(), re.M)
    payload_bytes = sum(os.path.getsize(f) for f in files)
    # One run first: its "Setup.exe" is the 34th file that cp copies, and
    # both sides then read from the page cache.
    run_launcher()
    setup_exe = os.path.join(WORK, "setup-exe", "Setup.exe")
    os.makedirs(os.path.dirname(setup_exe), exist_ok=True)
    shutil.copyfile(os.path.join(WORK, "launcher", STAGING, "Setup.exe"), setup_exe)
    sources = files + [setup_exe]

    ratios, launcher_times, cp_times, peaks = [], [], [], []
    for run in range(args.runs):
        order = ["launcher", "cp"] if run % 2 == 0 else ["cp", "launcher"]
        times = {}
        for side in order:
            if side == "launcher":
                times[side], peak = run_launcher()
                peaks.append(peak)
            else:
                times[side], _ = timed(["cp", *sources, fresh("cp")])
        ratios.append(times["launcher"] / times["cp"])
        launcher_times.append(times["launcher"])
        cp_times.append(times["cp"])

    peak = max(peaks) * 1024
    ratio = statistics.median(ratios)
    print(f"payload: 33 files, {payload_bytes} bytes, plus Setup.exe of "
          f"{os.path.getsize(setup_exe)} bytes")
    print(f"runs: {args.runs}, alternating")
    print(f"launcher: median {statistics.median(launcher_times) * 1000:.1f} ms, "
          f"cp: median {statistics.median(cp_times) * 1000:.1f} ms")
    print(f"launcher / cp: median ratio {ratio:.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})"
          f"  target <= {TARGET_RATIO}  {'met' if ratio <= TARGET_RATIO else 'MISSED'}")
    print(f"launcher peak resident memory: {peak / 2**20:.2f} MiB for a payload of "
          f"{payload_bytes / 2**20:.2f} MiB (+{(peak - payload_bytes) / 2**20:.2f} MiB)"
          f"  target <= payload + 4 MiB  "
          f"{'met' if peak <= payload_bytes + TARGET_EXTRA_MEMORY else 'MISSED'}")


if __name__ == "__main__":
    main()
