#!/usr/bin/env python3
"""Runs of launchers built for unattended runs, natively or under wine64, each
with a next stage that does what its environment tells it and reports the
arguments it got (unattended_next_stage). Three launchers, built from the
default description with keys added:

  unattended  "arguments": "forward", "wait": true, "remove_after": true
  waiting     "wait": true
  forwarding  "arguments": "forward"

The cases (the table below): the launcher's arguments reach the next stage
exactly as given (natively argv one by one; under wine the rest of the
command line as it is, given whole by unattended_runner); the launcher ends
with the next stage's exit code (Windows codes such as 3010 and 0xC0000005
under wine; natively 128 + N after signal N), and only once a process that
the next stage left behind has ended too; while it waits, another run is not
kept waiting; remove_after leaves nothing of the run, also of an earlier
run's files that it found right, and everything else: a file that was in
the folder before, the next stage's own file, a staged file that the next
stage replaced, a link that it put in a staged file's place (natively) and
what that link leads to; without wait, the launcher ends at once with 0 and
the files stay; without forward, the next stage gets no arguments.

usage: unattended_runs.py [--wine WINE --runner RUNNER] [--only CASE]... --rows ROWS
                          UNATTENDED WAITING FORWARDING WORK
ROWS is the generated manifest (launcher/manifest_rows.inc).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from wine_checks import Checks, moved_aside, remove_folder, staging_folder  # noqa: E402

STAGING = "Inst-Setup_Velmora9_Win64"

args = sys.argv[1:]
wine = runner = rows = None
only = []
while args and args[0].startswith("--"):
    option, value, args = args[0], args[1], args[2:]
    if option == "--wine":
        wine = value
    elif option == "--runner":
        runner = value
    elif option == "--rows":
        rows = value
    elif option == "--only":
        only.append(value)
unattended, waiting, forwarding, work = map(os.path.abspath, args)
names = re.findall(r'^\s*\{"Test\d+", "([^"]+)"\}', open(rows).read(), re.M)
assert len(names) == 33, names
checks = Checks()
check = checks.check
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, WINEDEBUG="-all")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Native:
    """The launchers run natively, TMPDIR a folder of the work folder."""

    def __init__(self):
        self.temp = os.path.join(work, "tmp")
        os.makedirs(self.temp)
        self.staging = os.path.join(self.temp, STAGING)
        self.program = os.path.join(self.staging, "Setup.exe")

    def start(self, launcher, arguments, told, error=subprocess.DEVNULL, ignoring=False):
        """ignoring: started with SIGCHLD ignored, as some parents leave it."""
        return subprocess.Popen(
            [launcher, *arguments], env=dict(env, TMPDIR=self.temp, **told),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=error,
            preexec_fn=(lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)) if ignoring else None)

    def run(self, launcher, arguments, told, ignoring=False):
        """The exit code, the seconds it took, and standard error (a file: a
        next stage that runs on keeps what it inherited open)."""
        began = time.monotonic()
        path = os.path.join(work, "run.err")
        with open(path, "wb") as error:
            process = self.start(launcher, arguments, told, error, ignoring)
            process.wait(timeout=120)
        return (process.returncode, time.monotonic() - began,
                open(path, "rb").read().decode("utf-8", "replace"))

    def path(self, path):
        return path

    def clean(self):
        remove_folder(self.staging)


class Wine:
    """The launchers run under wine64 through unattended_runner, which gives
    the rest of their command line whole; wine's TEMP."""

    def __init__(self):
        self.temp_windows, self.staging = staging_folder(wine, env)
        self.temp = os.path.dirname(self.staging)
        self.program = f"{self.temp_windows}\\{STAGING}\\Setup.exe"

    def command(self, launcher, tail, error):
        """A tail that starts with "bare:" goes after the launcher's path
        without quotes."""
        bare = tail.startswith("bare:")
        tail = tail[len("bare:"):] if bare else tail
        return [wine, runner, *(["--bare"] if bare else []), "--stderr", windows_path(error),
                "--seconds", "120", windows_path(launcher), *([tail] if tail else [])]

    runs = 0

    def run(self, launcher, tail, told):
        # A file of its own for each run: wine lets go of the handles of a
        # process that has ended only a moment later.
        Wine.runs += 1
        error = os.path.join(work, f"run{Wine.runs}.err")
        out = os.path.join(work, f"run{Wine.runs}.out")
        with open(out, "wb") as o:
            runner_code = subprocess.run(self.command(launcher, tail, error), env=dict(env, **told),
                                         stdin=subprocess.DEVNULL, stdout=o,
                                         stderr=subprocess.DEVNULL, timeout=300).returncode
        lines = dict(re.findall(r"^([a-z]+): (.*)$", open(out, encoding="utf-8").read(), re.M))
        code = lines.get("exit")
        error_text = open(error, "rb").read().decode("utf-8", "replace") \
            if os.path.exists(error) else ""
        if code is None:
            error_text += f" (the runner ended with {runner_code}: {lines.get('failed')})"
        return (int(code) if code not in (None, "none") else None,
                float(lines.get("seconds", "0")), error_text)

    def path(self, path):
        return windows_path(path)

    def clean(self):
        for folder in [self.staging] + moved_aside(self.temp):
            remove_folder(folder)


host = Wine() if wine else Native()
reported = os.path.join(work, "arguments")


def told(**keys):
    """The next stage's orders, paths of this side made the host's."""
    return {f"UNATTENDED_{key.upper()}": value for key, value in keys.items()}


def arguments_seen():
    """What the next stage reported of its arguments: natively the list,
    under wine the rest of its command line after its quoted path."""
    if not os.path.exists(reported):
        return None
    data = open(reported, "rb").read()
    if not wine:
        return [part.decode("utf-8", "replace") for part in data.split(b"\0")[:-1]]
    line = data.decode("utf-8", "replace")
    prefix = f'"{host.program}"'
    if not line.startswith(prefix):
        return f"<{line}>"
    rest = line[len(prefix):]
    # The program's quoted path, then one blank and the arguments, if any.
    return rest[1:] if rest.startswith(" ") else rest


def left_of_run():
    """The run's files (rows and Setup.exe) still in the staging folder."""
    return [name for name in names + ["Setup.exe"]
            if os.path.lexists(os.path.join(host.staging, name))]


def run(case, launcher, arguments, code, ignoring=False, **orders):
    """Runs launcher; checks its exit code."""
    if os.path.exists(reported):
        os.remove(reported)
    got, seconds, error = host.run(launcher, arguments,
                                   told(arguments=host.path(reported), **orders),
                                   **({"ignoring": True} if ignoring else {}))
    check(got == code, f"{case}: exit code {got}, expected {code}: {error[-300:]!r}")
    return seconds


def case_arguments():
    """Arguments with blanks, quotes, backslashes, characters outside ASCII
    and an empty one reach the next stage as they were given; nothing of the
    run is left, and the folder is gone."""
    if wine:
        table = [r'/S /D=C:\Program Files\Velmora 9 "say \"hi\"" back\slash\ "Łukasz 张伟" "" -x',
                 "   /quiet  /norestart ", "", 'bare:/S "a b"\t-x']
    else:
        table = [["/S", "/D=/opt/Velmora 9", 'say "hi"', "back\\slash\\", "Łukasz 张伟", "", "-x"],
                 []]
    for arguments in table:
        host.clean()
        run(f"arguments {arguments!r}", unattended, arguments, 0)
        expected = arguments.replace("bare:", "").lstrip(" \t") if wine else arguments
        check(arguments_seen() == expected,
              f"arguments {arguments!r}: the next stage got {arguments_seen()!r}")
        check(not os.path.lexists(host.staging),
              f"arguments {arguments!r}: the staging folder removed: {left_of_run()}")


def case_exit_codes():
    """The next stage's exit code is the launcher's."""
    if wine:
        table = [(code, code) for code in (0, 1, 1602, 1641, 3010, 0xC0000005)]
    else:
        table = [(code, code) for code in (1, 66, 194, 255)]
        table += [(f"signal {number}", 128 + number)
                  for number in (signal.SIGTERM, signal.SIGKILL, signal.SIGSEGV)]
    for exit, code in table:
        host.clean()
        run(f"next stage ending with {exit}", unattended, "" if wine else [], code,
            exit=str(exit))
        check(left_of_run() == [], f"exit {exit}: nothing of the run left: {left_of_run()}")
    if not wine:
        host.clean()
        run("a parent that ignores SIGCHLD", unattended, [], 3, ignoring=True, exit="3")


def case_grandchild():
    """A process that the next stage leaves behind, ending a second after
    it: the launcher ends only after it."""
    host.clean()
    marker = os.path.join(work, "grandchild")
    if os.path.exists(marker):
        os.remove(marker)
    seconds = run("a grandchild", unattended, "" if wine else [], 0,
                  grandchild=host.path(marker))
    check(os.path.exists(marker), f"a grandchild: it had ended when the launcher ended "
                                  f"({seconds:.1f} s)")
    for _ in range(100):  # let it go before the next case
        if os.path.exists(marker):
            break
        time.sleep(0.1)


def case_others_files():
    """remove_after takes only what the run staged, as it staged it: the
    next stage's own file, a staged file that it replaced with one of its
    own, a link that it put in a staged file's place and what that leads to,
    and (natively) a file that was in the folder before, all stay."""
    host.clean()
    outside = os.path.join(work, "outside.txt")
    with open(outside, "w") as f:
        f.write("not the run's")
    orders = dict(write="NextStage.log", replace="Readme.txt")
    if not wine:
        os.makedirs(host.staging, mode=0o700)
        with open(os.path.join(host.staging, "Notes.txt"), "w") as f:
            f.write("someone's notes")
        orders["link"] = f"Terms.txt:{outside}"
    run("others' files", unattended, "" if wine else [], 0, **orders)
    kept = ["NextStage.log", "Readme.txt"] + ([] if wine else ["Notes.txt", "Terms.txt"])
    present = sorted(os.listdir(host.staging)) if os.path.isdir(host.staging) else []
    check(present == sorted(kept), f"others' files: exactly {sorted(kept)} left: {present}")
    if not wine:
        check(os.path.islink(os.path.join(host.staging, "Terms.txt")),
              "others' files: the link stays a link")
        check(open(os.path.join(host.staging, "Notes.txt")).read() == "someone's notes",
              "others' files: the file of before is unchanged")
    check(open(outside).read() == "not the run's", "others' files: what the link leads to stays")


def case_found_right():
    """An earlier run's files, found right and left as they were, count as
    the run's: removed too. (Natively: under wine an earlier run's folder is
    always moved aside.)"""
    host.clean()
    run("a run that waits", waiting, [], 0)
    check(len(left_of_run()) == 34, f"without remove_after every file stays: {left_of_run()}")
    run("a run over its files", unattended, [], 0)
    check(not os.path.lexists(host.staging),
          f"the files found right are removed, then the folder: {left_of_run()}")


def case_without_forward():
    """wait alone: the next stage gets no arguments, its exit code passes,
    the files stay."""
    host.clean()
    run("wait without forward", waiting, "/S /quiet" if wine else ["/S", "/quiet"], 3, exit="3")
    check(arguments_seen() == ("" if wine else []),
          f"wait without forward: no arguments passed: {arguments_seen()!r}")
    check(len(left_of_run()) == 34, f"wait without remove_after: files stay: {left_of_run()}")


def case_without_wait():
    """forward alone: the arguments pass, the launcher ends with 0 while the
    next stage still works, whatever it ends with."""
    host.clean()
    ended = os.path.join(host.staging, "Ended.txt")
    run("forward without wait", forwarding, "/S" if wine else ["/S"], 0, sleep_ms="4000",
        write="Ended.txt", exit="7")
    check(not os.path.exists(ended), "forward without wait: the launcher ended first")
    for _ in range(300):
        if os.path.exists(ended):
            break
        time.sleep(0.1)
    check(arguments_seen() == ("/S" if wine else ["/S"]),
          f"forward without wait: the arguments passed: {arguments_seen()!r}")
    check(len(left_of_run()) == 34, f"forward without wait: files stay: {left_of_run()}")


def case_lock_let_go():
    """While one run waits for its next stage, another is not kept waiting
    for the lock between runs (natively: under wine the second moves the
    first's folder aside, which it cannot while the first works in it)."""
    host.clean()
    first = host.start(waiting, [], told(arguments=reported, sleep_ms="6000"))
    for _ in range(300):
        if os.path.exists(reported):
            break
        time.sleep(0.1)
    check(os.path.exists(reported), "lock: the first run's next stage started")
    run("lock: a second run", waiting, [], 0)
    check(first.poll() is None, "lock: the second run ended while the first still waited")
    first.wait(timeout=120)
    check(first.returncode == 0, f"lock: the first run's exit code {first.returncode}")


CASES = [("arguments", case_arguments), ("exit codes", case_exit_codes),
         ("grandchild", case_grandchild), ("others' files", case_others_files),
         ("without forward", case_without_forward), ("without wait", case_without_wait)]
if not wine:
    CASES += [("found right", case_found_right), ("lock", case_lock_let_go)]
for name, case in CASES:
    if not only or name in only:
        began = time.monotonic()
        case()
        print(f"{name}: {time.monotonic() - began:.1f} s", flush=True)
host.clean()
checks.finish()
