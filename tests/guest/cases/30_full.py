"""The full-size product end to end: exit code 0, every row (13.7 MB) and
Setup.exe staged byte for byte, and the next stage ran."""
import os

from guest_checks import STAGING_NAME, check_ran, exit_code

NEEDS = ("full",)


def check(checks, case):
    code = exit_code(case.out, "launcher")
    checks.check(code == "0", f"full: exit code {code}, expected 0")
    check_ran(checks.check, "full", os.path.join(case.out, "staging"), case.products["full"],
              f"{case.temp}\\{STAGING_NAME}\\Setup.exe")
