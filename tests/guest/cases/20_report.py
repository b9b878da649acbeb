"""The report of an uncaught failure (a read-only Readme.txt in the staging
folder): the box names Readme.txt, exit code 1 after Return; rows 1 to 3
written, Readme.txt unchanged, nothing after it, no Setup.exe."""
import os

from guest_checks import STAGING_NAME, check_report, check_rows, read

NEEDS = ("demo",)


def check(checks, case):
    check = checks.check
    check_report(check, "report", case.out,
                 f"Kann Datei {case.temp}\\{STAGING_NAME}\\Readme.txt nicht erstellen.")
    staging = os.path.join(case.out, "staging")
    names = sorted(os.listdir(staging)) if os.path.isdir(staging) else None
    check(names == sorted(["Velmora.ex_", "Velmora.cHel_", "Twain32.dl_", "Readme.txt"]),
          f"report: rows 1 to 3 and the old Readme.txt only: {names}")
    check_rows(check, "report", staging, case.products["demo"].rc, range(1, 4))
    check(read(os.path.join(staging, "Readme.txt")) == b"an old read-only Readme",
          "report: Readme.txt unchanged")
