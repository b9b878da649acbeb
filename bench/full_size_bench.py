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

usage: bench/full_size_bench.py [--runs N] [--no-build]
"""
import argparse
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
STAGING = "Inst-Setup_Velmora9_Win64"
TARGET_RATIO = 1.3
TARGET_EXTRA_MEMORY = 4 << 20


def build():
    payload = os.path.join(ROOT, "build", "full-payload")
    if not os.path.isdir(payload):
        subprocess.run([sys.executable, "-B", os.path.join(ROOT, "payload", "make_full_payload.py"),
                        payload], check=True)
    subprocess.run(["cmake", "--preset", "native-full"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "native-full"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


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


def run_launcher():
    temp = fresh("launcher")
    result = timed([LAUNCHER], env=dict(os.environ, TMPDIR=temp))
    wait_for_next_stage(os.path.join(temp, STAGING))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        build()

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
