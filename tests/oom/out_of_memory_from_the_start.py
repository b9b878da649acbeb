#!/usr/bin/env python3
"""Runs the native launcher as it is built, with a failing allocator
preloaded (preload_failing_malloc): every allocation of the whole process is
counted from the first one, before main and in the shared C++ run time too.
A clean run counts them; then the launcher runs once for every N up to one
past that count, in two modes: every allocation from the Nth on fails, and
only the Nth fails. Each run must end with exit code 0 and the next stage
started, or with exit code 1 and the report of EOutOfMemory and nothing
started; never with an abort. Only when memory is gone from before main on
(the first few N of the first mode) may it end with exit code 1 and no
report, as nothing can be made or shown then, and with nothing written.

With --english the launcher is one built with "languages" (["en", "de"]),
run with LANG=en_US.UTF-8: the report is the English one ("Out of memory.").

usage: out_of_memory_from_the_start.py [--english] LAUNCHER PRELOAD SETUP_PROGRAM WORK
"""
import os
import re
import shutil
import subprocess
import sys
import time

args = sys.argv[1:]
english = args[:1] == ["--english"]
if english:
    args = args[1:]
launcher, preload, setup_program, work = map(os.path.abspath, args[:4])
STAGING = "Inst-Setup_Velmora9_Win64"
temp = os.path.join(work, "temp")
staging = os.path.join(temp, STAGING)
setup_bytes = open(setup_program, "rb").read()
REPORT = re.compile("Anwendungsfehler\nException EOutOfMemory im Modul %s bei [0-9A-F]{8}\\.\n"
                    "Speicher reicht nicht aus\\.\n" % re.escape(os.path.basename(launcher)))
if english:
    REPORT = re.compile("Application Error\nException EOutOfMemory in module %s at [0-9A-F]{8}\\.\n"
                        "Out of memory\\.\n" % re.escape(os.path.basename(launcher)))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what.replace("\n", " | "), flush=True)


def run(**fail):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(temp)
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env = dict(env, TMPDIR=temp, LD_PRELOAD=preload, **({"LANG": "en_US.UTF-8"} if english else {}),
               **{"FAIL_MALLOC_" + k.upper(): str(v) for k, v in fail.items()})
    result = subprocess.run([launcher], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=60)
    return result.returncode, result.stderr.decode(errors="replace")


def next_stage_log():
    path = os.path.join(staging, "SetupDemo.log")
    for _ in range(100):
        if os.path.exists(path):
            log = open(path, errors="replace").read()
            if "\nresult: " in log:
                return log
        time.sleep(0.02)
    return ""


def judge(what, code, error):
    """"started", "report" or "silent" (or a failed check)."""
    if code == 0:
        exe = os.path.join(staging, "Setup.exe")
        ok = error == "" and os.path.isfile(exe) and open(exe, "rb").read() == setup_bytes
        ok = ok and "\nresult: 33 of 33 listed files present\n" in next_stage_log()
        check(ok, f"{what}: exit code 0, but {error!r} or no next stage")
        return "started"
    if code == 1 and error == "":
        check(os.listdir(temp) == [], f"{what}: ended without a report after writing")
        return "silent"
    check(code == 1 and REPORT.fullmatch(error) is not None, f"{what}: exit code {code}, {error!r}")
    check(not os.path.exists(os.path.join(staging, "SetupDemo.log")), f"{what}: a next stage ran")
    return "report"


code, error = run(count=os.path.join(work, "..", "allocations"))
check(code == 0, f"clean run: exit code {code}, {error!r}")
judge("clean run", code, error)
total = int(open(os.path.join(work, "..", "allocations")).read())
print(f"a clean run makes {total} allocations, from the process's start on")

for mode in ("from", "only"):
    ends = {"started": 0, "report": 0, "silent": 0}
    silent_after_report = False
    for n in range(1, total + 2):
        end = judge(f"{mode} {n}", *run(**{mode: n}))
        silent_after_report |= end == "silent" and ends["report"] + ends["started"] > 0
        ends[end] += 1
    check(not silent_after_report, f"{mode}: an end without a report after memory was there")
    check(mode == "from" or ends["silent"] == 0, f"{mode}: {ends['silent']} ends without a report")
    print(f"{mode} N, N = 1 to {total + 1}: {ends['report']} reports of EOutOfMemory, "
          f"{ends['started']} runs that started the next stage, {ends['silent']} ends with exit "
          f"code 1 and no report (memory gone before main)")
shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
