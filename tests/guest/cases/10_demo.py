"""The demo product end to end: exit code 0, every row and Setup.exe staged,
and the next stage ran from the staging folder with no arguments."""
import os

from guest_checks import STAGING_NAME, check_ran, exit_code

NEEDS = ("demo",)


def check(checks, case):
    code = exit_code(case.out, "launcher")
    checks.check(code == "0", f"demo: exit code {code}, expected 0")
    log = check_ran(checks.check, "demo", os.path.join(case.out, "staging"),
                    case.products["demo"], f"{case.temp}\\{STAGING_NAME}\\Setup.exe")
    checks.check("\narguments: 0\n" in log, "demo: the next stage got no arguments")
