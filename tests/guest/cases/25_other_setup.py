"""Another program's read-only Setup.exe in the staging folder: the report
names the staging folder's Setup.exe, exit code 1 after Return; all 33 rows
written, that Setup.exe unchanged and not started."""
import os

from guest_checks import STAGING_NAME, check_report, check_rows, read

NEEDS = ("demo",)


def check(checks, case):
    check = checks.check
    check_report(check, "other Setup.exe", case.out,
                 f"Kann Datei {case.temp}\\{STAGING_NAME}\\Setup.exe nicht erstellen.")
    staging = os.path.join(case.out, "staging")
    check_rows(check, "other Setup.exe", staging, case.products["demo"].rc, range(1, 34))
    check(read(os.path.join(staging, "Setup.exe")) == read(case.products["demo"].setup) + b"\0",
          "other Setup.exe: unchanged")
    check(not os.path.exists(os.path.join(staging, "SetupDemo.log")),
          "other Setup.exe: not started")
