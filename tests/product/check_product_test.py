#!/usr/bin/env python3
"""The listing command as a command: --help prints its use and ends with 0;
a command line, file or description that cannot be used ends it with 2 and
one line on standard error that names it, never a traceback; output that
cannot be written fails it too.

usage: check_product_test.py PRODUCT
PRODUCT is a launcher that the command lists (exit code 0).
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from wine_checks import Checks  # noqa: E402

COMMAND = [sys.executable, "-B", os.path.join(HERE, "check_product.py")]


def main(product):
    checks = Checks()
    check = checks.check

    def run(*args, stdout=subprocess.PIPE):
        return subprocess.run(COMMAND + list(args), stdout=stdout, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, timeout=60)

    result = run("--help")
    check(result.returncode == 0 and result.stdout.startswith("usage: check_product.py ") and
          "Exit code" in result.stdout and result.stderr == "",
          f"--help: exit code {result.returncode}, {result.stdout[:200]!r} {result.stderr!r}")
    result = run(product)
    check(result.returncode == 0 and "next stage: " in result.stdout,
          f"{product} lists with exit code 0: {result.returncode} {result.stdout[-300:]!r}")

    with tempfile.TemporaryDirectory() as scratch:
        text = os.path.join(scratch, "notes.txt")
        with open(text, "w") as f:
            f.write("not a launcher\n")
        bad_description = os.path.join(scratch, "launcher.json")
        with open(bad_description, "w") as f:
            f.write('{"title": "A",')
        cases = [
            ("no product", [], "the following arguments are required: PRODUCT"),
            ("an unknown option", ["--verbose", product], "unrecognized arguments: --verbose"),
            ("an operand too many", [product, text, "extra"], "unrecognized arguments: extra"),
            ("a missing file", [os.path.join(scratch, "missing.exe")],
             "missing.exe: cannot be read (No such file or directory)"),
            ("a folder", [scratch], f"{scratch}: cannot be read (Is a directory)"),
            ("a text file", [text], "notes.txt: not a launcher"),
            ("a refused description", ["--description", bad_description, product],
             "description refused: "),
        ]
        for what, args, says in cases:
            result = run(*args)
            lines = result.stderr.splitlines()
            check(result.returncode == 2 and len(lines) == 1 and
                  lines[0].startswith("check_product.py: ") and says in lines[0],
                  f"{what}: exit code 2 and one line saying {says!r}: {result.returncode} "
                  f"{result.stderr[-600:]!r}")

    with open("/dev/full", "w") as full:
        for args in (["--help"], [product]):
            result = run(*args, stdout=full)
            check(result.returncode == 2 and result.stderr ==
                  "check_product.py: standard output: No space left on device\n",
                  f"{args} > /dev/full: {result.returncode} {result.stderr[-600:]!r}")
    checks.finish()


if __name__ == "__main__":
    main(*sys.argv[1:])
