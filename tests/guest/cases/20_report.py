"""The report of an uncaught failure (a file in place of the staging
folder): the box names the first payload file, exit code 1 after Return;
the file unchanged, nothing else made or moved in the temporary folder."""
import os

from guest_checks import STAGING_NAME, check_report, read

NEEDS = ("demo",)


def check(checks, case):
    check = checks.check
    check_report(check, "report", case.out,
                 f"Kann Datei {case.temp}\\{STAGING_NAME}\\Velmora.ex_ nicht erstellen.")
    check(read(os.path.join(case.out, "staging")) == b"not a folder", "report: the file is unchanged")
    before = read(os.path.join(case.out, "temp-before"))
    after = read(os.path.join(case.out, "temp-after"))
    check(before is not None and before == after,
          f"report: nothing else made or moved in the temporary folder: {before!r} {after!r}")
