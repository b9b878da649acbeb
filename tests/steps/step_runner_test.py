#!/usr/bin/env python3
"""The test command's step runner (scripts/steps.sh), in small scripts run
in a scratch folder: a step whose first command fails fails the command
even when its last command passes (in the foreground and begun in the
background), a failing step ends the steps still running and the command,
and the table of steps (in the output and in build/test-times.txt) lists
each step with its result and the load average.

usage: step_runner_test.py SOURCE_DIR WORK_DIR   (WORK_DIR is made afresh)
"""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from wine_checks import Checks  # noqa: E402

PROLOGUE = """set -euo pipefail
source "$RUNNER"
half() { false; echo "after the failure"; }
slow() { sleep 600 & echo $! >slow.pid.new; mv slow.pid.new slow.pid; wait; }
fail_once_slow_runs() { until [[ -f slow.pid ]]; do sleep 0.1; done; false; }
"""

# name, the script's steps, its exit code, (step, result) rows of the table,
# text the output must hold and text it must not.
CASES = [
    ("passing steps, in order",
     'step "one" true\nbegin "two" echo two-said\nstep "three" true\nfinish\nsteps_end',
     0, [("one", "ok"), ("three", "ok"), ("two", "ok")], ["two-said"], []),
    ("a function's first command fails",
     'step "half" half\nstep "never" true\nsteps_end',
     1, [("half", "failed (1)")], [], ["after the failure", "== never"]),
    ("a background function's first command fails",
     'begin "half" half\nstep "beside" true\nfinish\nstep "never" true\nsteps_end',
     1, [("beside", "ok"), ("half", "failed (1)")], [], ["after the failure", "== never"]),
    ("a failing step ends the steps still running",
     'begin "slow" slow\nstep "fails" fail_once_slow_runs\nfinish\nsteps_end',
     1, [("fails", "failed (1)")], [], ["== never"]),
]


def running(pid):
    """Whether pid still runs (a zombie has ended) after at most 5 s."""
    for _ in range(50):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return False
        except OSError:
            return False
        time.sleep(0.1)
    return True


def table_rows(text):
    rows = []
    for line in text.splitlines()[1:]:
        if line.startswith(("the whole command", "load average")):
            continue
        match = re.match(r"(.*?) +\d+  (.*)$", line)
        rows.append(match.groups() if match else (line, ""))
    return rows


def main():
    source, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    checks = Checks()
    check = checks.check
    for number, (name, steps, code, rows, said, unsaid) in enumerate(CASES):
        folder = os.path.join(work, str(number))
        os.makedirs(folder)
        with open(os.path.join(folder, "run.sh"), "w", encoding="utf-8") as f:
            f.write(PROLOGUE + steps + "\n")
        start = time.monotonic()
        result = subprocess.run(["bash", "run.sh"], cwd=folder, capture_output=True, text=True,
                                env=dict(os.environ,
                                         RUNNER=os.path.join(source, "scripts", "steps.sh")),
                                stdin=subprocess.DEVNULL, timeout=120)
        took = time.monotonic() - start
        output = result.stdout + result.stderr
        check(result.returncode == code, f"{name}: exit code {result.returncode}, not {code}")
        check(took < 60, f"{name}: took {took:.0f} s")
        pid_file = os.path.join(folder, "slow.pid")
        if os.path.exists(pid_file):
            with open(pid_file, encoding="utf-8") as f:
                pid = int(f.read())
            left = running(pid)
            check(not left, f"{name}: the step still running was ended")
            if left:
                os.kill(pid, 9)
        for text in said:
            check(text in output, f"{name}: the output says {text!r}")
        for text in unsaid:
            check(text not in output, f"{name}: the output does not say {text!r}")
        try:
            with open(os.path.join(folder, "build", "test-times.txt"), encoding="utf-8") as f:
                table = f.read()
        except OSError:
            table = ""
        check(table_rows(table) == rows,
              f"{name}: the table's steps {table_rows(table)}, not {rows}")
        check("load average (1, 5, 15 minutes) at the start: " in table and table in output,
              f"{name}: the table holds the load average and is in the output")
        if result.returncode != code:
            print(output[-2000:])
    checks.finish()


if __name__ == "__main__":
    main()
