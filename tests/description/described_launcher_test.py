#!/usr/bin/env python3
"""Runs a launcher built from a description other than the default one
(natively, or under wine64) and checks it against that description: it stages
every row byte for byte into <temp>/Inst-<title> (or the folder that the
description names), expands the next stage's container into the program the
description names, which then runs there (its log in the staging folder),
and ends with exit code 0. Natively it also checks the report of a failure:
with a file where the staging folder would be, the launcher ends with exit
code 1 and a report that names the first row's path, whatever its
characters.

usage: described_launcher_test.py [--wine WINE] LAUNCHER DESCRIPTION RESOURCE_SCRIPT SETUP_PROGRAM
RESOURCE_SCRIPT is the build's resource script over the staged payload
(build/<preset>/payload/launcher.rc); SETUP_PROGRAM the next-stage program
that the build put into the container.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "payload"))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from describe import load  # noqa: E402
from wine_checks import Checks, next_stage_log, remove_folder, wine_output  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(args):
    wine = None
    if args[:1] == ["--wine"]:
        wine, args = args[1], args[2:]
    launcher, description, rc_path, setup_program = args
    d = load(description)
    checks = Checks()
    check = checks.check

    with open(rc_path, encoding="utf-8") as f:
        files = dict(re.findall(r'^(\S+) FILE "(.*)"$', f.read(), re.M))
    check(len(files) == len(d.rows), f"{len(files)} resources for {len(d.rows)} rows")

    env = dict(os.environ, WINEDEBUG="-all")
    scratch = None
    if wine:
        temp = wine_output(wine, env, "cmd.exe", "/c", "echo %TEMP%")
        unix_temp = wine_output(wine, env, "winepath.exe", "-u", temp)
        separator = "\\"
    else:
        scratch = tempfile.mkdtemp(prefix="described-")
        temp = unix_temp = scratch
        env["TMPDIR"] = scratch
        separator = "/"
    staging = os.path.join(unix_temp, d.staging_folder)
    remove_folder(staging)

    command = ([wine] if wine else []) + [launcher]
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=120)
    check(result.returncode == 0, f"exit code {result.returncode}: {result.stderr[-400:]!r}")
    for row in d.rows:
        staged = os.path.join(staging, row.name)
        source = files.get(row.resource.upper())
        check(source is not None and os.path.isfile(staged) and read(staged) == read(source),
              f"row {row.number} {row.name!r} staged byte for byte (resource {row.resource})")
    program = os.path.join(staging, d.program)
    check(os.path.isfile(program) and read(program) == read(setup_program),
          f"{d.program!r} equals the next-stage program")
    log = next_stage_log(staging)
    program_path = f"{temp.rstrip(separator)}{separator}{d.staging_folder}{separator}{d.program}"
    if wine:
        # Its command line comes in the code page there: only its end is
        # compared.
        check(re.search(r'\ncommand line: "[^"\n]*' + re.escape(f"{separator}{d.program}") +
                        r'"\n', log) is not None,
              f"the next stage ran as {d.program!r} from the staging folder: {log[:300]!r}")
    else:
        check(f'\ncommand line: "{program_path}"\n' in log,
              f"the next stage ran as {program_path!r} in the staging folder: {log[:300]!r}")
    if not wine:
        # The demo next stage opens the listed names with the C library,
        # which on Windows takes them in the code page: only natively are the
        # names outside ASCII found by it too.
        count = len(d.rows)
        check(f"\nresult: {count} of {count} listed files present\n" in log,
              "the next stage found every row")

        # A file where the staging folder would be: the report names the
        # first row's path, as it is written.
        remove_folder(staging)
        with open(staging, "wb") as f:
            f.write(b"not a folder")
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        report = result.stderr.decode("utf-8", "replace")
        first = f"{staging}/{d.rows[0].name}"
        check(result.returncode == 1, f"with a file in the folder's place: exit code "
                                      f"{result.returncode}")
        check(f"Kann Datei {first} nicht erstellen" in report,
              f"the report names {first!r}: {report!r}")
        os.remove(staging)
    remove_folder(staging)
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main(sys.argv[1:])
