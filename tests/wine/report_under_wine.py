#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 on a virtual display, in two
cases that end through the report of an uncaught failure, a message box
titled "Anwendungsfehler", while the application window carries the title
"Setup_Velmora9_Win64"; pressing Return ends the launcher with exit code 1:

- a read-only "Readme.txt" in the staging folder: rows 1 to 3 are written
  and "Readme.txt" stays as it was;
- a read-only "Setup.exe" that is not the launcher's own expansion (the
  next-stage program with one byte more): all 33 rows are written, and that
  program is not started.

The launcher runs in a wine desktop window of the display's size (set for
this program alone, for the time of the run), which draws the frames and
titles of windows as Windows does. While the first report waits, a
screenshot of the screen goes to SCREENSHOT (a PNG) when given;
scripts/refresh_screenshot.sh keeps one in the repo for the README.

usage: report_under_wine.py WINE LAUNCHER SETUP_PROGRAM [SCREENSHOT]
"""
import os
import stat
import subprocess
import sys
import time

from wine_checks import Checks, VirtualDisplay, remove_folder, staging_folder

wine, launcher, setup_program = sys.argv[1:4]
screenshot = sys.argv[4] if len(sys.argv) > 4 else None
checks = Checks()
check = checks.check
READ_ONLY = stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, env=env)
    return result.stdout.split()


def reg(*args):
    subprocess.run([wine, "reg.exe", *args, "/f"], env=env, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=120)


APP_DESKTOP = r"HKCU\Software\Wine\AppDefaults\%s\Explorer" % os.path.basename(launcher)


def run_to_report(case, shot=None):
    """Starts the launcher, waits for its report, presses Return; the exit code."""
    process = subprocess.Popen([wine, launcher], env=env, stdin=subprocess.DEVNULL)
    box = []
    for _ in range(300):
        box = xdotool("search", "--name", "^Anwendungsfehler$")
        if box or process.poll() is not None:
            break
        time.sleep(0.1)
    check(box, f"{case}: a message box titled Anwendungsfehler appears")
    check(xdotool("search", "--name", "^Setup_Velmora9_Win64$"),
          f"{case}: the application window carries the title while the report waits")
    check(process.poll() is None, f"{case}: the launcher waits for the report to be closed")
    if shot and box:
        time.sleep(0.5)  # let the box finish drawing
        subprocess.run(["import", "-window", "root", shot], env=env, check=False)
        with open(shot, "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"a screenshot in {shot}")
    # Return on the box until the launcher ends: in a wine desktop a key may
    # reach the desktop before the box has the focus, so it is pressed again.
    for _ in range(30):
        for window in box:
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "--window", window, "Return")
        try:
            return process.wait(timeout=1)
        except subprocess.TimeoutExpired:
            pass
    process.kill()
    return None


def fresh_staging():
    remove_folder(staging)
    os.makedirs(staging)


display = VirtualDisplay()
env = dict(os.environ, WINEDEBUG="-all", DISPLAY=display.name)
try:
    _, staging = staging_folder(wine, env)
    reg("add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Velmora", "/d", "800x600")
    reg("add", APP_DESKTOP, "/v", "Desktop", "/d", "Velmora")

    fresh_staging()
    readme = os.path.join(staging, "Readme.txt")
    with open(readme, "w") as f:
        f.write("an old read-only Readme")
    os.chmod(readme, READ_ONLY)
    code = run_to_report("read-only Readme.txt", screenshot)
    check(code == 1, f"read-only Readme.txt: exit code {code}, expected 1")
    check(sorted(os.listdir(staging)) == sorted(["Velmora.ex_", "Velmora.cHel_", "Twain32.dl_",
                                                  "Readme.txt"]),
          f"rows 1 to 3 and the old Readme.txt only: {sorted(os.listdir(staging))}")
    check(open(readme).read() == "an old read-only Readme", "Readme.txt unchanged")

    fresh_staging()
    setup_exe = os.path.join(staging, "Setup.exe")
    with open(setup_exe, "wb") as f:
        f.write(open(setup_program, "rb").read() + b"\0")
    os.chmod(setup_exe, READ_ONLY)
    code = run_to_report("another read-only Setup.exe")
    check(code == 1, f"another read-only Setup.exe: exit code {code}, expected 1")
    check(len(os.listdir(staging)) == 34, f"33 rows and Setup.exe: {sorted(os.listdir(staging))}")
    time.sleep(1)
    check(not os.path.exists(os.path.join(staging, "SetupDemo.log")),
          "the other Setup.exe was not started")

    remove_folder(staging)
finally:
    reg("delete", APP_DESKTOP)
    display.stop()

checks.finish()
