#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 on a virtual display, where a
file stands in place of the staging folder: the run ends through the report
of an uncaught failure, a message box titled "Anwendungsfehler" that names
the first payload file, while the application window carries the title
"Setup_Velmora9_Win64"; pressing Return ends the launcher with exit code 1,
and nothing was written, moved or started.

(A folder made beforehand, with a read-only file in it, no longer leads to
the report under wine: wine runs every program elevated and keeps no
security descriptors, so such a folder is never provably the
administrators' own and is moved aside; hardening_under_wine.py checks that.)

The launcher runs in a wine desktop window of the display's size (set for
this program alone, for the time of the run), which draws the frames and
titles of windows as Windows does. While the report waits, a screenshot of
the screen goes to SCREENSHOT (a PNG) when given; scripts/refresh_screenshot.sh
keeps one in the repo for docs/behaviour.md.

usage: report_under_wine.py WINE LAUNCHER [SCREENSHOT]
"""
import os
import subprocess
import sys
import time

from wine_checks import Checks, VirtualDisplay, remove_folder, staging_folder

wine, launcher = sys.argv[1:3]
screenshot = sys.argv[3] if len(sys.argv) > 3 else None
checks = Checks()
check = checks.check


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


display = VirtualDisplay()
env = dict(os.environ, WINEDEBUG="-all", DISPLAY=display.name)
try:
    _, staging = staging_folder(wine, env)
    temp = os.path.dirname(staging)
    reg("add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Velmora", "/d", "800x600")
    reg("add", APP_DESKTOP, "/v", "Desktop", "/d", "Velmora")

    remove_folder(staging)
    if os.path.exists(staging):
        os.remove(staging)
    before = sorted(os.listdir(temp))
    with open(staging, "w") as f:
        f.write("not a folder")
    code = run_to_report("a file in place of the staging folder", screenshot)
    check(code == 1, f"a file in place of the staging folder: exit code {code}, expected 1")
    check(open(staging).read() == "not a folder", "the file is unchanged")
    check(sorted(os.listdir(temp)) == sorted(before + [os.path.basename(staging)]),
          "nothing else made or moved in the temporary folder")
    os.remove(staging)
finally:
    reg("delete", APP_DESKTOP)
    display.stop()

checks.finish()
