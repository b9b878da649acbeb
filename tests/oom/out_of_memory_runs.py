#!/usr/bin/env python3
"""Runs the test launcher with the failing allocator (launcher_out_of_memory)
once per allocation of a clean run, in two modes: every allocation from the
Nth on fails, and only the Nth fails. A clean run counts the allocations
first; then N goes from 1 to one past that count in each mode. Every run
must end either with exit code 0, its "Setup.exe" equal to the next-stage
program, which is then started (its log appears), or with exit code 1 and
the report of EOutOfMemory ("Speicher reicht nicht aus") and nothing
started. An abort, a crash or any other report fails the run.

The runs work in a temporary folder of the script's own, removed when it
ends. Natively each run is a process of its own with a fresh TMPDIR there.
Under wine (--wine WINE), where starting a process costs far more than a
run, the runs of each mode are made one after the other in one process, each
with its own TEMP there; a few runs as processes of their own (the report
then goes to standard error as UTF-16, and they stage into wine's TEMP)
check the ends of whole processes there.

usage: out_of_memory_runs.py [--wine WINE] LAUNCHER SETUP_PROGRAM
"""
import atexit
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from wine_checks import Checks, next_stage_log, remove_folder, staging_folder  # noqa: E402

STAGING_NAME = "Inst-Setup_Velmora9_Win64"
args = sys.argv[1:]
wine = None
if args[:1] == ["--wine"]:
    wine, args = args[1], args[2:]
launcher, setup_program = args
work = tempfile.mkdtemp(prefix="launcher_out_of_memory-")
atexit.register(lambda: remove_folder(work))
checks = Checks()
check = checks.check
setup_bytes = open(setup_program, "rb").read()
REPORT = re.compile("Anwendungsfehler\nException EOutOfMemory im Modul %s bei [0-9A-F]{8}\\.\n"
                    "Speicher reicht nicht aus\\.\n?" % re.escape(os.path.basename(launcher)))
env = dict(os.environ, WINEDEBUG="-all")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_process(*mode):
    """One run as a process in a fresh folder: exit code, report, allocations,
    shell calls."""
    if wine:
        remove_folder(staging)
    else:
        remove_folder(temp)
        os.makedirs(temp)
    result = subprocess.run(([wine] if wine else []) + [launcher, *mode], env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    report = result.stderr.decode("utf-16-le" if wine else "utf-8", errors="replace")
    lines = result.stdout.decode(errors="replace").replace("\r\n", "\n")
    out = dict(re.findall(r"^(allocations|shell): (\d+)$", lines, re.M))
    return result.returncode, report.replace("\r\n", "\n"), int(out.get("allocations", -1)), \
        int(out.get("shell", -1))


def judge(what, code, report, shell, staging):
    """Checks one run's end; returns "started", "report" or "broken"."""
    if code == 0:
        exe = os.path.join(staging, "Setup.exe")
        ok = (report in ("", "-") and shell == 1 and os.path.isfile(exe) and
              open(exe, "rb").read() == setup_bytes)
        ok = ok and "\nresult: 33 of 33 listed files present\n" in next_stage_log(staging)
        check(ok, f"{what}: exit code 0, but report {report!r}, shell {shell}, or no next stage")
        return "started" if ok else "broken"
    ok = code == 1 and REPORT.fullmatch(report) is not None and shell == 0
    ok = ok and not os.path.exists(os.path.join(staging, "SetupDemo.log"))
    check(ok, f"{what}: exit code {code}, shell {shell}, report {report!r}")
    return "report" if ok else "broken"


def batch(mode):
    """All runs of a mode in one process under wine: the clean run's count and
    {n: (code, report, shell)}, run 0 being the clean one."""
    base = os.path.join(work, mode)
    remove_folder(base)
    os.makedirs(base)
    result = subprocess.run([wine, launcher, mode, "all", windows_path(base)], env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=1800)
    lines = result.stdout.decode(errors="replace").replace("\r\n", "\n")
    runs = {}
    count = -1
    for n, code, shell, allocations, report in re.findall(
            r"^run (\d+): exit (-?\d+), shell (\d+), allocations (\d+), report (.*)$", lines, re.M):
        runs[int(n)] = (int(code), report.replace("\\n", "\n"), int(shell))
        if n == "0":
            count = int(allocations)
    check(result.returncode == 0 and count > 0 and len(runs) == count + 2,
          f"{mode}: the process ended with {result.returncode} after {len(runs)} runs")
    return base, count, runs


def folder(base, n):
    return os.path.join(base, "%06d" % n, STAGING_NAME)


start = time.monotonic()
if wine:  # a process of its own stages into wine's TEMP
    staging = staging_folder(wine, env)[1]
else:
    temp = os.path.join(work, "temp")
    env["TMPDIR"] = temp
    staging = os.path.join(temp, STAGING_NAME)

code, report, total, shell = run_process("count")
check(code == 0 and total > 0, f"clean run: exit code {code}, {total} allocations, {report!r}")
judge("clean run", code, report, shell, staging)
print(f"a clean run makes {total} allocations")

for mode in ("from", "only"):
    ends = {"started": 0, "report": 0, "broken": 0}
    if wine:
        base, count, runs = batch(mode)
        print(f"{mode}: the clean run in one process makes {count} allocations")
        for n, (code, report, shell) in sorted(runs.items()):
            ends[judge(f"{mode} {n}", code, report, shell, folder(base, n))] += 1
    else:
        for n in range(1, total + 2):
            code, report, _, shell = run_process(mode, str(n))
            ends[judge(f"{mode} {n}", code, report, shell, staging)] += 1
    print(f"{mode} N, N = 1 to {len(runs) - 1 if wine else total + 1}: {ends['report']} reports "
          f"of EOutOfMemory, {ends['started']} runs that started the next stage (the clean run "
          f"too under wine), {ends['broken']} broken")

if wine:
    # Whole processes under wine: the first allocation, one in the middle, the last.
    for n in sorted({1, total // 2, total}):
        code, report, _, shell = run_process("from", str(n))
        judge(f"process from {n}", code, report, shell, staging)
    remove_folder(staging)

print(f"done in {time.monotonic() - start:.1f} s")
checks.finish()
