#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 end to end: it must stage the 33
payload files byte for byte into <TEMP>\\Inst-Setup_Velmora9_Win64, expand
"Setup.exe" equal to the next-stage program that the build put into
"Setup.ex_" (the demo program, at full size extended), open it there (its
log shows every listed file present) and end with exit code 0.

A second run finds the first run's folder. The launcher runs elevated (as
wine runs every program), and wine keeps no security descriptors: the folder
is never provably the administrators' own, so it is moved aside as it is
(here with a read-only "Setup.exe" in it) and the run goes on in a folder
made anew, again with exit code 0.

usage: launcher_under_wine.py WINE LAUNCHER SETUP_PROGRAM RESOURCE_SCRIPT
"""
import os
import re
import stat
import subprocess
import sys
import time

from wine_checks import (STAGING_NAME, Checks, moved_aside, next_stage_log, remove_folder,
                         staging_folder, wait_until_ended)

wine, launcher, setup_program, rc_path = sys.argv[1:5]
env = dict(os.environ, WINEDEBUG="-all")
checks = Checks()
check = checks.check

temp, staging = staging_folder(wine, env)
unix_temp = os.path.dirname(staging)
for folder in [staging] + moved_aside(unix_temp):
    remove_folder(folder)

start = time.monotonic()
result = subprocess.run([wine, launcher, "/ignored", "argument"], env=env, timeout=120)
print(f"the launcher ran {time.monotonic() - start:.2f} s under wine64")
check(result.returncode == 0, f"exit code {result.returncode}, expected 0")

names = re.findall(r'^TEST\d+ FILE "(.*)"$', open(rc_path).read(), re.M)
check(len(names) == 33, f"{len(names)} rows in the resource script")
for path in names:
    name = os.path.basename(path)
    staged = os.path.join(staging, name)
    check(os.path.isfile(staged) and open(staged, "rb").read() == open(path, "rb").read(),
          f"{name} staged byte for byte")

setup_exe = os.path.join(staging, "Setup.exe")
check(os.path.isfile(setup_exe) and
      open(setup_exe, "rb").read() == open(setup_program, "rb").read(),
      "Setup.exe equals the next-stage program")

log_path = os.path.join(staging, "SetupDemo.log")


log = next_stage_log(staging)
check("\narguments: 0\n" in log, "the next stage got no arguments")
# The log is read from the staging folder: the next stage ran there.
check(f'\ncommand line: "{temp}\\{STAGING_NAME}\\Setup.exe"\n' in log,
      "the shell opened the staging folder's Setup.exe")
check("\nresult: 33 of 33 listed files present\n" in log, "the next stage found every file")

# The first run's folder, its Setup.exe left read-only: moved aside whole,
# once its next stage has ended (while it runs, the folder cannot be moved,
# and the run goes on in a folder under a fresh name instead).
check(wait_until_ended(env, f"{STAGING_NAME}\\Setup.exe"), "the first next stage ended")
os.remove(log_path)
os.chmod(setup_exe, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
result = subprocess.run([wine, launcher], env=env, stdin=subprocess.DEVNULL, timeout=120)
check(result.returncode == 0, f"second run: exit code {result.returncode}")
aside = moved_aside(unix_temp)
check(len(aside) == 1, f"the first run's folder moved aside: {aside}")
if aside:
    kept = os.path.join(aside[0], "Setup.exe")
    check(os.stat(kept).st_mode & 0o222 == 0, "the moved folder kept its read-only Setup.exe")
    check(len(os.listdir(aside[0])) == 34, "the moved folder kept its files")
check(os.stat(setup_exe).st_mode & 0o200 != 0, "Setup.exe in the new folder is a new file")
check("\nresult: 33 of 33 listed files present\n" in next_stage_log(staging),
      "the next stage ran in the new folder")
for folder in aside:
    remove_folder(folder)

checks.finish()
