"""The report where no one could close a box (a window station that is not
visible), with a file in place of the staging folder: exit code 1 at once,
the report's text on the standard error handle that the runner gave, and
the same text reported to the event log under the launcher's title; the
file unchanged."""
import os
import re

from guest_checks import STAGING_NAME, keyed_lines, read

NEEDS = ("demo",)

# What "at once" means for a wine process in the emulated machine.
PROMPT_SECONDS = 60


def check(checks, case):
    check = checks.check
    lines = dict(keyed_lines(os.path.join(case.out, "unseen.out"),
                             ("station visible", "exit", "seconds")))
    check(lines.get("station visible") == "no", f"unseen: the station made is not visible: {lines}")
    check(lines.get("exit") == "1", f"unseen: exit code {lines.get('exit')}, expected 1 "
                                    "(none: still waiting after 120 s)")
    seconds = float(lines.get("seconds", "inf"))
    check(seconds < PROMPT_SECONDS, f"unseen: ended after {seconds} s")
    message = f"Kann Datei {case.temp}\\{STAGING_NAME}\\Velmora.ex_ nicht erstellen."
    text = (read(os.path.join(case.out, "report.txt")) or b"").decode("utf-8", "replace")
    match = re.fullmatch(r"Anwendungsfehler\nException EFCreateError im Modul "
                         r"Setup_Velmora9_Win64\.exe bei ([0-9A-F]{8})\.\n" + re.escape(message) +
                         r"\n", text)
    check(match is not None, f"unseen: the report's text on standard error: {text!r}")
    trace = (read(os.path.join(case.out, "unseen.err")) or b"").decode("utf-8", "replace")
    check('RegisterEventSourceW ((null),L"Setup_Velmora9_Win64")' in trace,
          f"unseen: the event's source is the launcher's title: {trace[-600:]!r}")
    if match:
        event = ("Anwendungsfehler\nException EFCreateError im Modul Setup_Velmora9_Win64.exe bei "
                 f"{match.group(1)}.\n{message}")
        shown = 'L"' + event.replace("\\", "\\\\").replace("\n", "\\n") + '"'
        check(f"err:eventlog:ReportEventW {shown}" in trace,
              f"unseen: an error event with the report's text: {trace[-600:]!r}")
    check(read(os.path.join(case.out, "staging")) == b"not a folder",
          "unseen: the file is unchanged")
