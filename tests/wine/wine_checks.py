"""What the wine tests share: counting their checks, the closing line and
exit code, where the launcher stages its files under wine's TEMP, the
folders it moved aside there, the next stage's log and its end, removing a
folder with read-only files in it, and a virtual display."""
import os
import re
import shutil
import stat
import subprocess
import sys
import time

STAGING_NAME = "Inst-Setup_Velmora9_Win64"


class Checks:
    def __init__(self):
        self.count = 0
        self.failures = []

    def check(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)
            print("FAILED:", what)

    def finish(self):
        print(f"{self.count - len(self.failures)} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)


def wine_output(wine, env, *args):
    """The output of a wine program that answers a question (TEMP, a path).
    On a busy machine wine may fail to start a process: a run that ends
    with anything but 0, or says nothing, is tried again a few times; then
    the test ends saying that no process could be run, rather than going
    on with an empty answer."""
    for attempt in range(5):
        if attempt:
            time.sleep(0.5 * 2 ** attempt)
        result = subprocess.run([wine, *args], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=120)
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout.strip()
    raise RuntimeError(f"could not run {' '.join(args)} under wine, 5 tries (the machine's "
                       f"failure, not the launcher's): exit {result.returncode}, "
                       f"{result.stderr.strip()[-300:]!r}")


def staging_folder(wine, env):
    """wine's TEMP as Windows sees it, and the staging folder on this side."""
    temp = wine_output(wine, env, "cmd.exe", "/c", "echo %TEMP%")
    unix_temp = wine_output(wine, env, "winepath.exe", "-u", temp)
    return temp, os.path.join(unix_temp, STAGING_NAME)


def moved_aside(temp):
    """The staging folders moved aside in temp ("<name>.<8 hex digits>")."""
    pattern = re.compile(re.escape(STAGING_NAME) + r"\.[0-9A-F]{8}$")
    return sorted(os.path.join(temp, n) for n in os.listdir(temp) if pattern.match(n))


def next_stage_log(folder):
    """The next stage's log in folder once it is complete, or what there is
    after 20 s ("" when there is none)."""
    path = os.path.join(folder, "SetupDemo.log")
    log = ""
    for _ in range(200):
        if os.path.exists(path):
            log = open(path, encoding="utf-8", errors="replace").read()
            if "\nresult: " in log:
                break
        time.sleep(0.1)
    return log


def wait_until_ended(env, needle, timeout=60):
    """Waits until no process of this wine prefix runs with needle in its
    command line (wine shows a program's Windows command line as the
    process's): a next stage that has written its log may still be on its
    way out, and holds its folder until it is gone. True when none is left."""
    prefix = env.get("WINEPREFIX", os.path.expanduser("~/.wine")).encode()
    deadline = time.monotonic() + timeout
    while True:
        running = False
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if needle.encode() not in f.read():
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    running = running or b"WINEPREFIX=" + prefix + b"\0" in f.read()
            except OSError:
                continue
        if not running or time.monotonic() > deadline:
            return not running
        time.sleep(0.1)


def remove_folder(path):
    """Removes path with everything in it, read-only files too."""
    for root, _, files in os.walk(path):
        for name in files:
            os.chmod(os.path.join(root, name), stat.S_IRUSR | stat.S_IWUSR)
    shutil.rmtree(path, ignore_errors=True)


class VirtualDisplay:
    """An 800x600 Xvfb display on a number that no other display holds; its
    name is .name. stop() ends it."""

    def __init__(self):
        number = 90 + os.getpid() % 100
        while os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        self._xvfb = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "800x600x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def stop(self):
        self._xvfb.terminate()
        self._xvfb.wait()
