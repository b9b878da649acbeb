"""How the release runs its tools and how it ends.

Every tool runs in a process group of its own, with no terminal, so that
the release alone decides when the tool ends: a signal to the release (INT
from the terminal, TERM, HUP, or the end of the process that started it,
which arrives as HUP) raises Interrupted in the release, which ends the
running tool with everything the tool started, removes what the release
made and ends with 128 + the signal's number. A signal that was ignored
when the release started (nohup, a background job of a shell) stays
ignored. Every failure of a step raises Failed with the step and the reason.
"""
import ctypes
import os
import resource
import signal
import subprocess
import time

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
PR_SET_PDEATHSIG = 1


class Failed(Exception):
    def __init__(self, step, why, code=1):
        super().__init__(f"{step}: {why}")
        self.step = step
        self.why = why
        self.code = code


class Interrupted(BaseException):
    """A signal ends the release: raised wherever the release is, so that
    every cleanup on the way out runs."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def _interrupted(signum, frame):
    # Later signals wait until the release has removed what it made.
    signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)
    raise Interrupted(signum)


def catch_signals():
    """Turns INT, TERM and HUP into Interrupted, the end of the parent into
    HUP, and keeps core dumps of the tools (which may hold a PIN or a
    password) from being written."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for signum in SIGNALS:
        if signal.getsignal(signum) != signal.SIG_IGN:
            signal.signal(signum, _interrupted)
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGHUP, 0, 0, 0)
    except (OSError, AttributeError):
        pass  # not Linux: the end of the parent is not noticed


def hold_signals():
    """From here on the release ends as it would without a signal: a signal
    that arrives waits, and the process ends before taking it."""
    signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)


def _end(process):
    """Ends a tool and everything it started: TERM to its group, KILL after
    five seconds."""
    for signum, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, None)):
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            pass
        try:
            process.wait(wait)
            break
        except subprocess.TimeoutExpired:
            continue


def start(args, **kwargs):
    """A tool started in a process group of its own, without a terminal."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen(args, start_new_session=True, **kwargs)


def finish(process, timeout=None):
    """Waits for a tool started with start(); ends it (and its group) when
    the release is interrupted or the time runs out (then returns None)."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        _end(process)
        return None
    except BaseException:
        _end(process)
        raise


def run(args, timeout=120, input=None, **kwargs):
    """Runs a tool to its end and returns its CompletedProcess (text); a
    tool that gives no answer within `timeout` seconds is ended and returns
    124."""
    process = start(args, stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    try:
        out, err = process.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired:
        _end(process)
        return subprocess.CompletedProcess(args, 124, "", f"{args[0]} gave no answer in {timeout} s")
    except BaseException:
        _end(process)
        raise
    return subprocess.CompletedProcess(args, process.returncode, out, err)


def last_line(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else "(no output)"


def hold(step):
    """For the project's tests only: RELEASE_TEST_HOLD=<step> stops the
    release at that step (with what it made so far in place) until a signal
    ends it."""
    if os.environ.get("RELEASE_TEST_HOLD") == step:
        print(f"release: {step}: holding (RELEASE_TEST_HOLD)", flush=True)
        while True:
            time.sleep(60)
