#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 with its temporary folder named
outside the system code page, the way user profiles are named: "Łukasz"
and "张伟" (the helper program sets TEMP and TMP from UTF-16 code units).
Each time the 33 payload files and "Setup.exe" must be staged in exactly
that folder, the next stage must run there, the exit code must be 0, and no
look-alike folder ("Lukasz", "??") may appear. With a file where the
staging folder would be in the "张伟" folder, the report must show the
path with "张伟" in it, and the exit code must be 1.

usage: unicode_temp_under_wine.py WINE LAUNCHER SETUP_PROGRAM RUNNER RESOURCE_SCRIPT
"""
import os
import re
import subprocess
import sys

from wine_checks import (STAGING_NAME, Checks, VirtualDisplay, next_stage_log, remove_folder,
                         staging_folder)

wine, launcher, setup_demo, runner, rc_path = sys.argv[1:6]
checks = Checks()
check = checks.check
NAMES = {"lukasz": ("\u0141ukasz", "Lukasz"), "zhangwei": ("\u5f20\u4f1f", "??")}


def run(which, mode):
    """The runner's lines as a dict ("folder", "report", "exit")."""
    result = subprocess.run([wine, runner, launcher, which, mode], env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    lines = result.stdout.decode("utf-8", errors="replace").split("\n")
    out = {}
    key = None
    for line in lines:
        match = re.match(r"^(folder|report|exit): ?(.*)$", line)
        if match:
            key = match.group(1)
            out[key] = match.group(2)
        elif key == "report" and line:
            out[key] += "\n" + line
    return out


display = VirtualDisplay()
env = dict(os.environ, WINEDEBUG="-all", DISPLAY=display.name)
try:
    temp, default_staging = staging_folder(wine, env)
    unix_temp = os.path.dirname(default_staging)
    payload = re.findall(r'^TEST\d+ FILE "(.*)"$', open(rc_path).read(), re.M)

    for which, (name, look_alike) in NAMES.items():
        folder = os.path.join(unix_temp, name)
        remove_folder(folder)
        remove_folder(os.path.join(unix_temp, look_alike))
        out = run(which, "run")
        check(out.get("exit") == "0", f"{name}: exit code {out.get('exit')}, expected 0")
        check(out.get("folder") == f"{temp}\\{name}", f"{name}: TEMP was {out.get('folder')}")
        staging = os.path.join(folder, STAGING_NAME)
        same = [p for p in payload
                if open(os.path.join(staging, os.path.basename(p)), "rb").read()
                == open(p, "rb").read()] if os.path.isdir(staging) else []
        check(len(same) == 33, f"{name}: {len(same)} of 33 payload files staged byte for byte")
        setup_exe = os.path.join(staging, "Setup.exe")
        check(os.path.isfile(setup_exe) and
              open(setup_exe, "rb").read() == open(setup_demo, "rb").read(),
              f"{name}: Setup.exe is the demo next-stage program")
        log = next_stage_log(staging)
        # The log lies in that staging folder: the next stage ran there. (Its
        # command line comes through the code page, so only its end is looked at.)
        check(f'\\{STAGING_NAME}\\Setup.exe"\n' in log,
              f"{name}: the shell opened the staging folder's Setup.exe: {log[:300]!r}")
        check("\nresult: 33 of 33 listed files present\n" in log,
              f"{name}: the next stage found every file")
        check(not os.path.exists(os.path.join(unix_temp, look_alike)),
              f"{name}: no look-alike folder {look_alike}")
        remove_folder(folder)

    name = NAMES["zhangwei"][0]
    folder = os.path.join(unix_temp, name)
    out = run("zhangwei", "file-in-place")
    first = f"{temp}\\{name}\\{STAGING_NAME}\\Velmora.ex_"
    check(f"Kann Datei {first} nicht erstellen." in out.get("report", ""),
          f"the report names {first}: {out.get('report')!r}")
    check("Exception EFCreateError im Modul Setup_Velmora9_Win64.exe bei " in
          out.get("report", ""), "the report names the failure class and module")
    check(out.get("exit") == "1", f"file in place: exit code {out.get('exit')}, expected 1")
    check(open(os.path.join(folder, STAGING_NAME)).read() == "not a folder",
          "the file in place of the staging folder is unchanged")
    remove_folder(folder)
finally:
    display.stop()

checks.finish()
