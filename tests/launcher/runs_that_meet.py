#!/usr/bin/env python3
"""Runs of the launcher that meet, each with a next stage that checks every
staged file when it starts and again a moment later through the files it
keeps open (checking_next_stage): no next stage may ever see a torn, empty
or missing file, and every launcher must end with exit code 0.

  fresh     two launchers started together over no staging folder
  existing  two launchers started together over the folder of an earlier run
  sequence  runs one after the other, each launcher waited for, its next
            stage still at work while the next run stages
  killed    a launcher killed at a random moment of its run, then a run
            that must not be kept waiting and leaves no temporary name
  held      a launcher started while another process holds the lock between
            runs (HOLDER, which takes it as a first run does): it waits and
            stages nothing, and goes on once the lock is let go

Two launchers never work at once: the files of each staging folder (under
wine every run works in a folder of its own) were written in a span of time
that no other folder's span meets.

It prints a line of figures per kind: rounds, launchers that ended with
the report, next stages that found a wrong file, rounds in which the next
stage was started twice.

usage: runs_that_meet.py [--wine WINE] [--rounds N] [--only KIND]... --holder HOLDER
                         LAUNCHER CHECKER PAYLOAD_DIR STAGED_DIR WORK
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

args = sys.argv[1:]
wine, rounds, only, rows, holder = None, 20, [], None, None
while args and args[0].startswith("--"):
    option, value, args = args[0], args[1], args[2:]
    if option == "--wine":
        wine = value
    elif option == "--rounds":
        rounds = int(value)
    elif option == "--only":
        only.append(value)
    elif option == "--rows":  # the manifest's rows as the build generated them
        rows = value
    elif option == "--holder":
        holder = os.path.abspath(value)
launcher, checker, payload_dir, staged_dir, work = map(os.path.abspath, args)
STAGING = "Inst-Setup_Velmora9_Win64"
failures = []


def ended_well(code, error):
    """Exit code 0: what the other run does never ends a run with the report
    (under wine, where every folder found is moved aside, one that cannot be
    moved while the other run's next stage works in it gives way to a folder
    under a fresh name beside it)."""
    return code == 0


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what.replace("\n", " | "), flush=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\") if wine else path


# The expected files under their staged names: containers as the build
# staged them, the others as they lie in the payload folder; "Setup.exe" is
# the checking next stage itself (and "Setup.ex_" its container).
expected = os.path.join(work, "expected")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(expected)
names = re.findall(r'^\s*\{"Test\d+", "([^"]+)"\}', open(rows).read(), re.M)
assert len(names) == 33, names
for name in names:
    source = os.path.join(staged_dir if name.endswith("_") else payload_dir, name)
    if name == "Setup.ex_":  # the checking next stage's container, beside it
        source = os.path.join(os.path.dirname(checker), "checking", name)
    shutil.copyfile(source, os.path.join(expected, name))
shutil.copyfile(checker, os.path.join(expected, "Setup.exe"))

logs = os.path.join(work, "logs")
if wine:  # wine's own TEMP: the runs there stage where a user's would
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
    from wine_checks import remove_folder, staging_folder  # noqa: E402
    staging = staging_folder(wine, dict(os.environ, WINEDEBUG="-all"))[1]
    temp = os.path.dirname(staging)
else:
    temp = os.path.join(work, "temp")
    staging = os.path.join(temp, STAGING)


def environment(hold_ms):
    env = dict(os.environ, CHECK_EXPECTED=windows_path(expected), CHECK_LOG=windows_path(logs),
               CHECK_HOLD_MS=str(hold_ms))
    if wine:
        env.update(WINEDEBUG="-all")
    else:
        env.update(TMPDIR=temp)
    return env


def start(hold_ms):
    return subprocess.Popen(([wine] if wine else []) + [launcher], env=environment(hold_ms),
                            cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def finish(process):
    _, error = process.communicate(timeout=180)
    error = error.decode("utf-16-le" if wine else "utf-8", errors="replace")
    return process.returncode, error.replace("\r\n", "\n")


def next_stages(count, timeout=60):
    """The lines of the next stages' logs once count of them are there."""
    deadline = time.monotonic() + timeout
    while True:
        files = os.listdir(logs)
        if len(files) >= count or time.monotonic() > deadline:
            break
        time.sleep(0.02)
    time.sleep(0.05)
    lines = []
    for name in os.listdir(logs):
        lines.append(open(os.path.join(logs, name)).read().strip())
        os.remove(os.path.join(logs, name))
    return lines


def fresh_logs():
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)


def reset_temp():
    if wine:  # the staging folder and those moved aside beside it
        for name in os.listdir(temp):
            if name.startswith(STAGING):
                remove_folder(os.path.join(temp, name))
        return
    shutil.rmtree(temp, ignore_errors=True)
    os.makedirs(temp)


def figures(kind, reports, wrong, twice, extra=""):
    print(f"{kind}: {rounds} rounds, {reports} launchers ended with the report, {wrong} next "
          f"stages found a wrong file, {twice} rounds started the next stage twice{extra}",
          flush=True)


def staged_files():
    """The payload files in the staging folders of temp, as folder/name."""
    found = []
    for folder in sorted(os.listdir(temp)):
        if folder.startswith(STAGING) and os.path.isdir(os.path.join(temp, folder)):
            found += [f"{folder}/{n}" for n in os.listdir(os.path.join(temp, folder))
                      if n in names]
    return found


def check_worked_apart(label, since):
    """Each staging folder's files were written within a span of time (a
    launcher's work there: its first payload file to its Setup.exe); no two
    folders' spans that end after since (time.time_ns()) meet."""
    spans = []
    for folder in os.listdir(temp):
        path = os.path.join(temp, folder)
        if not folder.startswith(STAGING) or not os.path.isdir(path):
            continue
        times = [os.stat(os.path.join(path, n)).st_mtime_ns for n in os.listdir(path)
                 if n in names or n == "Setup.exe"]
        if times and max(times) >= since:
            spans.append((min(times), max(times), folder))
    spans.sort()
    for (_, end, first), (begin, _, second) in zip(spans, spans[1:]):
        check(end <= begin, f"{label}: two launchers worked at once, in {first} and {second} "
                            f"({(end - begin) / 1e6:.0f} ms together)")


def leftovers():
    """Names in the staging folder that are neither payload nor known."""
    known = set(names) | {"Setup.exe"}
    return sorted(n for n in os.listdir(staging) if n not in known) if os.path.isdir(staging) else []


def two_at_once(kind, over_existing):
    reports = wrong = twice = 0
    reset_temp()
    fresh_logs()
    if over_existing:
        code, error = finish(start(0))
        check(code == 0, f"{kind}: the first run ended with {code}: {error}")
        next_stages(1)
    for n in range(rounds):
        if not over_existing:
            reset_temp()
        fresh_logs()
        since = time.time_ns()
        pair = [start(0), start(0)]
        ends = [finish(p) for p in pair]
        started = sum(1 for code, _ in ends if code == 0)
        for code, error in ends:
            if code != 0:
                reports += 1
            check(ended_well(code, error),
                  f"{kind} round {n}: a launcher ended with {code}: {error.strip()}")
        wrong += check_next_stages(started, f"{kind} round {n}")
        twice += started == 2
        check(leftovers() == [], f"{kind} round {n}: left in the folder: {leftovers()}")
        check_worked_apart(f"{kind} round {n}", since)
    figures(kind, reports, wrong, twice)


def check_next_stages(started, label):
    """Checks that each started launcher's next stage ran and found its files;
    returns how many found something else."""
    lines = next_stages(started)
    check(len(lines) == started, f"{label}: {len(lines)} next stages for {started}")
    wrong = 0
    for line in lines:
        if line != "ok":
            wrong += 1
        check(line == "ok", f"{label}: a next stage found {line}")
    return wrong


def sequence(kind):
    reports = wrong = 0
    reset_temp()
    fresh_logs()
    started = 0
    for n in range(rounds):
        code, error = finish(start(300))
        started += code == 0
        if code != 0:
            reports += 1
        check(ended_well(code, error), f"{kind} run {n}: ended with {code}: {error.strip()}")
    wrong += check_next_stages(started, kind)
    figures(kind, reports, wrong, 0)


def killed(kind):
    """A launcher killed at a random moment; the next run must end 0 at
    once, with every file right and no temporary name left behind."""
    reports = wrong = 0
    slowest = 0.0
    reset_temp()
    for n in range(rounds):
        fresh_logs()
        victim = start(0)
        time.sleep(random.uniform(0, 1.5 if wine else 0.03))
        victim.send_signal(signal.SIGKILL)
        victim.wait()
        next_stages(0, timeout=0)
        began = time.monotonic()
        code, error = finish(start(0))
        slowest = max(slowest, time.monotonic() - began)
        if code != 0:
            reports += 1
        check(ended_well(code, error),
              f"{kind} round {n}: the run after ended with {code}: {error.strip()}")
        lines = next_stages(1 if code == 0 else 0)
        for line in lines:
            if line != "ok":
                wrong += 1
            check(line == "ok", f"{kind} round {n}: next stage found {line}")
        check(leftovers() == [], f"{kind} round {n}: left in the folder: {leftovers()}")
    check(slowest < 30, f"{kind}: a run after a killed one took {slowest:.1f} s")
    figures(kind, reports, wrong, 0, f", the run after took at most {slowest:.2f} s")


def held(kind):
    """Another process holds the lock: a launcher started then stages
    nothing and does not end; once the lock is let go it goes on at once,
    stages and hands over. The launcher makes the staging folder before it
    waits for the lock (under wine there is none before it starts; natively
    the lock is taken on the folder, so it is there already)."""
    reports = wrong = 0
    slowest = 0.0
    ready, release = os.path.join(work, "ready"), os.path.join(work, "release")
    for n in range(rounds):
        reset_temp()
        if not wine:
            os.makedirs(staging, mode=0o700)
        fresh_logs()
        for name in (ready, release):
            if os.path.exists(name):
                os.remove(name)
        lock = subprocess.Popen(([wine] if wine else []) + [holder, windows_path(ready),
                                                             windows_path(release)],
                                env=environment(0), cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready) and lock.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if not os.path.exists(ready):
            lock.kill()
            check(False, f"{kind} round {n}: the holder did not take the lock ({lock.wait()})")
            continue
        launcher = start(0)
        deadline = time.monotonic() + 30
        while wine and not os.path.isdir(staging) and time.monotonic() < deadline:
            time.sleep(0.02)
        time.sleep(2 if wine else 0.3)  # far longer than staging takes
        check(launcher.poll() is None, f"{kind} round {n}: the launcher ended while the lock "
                                       f"was held, with {launcher.poll()}")
        check(staged_files() == [], f"{kind} round {n}: staged while the lock was held: "
                                    f"{staged_files()[:3]}")
        began = time.monotonic()
        open(release, "w").close()
        code, error = finish(launcher)
        slowest = max(slowest, time.monotonic() - began)
        if code != 0:
            reports += 1
        check(ended_well(code, error), f"{kind} round {n}: ended with {code}: {error.strip()}")
        wrong += check_next_stages(1 if code == 0 else 0, f"{kind} round {n}")
        check(lock.wait(timeout=60) == 0, f"{kind} round {n}: the holder ended with {lock.poll()}")
    check(slowest < 30, f"{kind}: a run took {slowest:.1f} s after the lock was let go")
    figures(kind, reports, wrong, 0, f", a run ended at most {slowest:.2f} s after the lock "
                                     "was let go")


kinds = {"fresh": lambda k: two_at_once(k, False), "existing": lambda k: two_at_once(k, True),
         "sequence": sequence, "killed": killed, "held": held}
for kind, run in kinds.items():
    if not only or kind in only:
        run(kind)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
