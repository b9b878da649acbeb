#!/usr/bin/env python3
"""Runs the test launcher with the failing allocator (launcher_out_of_memory)
once per allocation of a clean run, in two modes: every allocation from the
Nth on fails, and only the Nth fails. A clean run counts the allocations
first; then N goes from 1 to one past that count in each mode. Every run
must end either with exit code 0, its "Setup.exe" equal to the next-stage
program, which is then started (its log appears), or with exit code 1 and
the report of EOutOfMemory ("Speicher reicht nicht aus") and nothing
started. An abort, a crash or any other report fails the run.

Natively each run gets a fresh TMPDIR under WORK. Under wine (--wine WINE)
the launcher stages into wine's TEMP, which is emptied before each run, and
writes its report to standard error as UTF-16.

usage: out_of_memory_runs.py [--wine WINE] LAUNCHER SETUP_PROGRAM WORK
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from wine_checks import Checks, next_stage_log, remove_folder, staging_folder  # noqa: E402

args = sys.argv[1:]
wine = None
if args[:1] == ["--wine"]:
    wine, args = args[1], args[2:]
launcher, setup_program, work = args
checks = Checks()
check = checks.check
setup_bytes = open(setup_program, "rb").read()
module = os.path.basename(launcher)
REPORT = re.compile("Anwendungsfehler\nException EOutOfMemory im Modul %s bei [0-9A-F]{8}\\.\n"
                    "Speicher reicht nicht aus\\.\n" % re.escape(module))

env = dict(os.environ, WINEDEBUG="-all")
if wine:
    _, staging = staging_folder(wine, env)
else:
    temp = os.path.join(work, "temp")
    env["TMPDIR"] = temp
    staging = os.path.join(temp, "Inst-Setup_Velmora9_Win64")


def fresh():
    if wine:
        remove_folder(staging)
    else:
        remove_folder(temp)
        os.makedirs(temp)


def run(*mode):
    """One run in a fresh folder: exit code, report, allocations, shell starts."""
    fresh()
    command = ([wine] if wine else []) + [launcher, *mode]
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=120)
    report = result.stderr.decode("utf-16-le" if wine else "utf-8", errors="replace")
    if wine:
        report = report.replace("\r\n", "\n")
    lines = result.stdout.decode(errors="replace").replace("\r\n", "\n")
    out = dict(re.findall(r"^(allocations|shell): (\d+)$", lines, re.M))
    return result.returncode, report, int(out.get("allocations", -1)), int(out.get("shell", -1))


def judge(what, code, report, shell):
    """Checks one run's end; returns "started", "report" or "broken"."""
    if code == 0:
        exe = os.path.join(staging, "Setup.exe")
        ok = (report == "" and shell == 1 and os.path.isfile(exe) and
              open(exe, "rb").read() == setup_bytes)
        ok = ok and "\nresult: 33 of 33 listed files present\n" in next_stage_log(staging)
        check(ok, f"{what}: exit code 0, but report {report!r}, shell {shell}, or no next stage")
        return "started" if ok else "broken"
    ok = code == 1 and REPORT.fullmatch(report) is not None and shell == 0
    ok = ok and not os.path.exists(os.path.join(staging, "SetupDemo.log"))
    check(ok, f"{what}: exit code {code}, shell {shell}, report {report!r}")
    return "report" if ok else "broken"


start = time.monotonic()
code, report, total, shell = run("count")
check(code == 0 and total > 0, f"clean run: exit code {code}, {total} allocations, {report!r}")
judge("clean run", code, report, shell)
print(f"a clean run makes {total} allocations")

for mode in ("from", "only"):
    ends = {"started": 0, "report": 0, "broken": 0}
    for n in range(1, total + 2):
        code, report, _, shell = run(mode, str(n))
        ends[judge(f"{mode} {n}", code, report, shell)] += 1
    print(f"{mode} N, N = 1 to {total + 1}: {ends['report']} reports of EOutOfMemory, "
          f"{ends['started']} runs that started the next stage, {ends['broken']} broken")

fresh()
if not wine:
    shutil.rmtree(temp, ignore_errors=True)
print(f"{2 * (total + 1) + 1} runs in {time.monotonic() - start:.1f} s")
checks.finish()
