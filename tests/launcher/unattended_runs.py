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
what that link leads to, a staged file that it changed in place and gave
back its times; natively a staging folder that it swapped for another
(the run's files go from the held one, nothing of the other); natively
SIGINT, SIGTERM and SIGHUP to the waiting launcher, passed on; a command
line just within and just beyond the limit (refused with the report); the
next stage's descriptors (natively) and handles (under wine); under wine a
launcher whose quoted path holds blanks, and a program started outside
the job, not waited for; without wait, the launcher ends at once with 0 and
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
import tempfile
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

    def __init__(self, temp=None):
        self.temp = temp or os.path.join(work, "tmp")
        os.makedirs(self.temp, exist_ok=True)
        self.staging = os.path.join(self.temp, STAGING)
        self.program = os.path.join(self.staging, "Setup.exe")

    def start(self, launcher, arguments, told, error=subprocess.DEVNULL, ignoring=False):
        """ignoring: started with SIGCHLD ignored, as some parents leave it."""
        return subprocess.Popen(
            [launcher, *arguments], env=dict(env, TMPDIR=self.temp, **told),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=error,
            preexec_fn=lambda: self.dispositions(ignoring))

    @staticmethod
    def dispositions(ignoring):
        """SIGINT as the system sets it (a test command started in the
        background ignores it, and its children would inherit that)."""
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        if ignoring:
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)

    def run(self, launcher, arguments, told, ignoring=False, signal_after=None):
        """The exit code, the seconds it took, and standard error (a file: a
        next stage that runs on keeps what it inherited open). signal_after:
        (seconds, signal) sent to the launcher alone once its next stage has
        said it runs (its arguments written), that long after."""
        began = time.monotonic()
        path = os.path.join(work, "run.err")
        with open(path, "wb") as error:
            process = self.start(launcher, arguments, told, error, ignoring)
            if signal_after:
                wait_for(lambda: os.path.exists(reported))
                time.sleep(signal_after[0])
                process.send_signal(signal_after[1])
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

    def command(self, launcher, tail, error, unseen):
        """A tail that starts with "bare:" goes after the launcher's path
        without quotes. unseen: on a window station that is not visible,
        where a report goes to standard error."""
        bare = tail.startswith("bare:")
        tail = tail[len("bare:"):] if bare else tail
        options = ["--bare"] if bare else []
        options += ["--unseen"] if unseen else []
        if len(tail) > 1000:
            # Too long for the runner's own command line: given in a file.
            path = os.path.join(work, "tail.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(tail)
            options += ["--tail-file", windows_path(path)]
            tail = ""
        return [wine, runner, *options, "--stderr", windows_path(error), "--seconds", "120",
                windows_path(launcher), *([tail] if tail else [])]

    runs = 0

    def run(self, launcher, tail, told, unseen=False):
        # A file of its own for each run: wine lets go of the handles of a
        # process that has ended only a moment later.
        Wine.runs += 1
        error = os.path.join(work, f"run{Wine.runs}.err")
        out = os.path.join(work, f"run{Wine.runs}.out")
        with open(out, "wb") as o:
            runner_code = subprocess.run(self.command(launcher, tail, error, unseen), env=dict(env, **told),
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


def wait_for(condition, seconds=30):
    for _ in range(int(seconds * 10)):
        if condition():
            return True
        time.sleep(0.1)
    return condition()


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


def run(case, launcher, arguments, code, ignoring=False, unseen=False, signal_after=None,
        **orders):
    """Runs launcher; checks its exit code. Returns the seconds it took and
    its standard error."""
    if os.path.exists(reported):
        os.remove(reported)
    options = {"ignoring": ignoring, "signal_after": signal_after} if not wine else \
        {"unseen": unseen}
    got, seconds, error = host.run(launcher, arguments,
                                   told(arguments=host.path(reported), **orders), **options)
    check(got == code, f"{case}: exit code {got}, expected {code}: {error[-300:]!r}")
    return seconds, error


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
    seconds, _ = run("a grandchild", unattended, "" if wine else [], 0,
                     grandchild=host.path(marker))
    check(os.path.exists(marker), f"a grandchild: it had ended when the launcher ended "
                                  f"({seconds:.1f} s)")
    for _ in range(100):  # let it go before the next case
        if os.path.exists(marker):
            break
        time.sleep(0.1)


def case_others_files():
    """remove_after takes only what the run staged, as it staged it. A table
    of what the next stage leaves, each of which stays: its own file, a
    staged file that it replaced with one of its own, one that it changed in
    place and gave back its times (as cp -p, touch -r or tar do: only the
    time of last change tells), and natively a link that it put in a staged
    file's place, what that leads to, and a file that was in the folder
    before."""
    host.clean()
    outside = os.path.join(work, "outside.txt")
    with open(outside, "w") as f:
        f.write("not the run's")
    orders = dict(write="NextStage.log", replace="Readme.txt", change="Letter.dotx")
    kept = {"NextStage.log": b"the next stage's own\n", "Readme.txt": b"the next stage's own\n",
            "Letter.dotx": None}
    if not wine:
        os.makedirs(host.staging, mode=0o700)
        with open(os.path.join(host.staging, "Notes.txt"), "w") as f:
            f.write("someone's notes")
        orders["link"] = f"Terms.txt:{outside}"
        kept.update({"Notes.txt": b"someone's notes", "Terms.txt": b"not the run's"})
    run("others' files", unattended, "" if wine else [], 0, **orders)
    present = sorted(os.listdir(host.staging)) if os.path.isdir(host.staging) else []
    check(present == sorted(kept), f"others' files: exactly {sorted(kept)} left: {present}")
    for name, content in kept.items():
        path = os.path.join(host.staging, name)
        if content is not None and os.path.exists(path):
            check(open(path, "rb").read() == content, f"others' files: {name} as it was left")
    if not wine:
        check(os.path.islink(os.path.join(host.staging, "Terms.txt")),
              "others' files: the link stays a link")
    check(open(outside).read() == "not the run's", "others' files: what the link leads to stays")


def case_swapped_folder():
    """Natively: the next stage renames its folder aside and puts another
    under its name, holding files of its own under the run's names, or none.
    Only the held folder is the run's: its files are removed through it (in
    the folder moved aside), nothing in the other is removed, and the other
    stays even when it is empty."""
    aside = host.staging + ".aside"
    for how in ("files", "empty"):
        host.clean()
        remove_folder(aside)
        run(f"swapped folder ({how})", unattended, [], 0, swap=how)
        other = sorted(os.listdir(host.staging)) if os.path.isdir(host.staging) else None
        expected = sorted(names + ["Setup.exe"]) if how == "files" else []
        check(other == expected, f"swapped folder ({how}): the other folder kept whole: {other}")
        for name in other or []:
            check(open(os.path.join(host.staging, name), "rb").read() == b"the next stage's own\n",
                  f"swapped folder ({how}): {name} in the other folder is the next stage's")
        left = [n for n in names + ["Setup.exe"] if os.path.lexists(os.path.join(aside, n))]
        check(os.path.isdir(aside) and left == [],
              f"swapped folder ({how}): the run's files removed from the held folder: {left}")
    remove_folder(aside)


def case_signals():
    """Natively: SIGINT, SIGTERM and SIGHUP sent to the waiting launcher
    alone go on to the next stage; the launcher still waits, ends as the
    next stage ended (128 + N), and removes the run's files. Sent once the
    next stage has ended while a process it left behind still runs, the
    signal goes on to that process, and the launcher ends with the next
    stage's own code."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        case = f"{signal.Signals(number).name} while waiting"
        host.clean()
        seconds, _ = run(case, unattended, [], 128 + number, signal_after=(0.5, number),
                         sleep_ms="20000")
        check(seconds < 15, f"{case}: the next stage ended at once ({seconds:.1f} s)")
        check(left_of_run() == [], f"{case}: nothing of the run left: {left_of_run()}")
    case = "SIGTERM while a process left behind runs"
    host.clean()
    marker = os.path.join(work, "grandchild")
    if os.path.exists(marker):
        os.remove(marker)
    seconds, _ = run(case, unattended, [], 5, signal_after=(1.0, signal.SIGTERM),
                     grandchild=marker, grandchild_ms="20000", exit="5")
    check(seconds < 15, f"{case}: the process left behind ended at once ({seconds:.1f} s)")
    check(not os.path.exists(marker), f"{case}: the process left behind was ended")
    check(left_of_run() == [], f"{case}: nothing of the run left: {left_of_run()}")


TOO_LONG = re.compile(r"Die Befehlszeile für (.*) ist zu lang: (\d+) Zeichen, höchstens (\d+)\.")


def case_too_long():
    """A command line longer than the host takes is refused with the report
    (its length and the limit), nothing started; one that just fits starts
    with every argument. Natively the launcher's own path is short and its
    TMPDIR long, as counted by the kernel (ARG_MAX); under wine a copy of
    the launcher at a short path, its staged program's longer (32767 UTF-16
    units with the zero)."""
    if wine:
        return case_too_long_wine()
    kernel_cap = 6 * 1024 * 1024
    limit = min(os.sysconf("SC_ARG_MAX"), kernel_cap)
    long_host = Native(os.path.join(work, *["t" * 200] * 2))
    staged = os.path.join(long_host.staging, "Setup.exe")

    def strings(items):
        return sum(len(item.encode()) + 1 for item in items)

    launch_env = dict(env, TMPDIR=long_host.temp, **told(arguments=reported))
    env_size = strings(f"{k}={v}" for k, v in launch_env.items())

    def size_without_file_name(arguments):
        return (strings([staged] + arguments) + env_size
                + 8 * (1 + len(arguments) + len(launch_env)))

    def arguments_of(total):
        """Arguments that make the next stage's size total, the last
        /LAST=tail and padding."""
        arguments = []
        while total - size_without_file_name(arguments) - file_name > 100000 + 200:
            arguments.append("a" * 100000)
        last = total - size_without_file_name(arguments) - file_name - 1 - 8
        return arguments + ["/LAST=tail" + "z" * (last - len("/LAST=tail"))]

    def attempt(case, total, code):
        if os.path.exists(reported):
            os.remove(reported)
        arguments = arguments_of(total)
        long_host.clean()
        got, _, error = long_host.run(unattended, arguments, told(arguments=reported))
        check(got == code, f"{case}: exit code {got}, expected {code}: {error[-300:]!r}")
        return arguments, error

    file_name = len("/dev/fd/N") + 1  # as the launcher starts its held program
    _, error = attempt("too long", limit + 100, 1)
    said = TOO_LONG.search(error)
    check(said is not None, f"too long: the report names the length: {error[-300:]!r}")
    if said:
        check(said.group(1) == staged and int(said.group(3)) == limit,
              f"too long: the program and the limit {limit}: {said.groups()[0][-40:]}, "
              f"{said.group(3)}")
        # The descriptor's number as the launcher counted it: /dev/fd/ and
        # one or two digits.
        file_name += int(said.group(2)) - (limit + 100)
        check(file_name in (10, 11), f"too long: the file name counted as /dev/fd/N ({file_name})")
    check(not os.path.exists(reported), "too long: nothing started")
    arguments, error = attempt("just fits", limit, 0)
    check(arguments_seen() == arguments,
          f"just fits: the next stage got every argument ({len(arguments_seen() or [])} of "
          f"{len(arguments)})")
    _, error = attempt("one byte too long", limit + 1, 1)
    check(f"zu lang: {limit + 1} Zeichen, höchstens {limit}." in error,
          f"one byte too long: the report: {error[-200:]!r}")
    check(not os.path.exists(reported), "one byte too long: nothing started")
    remove_folder(long_host.staging)


def case_descriptors():
    """Natively: the next stage holds no descriptor of the launcher's (none
    but 0 to 2), started either way: as its child (wait) and detached
    (without wait)."""
    listing = os.path.join(work, "descriptors")
    for launcher, how in ((unattended, "kept"), (forwarding, "detached")):
        host.clean()
        if os.path.exists(listing):
            os.remove(listing)
        run(f"descriptors ({how})", launcher, [], 0, descriptors=listing)
        check(wait_for(lambda: os.path.exists(listing)), f"descriptors ({how}): listed")
        time.sleep(0.2)
        held = open(listing).read() if os.path.exists(listing) else None
        check(held == "", f"descriptors ({how}): the next stage holds only 0 to 2: {held!r}")


def launcher_copy():
    """Under wine: a copy of the unattended launcher at a short path with a
    blank in it ("<tmp>/unattended 39xxxx/Velmora Setup.exe"), made once."""
    global copied
    if copied is None:
        folder = tempfile.mkdtemp(prefix="unattended ", dir="/tmp")
        copied = os.path.join(folder, "Velmora Setup.exe")
        shutil.copy(unattended, copied)
    return copied


copied = None


def case_quoted_blank():
    """Under wine: the launcher's own path quoted, with blanks in it; the
    tail after its closing quote reaches the next stage (not the rest after
    the path's first blank)."""
    for tail in ['/S /D=C:\\Program Files\\Velmora 9 "a b"', ""]:
        host.clean()
        run(f"quoted path with a blank, tail {tail!r}", launcher_copy(), tail, 0)
        check(arguments_seen() == tail,
              f"quoted path with a blank: the next stage got {arguments_seen()!r}, "
              f"expected {tail!r}")


def case_too_long_wine():
    limit = 32767
    fixed = 2 + len(host.program) + 1 + 1  # the quotes, the blank, the zero
    copy = windows_path(launcher_copy())
    check(len(copy) < len(host.program), f"the copy's path is the shorter: {copy}")
    for case, length, code in [("just fits", limit, 0), ("one unit too long", limit + 1, 1)]:
        host.clean()
        tail = "/S " + "x" * (length - fixed - len("/S  /LAST=tail")) + " /LAST=tail"
        _, error = run(case, launcher_copy(), tail, code, unseen=True)
        if code == 0:
            seen = arguments_seen()
            check(seen == tail, f"{case}: the whole tail reached the next stage "
                                f"({len(seen or '')} of {len(tail)}, ends {(seen or '')[-12:]!r})")
            continue
        check(f"Die Befehlszeile für {host.program} ist zu lang: {length} Zeichen, höchstens "
              f"{limit}." in error, f"{case}: the report names both: {error[-300:]!r}")
        check(arguments_seen() is None, f"{case}: nothing started")


def case_breakaway():
    """Under wine: a program that the next stage starts outside the job on
    purpose (CREATE_BREAKAWAY_FROM_JOB) runs, and is not waited for."""
    host.clean()
    marker = os.path.join(work, "breakaway")
    if os.path.exists(marker):
        os.remove(marker)
    seconds, _ = run("breakaway", unattended, "", 0, breakaway=host.path(marker))
    # It writes its file ten seconds after it started: the launcher that
    # ended before that did not wait for it.
    check(not os.path.exists(marker),
          f"breakaway: the launcher did not wait for it (it ended after {seconds:.1f} s)")
    check(wait_for(lambda: os.path.exists(marker), 40), "breakaway: the program outside ran")


def case_handles():
    """Under wine: the next stage holds no handle of the launcher's (the
    staging folder, its lock, Setup.exe), started as the launcher starts it
    elevated (CreateProcessW), with and without wait. Wine runs every
    program elevated: the shell's way (ShellExecuteExW) is not seen here.
    Its own working folder is one handle of the staging folder that it
    holds itself."""
    listing = os.path.join(work, "handles")
    for launcher, how in ((unattended, "kept"), (forwarding, "detached")):
        host.clean()
        if os.path.exists(listing):
            os.remove(listing)
        run(f"handles ({how})", launcher, "", 0, handles=host.path(listing))
        check(wait_for(lambda: os.path.exists(listing)), f"handles ({how}): listed")
        time.sleep(0.5)
        lines = open(listing, encoding="utf-8").read().splitlines() \
            if os.path.exists(listing) else []
        check(any(" File " in line for line in lines), f"handles ({how}): some are seen: {lines}")
        folder = [line for line in lines if line.rstrip("\\").endswith(STAGING)]
        program = [line for line in lines if line.endswith("\\Setup.exe")]
        lock = [line for line in lines if "LauncherStagingFolder" in line]
        check(len(folder) <= 1 and not program and not lock,
              f"handles ({how}): none of the launcher's: {folder + program + lock}")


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
CASES += [("too long", case_too_long)]
if wine:
    CASES += [("quoted blank", case_quoted_blank), ("breakaway", case_breakaway),
              ("handles", case_handles)]
if not wine:
    CASES += [("found right", case_found_right), ("lock", case_lock_let_go),
              ("swapped folder", case_swapped_folder), ("signals", case_signals),
              ("descriptors", case_descriptors)]
for name, case in CASES:
    if not only or name in only:
        began = time.monotonic()
        case()
        print(f"{name}: {time.monotonic() - began:.1f} s", flush=True)
host.clean()
if copied:
    shutil.rmtree(os.path.dirname(copied), ignore_errors=True)
checks.finish()
