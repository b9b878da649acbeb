"""The product of the second description (tests/description/second) end to
end: exit code 0, every row staged byte for byte under its name, the
description's next-stage program equal to the one the build expanded, and
that program ran from the staging folder."""
import os
import re
import sys

from guest_checks import exit_code, read

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "payload"))
from describe import load  # noqa: E402

NEEDS = ("second",)
DESCRIPTION = os.path.join(HERE, "..", "..", "description", "second", "launcher.json")


def check(checks, case):
    d = load(DESCRIPTION)
    product = case.products["second"]
    code = exit_code(case.out, "launcher")
    checks.check(code == "0", f"second: exit code {code}, expected 0")
    staging = os.path.join(case.out, "staging")
    files = dict(re.findall(r'^(\S+) FILE "(.*)"$', open(product.rc, encoding="utf-8").read(),
                            re.M))
    for row in d.rows:
        source = files.get(row.resource.upper())
        checks.check(source is not None and read(os.path.join(staging, row.name)) == read(source),
                     f"second: row {row.number} {row.name!r} staged byte for byte")
    checks.check(read(os.path.join(staging, d.program)) == read(product.setup),
                 f"second: {d.program!r} equals the next-stage program")
    log = (read(os.path.join(staging, "SetupDemo.log")) or b"").decode("utf-8", "replace")
    checks.check(re.search(r'\ncommand line: "[^"\n]*' + re.escape("\\" + d.program) + '"\n', log)
                 is not None, f"second: the next stage ran as {d.program!r}: {log[:300]!r}")
