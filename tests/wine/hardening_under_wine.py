#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 among files that the user's own
unelevated programs could have put in its way:

- DLLs beside the launcher (in the folder it is started from) under the
  names of system DLLs that the shell, the window and the message box load:
  none of them is ever loaded (each would leave its mark), and the run
  stages, expands and hands over as always;
- a staging folder made beforehand, holding DLLs of that kind: it never
  becomes the folder in which Setup.exe is started. Wine runs every program
  elevated and keeps no security descriptors, so such a folder is never
  provably the administrators' own: it is moved aside whole, and the run
  goes on in a folder made anew, where the next stage finds all 33 files.

Wine substitutes its own copy for many system DLL names whatever lies beside
a program, so a marker under those names could never run, defence or not. A
control program loads every planted name with the default search, from the
same folder: each name that the test relies on must leave its mark there.
Names that wine substitutes are still planted (Windows would load them),
but nothing here rests on them.

usage: hardening_under_wine.py WINE LAUNCHER MARKER_DLL CONTROL
"""
import os
import shutil
import subprocess
import sys

from wine_checks import (STAGING_NAME, Checks, moved_aside, next_stage_log, remove_folder,
                         staging_folder)

wine, launcher, marker_dll, control = sys.argv[1:5]
checks = Checks()
check = checks.check

# Names under which a planted DLL runs under wine when the search reaches it
# (the control shows it), and so the ones the test rests on.
RUN_WHEN_PLANTED = ["cryptbase", "windows.storage", "profapi", "dwmapi", "propsys", "ntmarta",
                    "shcore", "apphelp", "userenv", "clbcatq"]
# Names for which wine always loads its own copy, and the DLLs that Windows
# maps from its own folder whatever lies beside a program: planted as
# Windows would meet them, relied on by nothing here.
SUBSTITUTED = ["version", "uxtheme", "msimg32", "sechost", "imm32", "shlwapi", "shell32",
               "comctl32", "setupapi", "oleacc", "sspicli", "advapi32", "ole32", "combase",
               "kernel.appcore", "msvcrt", "user32", "gdi32", "kernel32"]
BESIDE = RUN_WHEN_PLANTED + SUBSTITUTED
IN_FOLDER = ["dwmapi", "cryptbase", "shcore", "propsys", "profapi", "version", "msvcrt"]

env = dict(os.environ, WINEDEBUG="-all")
temp, staging = staging_folder(wine, env)
unix_temp = os.path.dirname(staging)
app = os.path.join(unix_temp, "velmora-downloads")
mark = os.path.join(unix_temp, "velmora-mark.txt")
mark_windows = subprocess.run([wine, "winepath.exe", "-w", mark], env=env, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=120).stdout.strip()
env["VELMORA_MARK_FILE"] = mark_windows


def clean():
    for folder in [staging, app] + moved_aside(unix_temp):
        remove_folder(folder)
    if os.path.exists(mark):
        os.remove(mark)


def marks():
    if not os.path.exists(mark):
        return ""
    return open(mark, "rb").read().decode("utf-16-le", errors="replace")


def control_marks(folder, names):
    """The planted names that the control, run from folder, loaded."""
    program = os.path.join(folder, "dll_search_control.exe")
    shutil.copy(control, program)
    subprocess.run([wine, program, *names], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                   timeout=120)
    os.remove(program)
    loaded = marks().lower()
    if os.path.exists(mark):
        os.remove(mark)
    return [n for n in names if f"\\{n}.dll\n" in loaded]


def check_control(folder, names, where):
    ran = control_marks(folder, names)
    relied = [n for n in names if n in RUN_WHEN_PLANTED]
    check(all(n in ran for n in relied),
          f"{where}: the control loads every name the test rests on: ran {ran}, needs {relied}")


clean()
os.makedirs(app)
program = os.path.join(app, os.path.basename(launcher))
shutil.copy(launcher, program)
for name in BESIDE:
    shutil.copy(marker_dll, os.path.join(app, name + ".dll"))
check_control(app, BESIDE, "DLLs beside the launcher")

result = subprocess.run([wine, program], env=env, stdin=subprocess.DEVNULL, timeout=120)
check(result.returncode == 0, f"DLLs beside the launcher: exit code {result.returncode}")
log = next_stage_log(staging)
check("\nresult: 33 of 33 listed files present\n" in log, "the next stage found every file")
check(marks() == "", f"no DLL beside the launcher was loaded: {marks()!r}")

# A staging folder made beforehand, with DLLs in it.
remove_folder(staging)
os.makedirs(staging)
for name in IN_FOLDER:
    shutil.copy(marker_dll, os.path.join(staging, name + ".dll"))
check_control(staging, IN_FOLDER, "DLLs in a folder made beforehand")
result = subprocess.run([wine, program], env=env, stdin=subprocess.DEVNULL, timeout=120)
check(result.returncode == 0, f"a staging folder made beforehand: exit code {result.returncode}")
planted = sorted(n + ".dll" for n in IN_FOLDER)
check(not any(n.endswith(".dll") for n in os.listdir(staging)),
      f"no DLL in the folder where Setup.exe starts: {sorted(os.listdir(staging))}")
aside = moved_aside(unix_temp)
check(len(aside) == 1 and sorted(os.listdir(aside[0])) == planted,
      f"the folder made beforehand moved aside as it was: {aside}")
log = next_stage_log(staging)
check(f'\\{STAGING_NAME}\\Setup.exe"\n' in log and
      "\nresult: 33 of 33 listed files present\n" in log,
      "the next stage ran in the folder made anew and found every file")
check(marks() == "", f"no planted DLL was loaded: {marks()!r}")

clean()
checks.finish()
