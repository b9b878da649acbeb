"""A read-only Setup.exe of an earlier run that is the launcher's own
expansion: exit code 0, and it is opened as it is (its log finds every
file)."""
import os

from guest_checks import STAGING_NAME, check_ran, exit_code

NEEDS = ("demo",)


def check(checks, case):
    code = exit_code(case.out, "launcher")
    checks.check(code == "0", f"earlier Setup.exe: exit code {code}, expected 0")
    check_ran(checks.check, "earlier Setup.exe", os.path.join(case.out, "staging"),
              case.products["demo"], f"{case.temp}\\{STAGING_NAME}\\Setup.exe")
