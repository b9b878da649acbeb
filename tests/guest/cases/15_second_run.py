"""A second run over the first run's folder (its Setup.exe read-only): exit
code 0 both times; that folder moved aside whole ("Inst-Setup_Velmora9_Win64."
and 8 hex digits) with its read-only Setup.exe, and the second run staged
and handed over in a folder made anew."""
import os
import re
import stat

from guest_checks import STAGING_NAME, check_ran, exit_code

NEEDS = ("demo",)


def check(checks, case):
    check = checks.check
    for run in ("first", "second"):
        code = exit_code(case.out, run)
        check(code == "0", f"{run} run: exit code {code}, expected 0")
    aside = [n for n in os.listdir(case.out) if n.startswith("aside-")]
    check(len(aside) == 1 and re.fullmatch(r"aside-[0-9A-F]{8}", aside[0]),
          f"the first run's folder moved aside once, under a name of 8 hex digits: {aside}")
    if aside:
        moved = os.path.join(case.out, aside[0])
        check(len(os.listdir(moved)) == 34, f"the moved folder kept its files: {os.listdir(moved)}")
        check(os.stat(os.path.join(moved, "Setup.exe")).st_mode & 0o222 == 0,
              "the moved folder kept its read-only Setup.exe")
    staging = os.path.join(case.out, "staging")
    check_ran(check, "second run", staging, case.products["demo"],
              f"{case.temp}\\{STAGING_NAME}\\Setup.exe")
    check(os.stat(os.path.join(staging, "Setup.exe")).st_mode & stat.S_IWUSR,
          "second run: Setup.exe in the new folder is a new file")
