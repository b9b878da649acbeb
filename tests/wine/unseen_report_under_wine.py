#!/usr/bin/env python3
"""Runs the Windows launcher under wine64 on a desktop of a window station
that is not visible, as a service or a task that runs whether the user is
logged on or not starts programs (made by unattended_runner with
CreateWindowStationW(name, 0, ...)). No one could ever close a message box
there. With a file in place of the staging folder the run must end at once
with exit code 1: its report's text (title, program file, address, message)
on the standard error handle that the runner gave, and the same text
reported to the Application event log under the launcher's title (wine's
trace of RegisterEventSourceW and ReportEventW, WINEDEBUG=+eventlog); given
no standard error, only the event. Without the file the run stages and
hands over as usual, on that desktop too.

usage: unseen_report_under_wine.py WINE LAUNCHER RUNNER
"""
import os
import re
import subprocess
import sys
import tempfile

from wine_checks import STAGING_NAME, Checks, next_stage_log, remove_folder, staging_folder

wine, launcher, runner = sys.argv[1:4]
checks = Checks()
check = checks.check
env = dict(os.environ, WINEDEBUG="-all")
scratch = tempfile.mkdtemp(prefix="unseen-")

# A run that hangs is ended by the runner after this long.
HANG_SECONDS = 30
# What "at once" means here, with wine's process start on a busy machine.
PROMPT_SECONDS = 15


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(case, stderr):
    """The runner's lines ("exit", "seconds", ...), the launcher's standard
    error (None when none was given) and wine's trace."""
    error = os.path.join(scratch, case + ".err")
    trace = os.path.join(scratch, case + ".trace")
    out = os.path.join(scratch, case + ".out")
    options = ["--unseen", "--seconds", str(HANG_SECONDS)]
    if stderr:
        options += ["--stderr", windows_path(error)]
    with open(out, "wb") as o, open(trace, "wb") as t:
        subprocess.run([wine, runner, *options, windows_path(launcher)], stdin=subprocess.DEVNULL,
                       stdout=o, stderr=t, env=dict(env, WINEDEBUG="+eventlog"),
                       timeout=HANG_SECONDS + 120)
    lines = dict(re.findall(r"^([a-z ]+): (.*)$", open(out, encoding="utf-8").read(), re.M))
    print(f"{case}: {lines}")
    text = open(error, "rb").read().decode("utf-8", "replace") if stderr else None
    return lines, text, open(trace, "rb").read().decode("utf-8", "replace")


def wine_string(text):
    """text as wine's trace shows a wide string (debugstr_w)."""
    return 'L"' + text.replace("\\", "\\\\").replace("\n", "\\n").replace('"', '\\"') + '"'


temp, staging = staging_folder(wine, env)
remove_folder(staging)
if os.path.exists(staging):
    os.remove(staging)
with open(staging, "w") as f:
    f.write("not a folder")
message = f"Kann Datei {temp}\\{STAGING_NAME}\\Velmora.ex_ nicht erstellen."
report = re.compile(r"Anwendungsfehler\nException EFCreateError im Modul Setup_Velmora9_Win64\.exe "
                    r"bei ([0-9A-F]{8})\.\n" + re.escape(message) + r"\n")

for case, stderr in [("failure with standard error", True),
                     ("failure without standard error", False)]:
    lines, text, trace = run(case, stderr)
    check(lines.get("station visible") == "no", f"{case}: the station made is not visible")
    check(lines.get("exit") == "1", f"{case}: exit code {lines.get('exit')}, expected 1 "
                                    f"(none: still waiting after {HANG_SECONDS} s)")
    seconds = float(lines.get("seconds", "inf"))
    check(seconds < PROMPT_SECONDS, f"{case}: ended after {seconds} s")
    address = None
    if stderr:
        match = report.fullmatch(text)
        check(match is not None, f"{case}: the report's text on standard error: {text!r}")
        address = match and match.group(1)
    check('RegisterEventSourceW ((null),L"Setup_Velmora9_Win64")' in trace,
          f"{case}: the event's source is the launcher's title: {trace[-600:]!r}")
    event = re.search(r"err:eventlog:ReportEventW (L\".*\")", trace)
    expected = ("Anwendungsfehler\nException EFCreateError im Modul Setup_Velmora9_Win64.exe bei "
                f"{address or 'XXXXXXXX'}.\n{message}")
    shown = event.group(1) if event else None
    if address is None and shown:
        shown = re.sub(r"bei [0-9A-F]{8}\.", "bei XXXXXXXX.", shown)
    check(shown == wine_string(expected),
          f"{case}: an error event with the report's text: {shown!r}")
    check(open(staging).read() == "not a folder", f"{case}: the file is unchanged")
os.remove(staging)

lines, text, _ = run("success", True)
check(lines.get("exit") == "0", f"success: exit code {lines.get('exit')}, expected 0")
log = next_stage_log(staging)
check(f'\ncommand line: "{temp}\\{STAGING_NAME}\\Setup.exe"\n' in log and "\nresult: " in log,
      f"success: the next stage ran in the staging folder: {log[:300]!r}")
check(text == "", f"success: nothing on standard error: {text!r}")
remove_folder(staging)
remove_folder(scratch)
checks.finish()
