#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 (which runs every program
elevated) where the user's temporary folder is no place for the staging
folder, or where what the user left there cannot be moved:

- TEMP on a drive that Windows reports as a network drive, and on one it
  reports as removable (wine is told so in HKLM\\Software\\Wine\\Drives):
  the folder's protection would not hold there, so the launcher stages in
  the system's temporary folder (C:\\windows\\temp) and starts its next
  stage there; nothing is staged on that drive;
- a folder under the staging folder's name that cannot be renamed (a mount
  point: the kernel refuses to rename it, as Windows refuses to rename a
  folder with a file open in it): the launcher makes a folder under a fresh
  name beside it, stages and starts its next stage there, and leaves the
  folder as it was;
- in every run the elevated hand-over starts the next stage directly: the
  launcher never loads shell32 (wine's loader trace, which shows the DLLs
  each process loads, says which it did).

usage: staging_places_under_wine.py WINE LAUNCHER TEMP_FOLDER_RUNNER
"""
import os
import re
import shutil
import subprocess
import sys

from wine_checks import (STAGING_NAME, Checks, moved_aside, next_stage_log, remove_folder,
                         staging_folder)

wine, launcher, runner = sys.argv[1:4]
wineserver = os.path.join(os.path.dirname(wine), "wineserver64")
prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
checks = Checks()
check = checks.check
env = dict(os.environ, WINEDEBUG="-all")
DRIVES = {"network": "n:", "floppy": "q:"}


def wine_call(*args, **kwargs):
    return subprocess.run([wine, *args], env=kwargs.pop("env", env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180,
                          **kwargs)


def restart_wine():
    """A new wine server, so that wine's mount manager reads the drives anew."""
    subprocess.run([wineserver, "-k"], env=env, stdin=subprocess.DEVNULL, timeout=60)
    subprocess.run([wineserver, "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    wine_call("wineboot.exe")


def set_drive(letter, kind, unix_folder):
    link = os.path.join(prefix, "dosdevices", letter)
    if os.path.lexists(link):
        os.remove(link)
    if kind is None:
        wine_call("reg.exe", "delete", "HKLM\\Software\\Wine\\Drives", "/v", letter, "/f")
        return
    os.symlink(unix_folder, link)
    wine_call("reg.exe", "add", "HKLM\\Software\\Wine\\Drives", "/v", letter, "/d", kind, "/f")


def run_at(folder):
    """The runner's lines as a dict, for a launcher with TEMP at folder."""
    result = subprocess.run([wine, runner, launcher, "at:" + folder, "run"], env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    out = {}
    for line in result.stdout.decode("utf-8", errors="replace").split("\n"):
        match = re.match(r"^(folder|exit): ?(.*)$", line)
        if match:
            out[match.group(1)] = match.group(2)
    return out


temp, staging = staging_folder(wine, env)
unix_temp = os.path.dirname(staging)
system_temp = os.path.join(prefix, "drive_c", "windows", "temp")
system_staging = os.path.join(system_temp, STAGING_NAME)
drives_root = os.path.join(unix_temp, "velmora-drives")


def clean_system_temp():
    for folder in [system_staging] + moved_aside(system_temp):
        remove_folder(folder)


# A temporary folder on a network drive and on a removable one.
remove_folder(drives_root)
for kind, letter in DRIVES.items():
    os.makedirs(os.path.join(drives_root, kind))
    set_drive(letter, kind, os.path.join(drives_root, kind))
restart_wine()
try:
    for kind, letter in DRIVES.items():
        clean_system_temp()
        out = run_at(letter.upper() + "\\temp")
        check(out.get("exit") == "0", f"TEMP on a {kind} drive: exit code {out.get('exit')}")
        log = next_stage_log(system_staging)
        check(f"\\windows\\temp\\{STAGING_NAME}\\Setup.exe\"\n".lower() in log.lower() and
              "\nresult: 33 of 33 listed files present\n" in log,
              f"TEMP on a {kind} drive: staged and started in the system's temporary folder")
        on_drive = os.path.join(drives_root, kind, "temp", STAGING_NAME)
        check(not os.path.isdir(on_drive) or os.listdir(on_drive) == [],
              f"TEMP on a {kind} drive: nothing staged there: "
              f"{os.listdir(on_drive) if os.path.isdir(on_drive) else []}")
finally:
    for letter in DRIVES.values():
        set_drive(letter, None, None)
    restart_wine()
    remove_folder(drives_root)
    clean_system_temp()

# A folder under the name that cannot be renamed: a mount point.
remove_folder(staging)
for folder in moved_aside(unix_temp):
    remove_folder(folder)
empty = os.path.join(unix_temp, "velmora-empty")
os.makedirs(empty, exist_ok=True)
os.makedirs(staging)
if subprocess.run(["mount", "--bind", empty, staging], stderr=subprocess.DEVNULL).returncode != 0:
    print("cannot mount here (needs root): the case of a folder that cannot be moved is left out")
else:
    try:
        trace = os.path.join(unix_temp, "velmora-loaddll.txt")
        with open(trace, "wb") as err:
            result = subprocess.run([wine, launcher], env=dict(env, WINEDEBUG="+loaddll"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, timeout=180)
        check(result.returncode == 0, f"a folder that cannot be moved: exit code {result.returncode}")
        fresh = moved_aside(unix_temp)
        log = next_stage_log(fresh[0]) if len(fresh) == 1 else ""
        check(len(fresh) == 1 and "\nresult: 33 of 33 listed files present\n" in log,
              f"staged and started in a folder under a fresh name beside it: {fresh}")
        check(os.listdir(staging) == [], "the folder that cannot be moved is left as it was")
        # The launcher's own loads: the lines of the thread that loaded it
        # (it runs on one thread; wine's services and the next stage trace too).
        loaded = open(trace, encoding="utf-8", errors="replace").read().lower().split("\n")
        name = os.path.basename(launcher).lower()
        thread = next((line.split(":")[0] for line in loaded if "loaded" in line and name in line),
                      None)
        own = [line for line in loaded if "loaded" in line and line.split(":")[0] == thread]
        check(any("user32.dll" in line for line in own), "the loader trace shows the DLLs loaded")
        check(not any("shell32.dll" in line for line in own),
              "the elevated hand-over never loads shell32: " +
              "; ".join(line for line in own if "shell32" in line))
        os.remove(trace)
    finally:
        subprocess.run(["umount", staging])
for folder in [staging, empty] + moved_aside(unix_temp):
    remove_folder(folder)

checks.finish()
