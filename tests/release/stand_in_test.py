#!/usr/bin/env python3
"""Tests what scripts/release.sh does after its checks, with a stand-in for
the build (stand_in_build.py, through RELEASE_TEST_BUILD) that takes a
product built earlier, so that each run takes seconds. Every release here is
signed with a throw-away PKCS#12 file and replaces an earlier release in
--out (--force).

- A second build that differs from the first is refused at the comparison,
  a product that fails its check is refused there, and a signed product
  that is not the unsigned build once its signature is removed (a stand-in
  for osslsigncode that changes a byte of the image, outside the
  signature, before it signs) is refused at the signature check: exit 1,
  one line, --out and the folders beside it as they were, the product
  nowhere but in the release's own build folder.
- SIGINT, SIGTERM and SIGHUP at each step (the checks, with the key's copies
  in place; the build; the signing; the writing, with the new release in a
  folder beside --out) end the release with 130, 143 and 129: --out as it
  was, no copy of the key or password, no build folder, and nothing that
  the build started still running. So does the end of the process that
  started the release.
- A release killed with SIGKILL leaves its key folder; the next release
  removes it, and only it: not a folder of a release that still runs, a
  link, nor another user's folder. Where the start times of processes
  cannot be read (/proc hidden in a mount namespace of its own), no folder
  can be told from a running release's: the release keeps every one.
- The version: `release.sh --version` prints the project's version as CMake
  read it from the sources (a full standard output fails it), and a release
  writes it into its build record.

usage: stand_in_test.py SOURCE_DIR WORK_DIR
WORK_DIR is made afresh; the vendor's folder and the releases go into a
temporary folder outside the sources, removed at the end. Needs the
windows-x86 build (the stand-in's product).
"""
import json
import os
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, HERE)
import authorities  # noqa: E402
from release_runs import PRODUCT, Releaser, earlier_release, make_vendor, snapshot  # noqa: E402
from wine_checks import Checks  # noqa: E402

# osslsigncode as a signer that changes the image would: the byte at 0x4E
# (the text of the MS-DOS program at the file's start, outside the
# signature) changed before it signs.
CHANGING_SIGNER = """#!/usr/bin/python3
import os, sys
args = sys.argv[1:]
if args[:1] == ["sign"]:
    at = args.index("-in") + 1
    changed = args[at] + ".changed"
    data = bytearray(open(args[at], "rb").read())
    data[0x4E] ^= 1
    open(changed, "wb").write(data)
    args[at] = changed
os.execv("/usr/bin/osslsigncode", ["osslsigncode", *args])
"""

# Where each step is held for its signal.
HOLDS = {"checks": "signing key", "sign": "signing", "write": "written"}


def default_signals():
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def read_until(process, text, seconds):
    """The release's standard output up to the line that holds text."""
    seen = ""
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + seconds
        while text not in seen and time.monotonic() < deadline:
            if selector.select(max(0, deadline - time.monotonic())):
                data = os.read(process.stdout.fileno(), 65536).decode()
                if not data:
                    break
                seen += data
    return seen


def pids(path):
    try:
        with open(path) as f:
            return [int(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def main():
    source, work = (os.path.abspath(arg) for arg in sys.argv[1:3])
    checks = Checks()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    outside = tempfile.mkdtemp(prefix="release-stand-in-")
    try:
        run_tests(checks.check, source, work, outside)
    finally:
        shutil.rmtree(outside, ignore_errors=True)
    checks.finish()


def run_tests(check, source, work, outside):
    keys = os.path.join(work, "keys")
    authorities.make_keys(keys)
    description, payload = make_vendor(source, os.path.join(outside, "vendor"))
    runtime = os.path.join(outside, "runtime")
    temporary = os.path.join(outside, "tmp")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(temporary)
    children = os.path.join(work, "children")
    built = os.path.join(source, "build", "windows-x86")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=temporary,
               RELEASE_TEST_BUILD=os.path.join(HERE, "stand_in_build.py"),
               STAND_IN_PRODUCT=os.path.join(built, "launcher", PRODUCT),
               STAND_IN_RC=os.path.join(built, "payload", "launcher.rc"), STAND_IN_PIDS=children)
    releaser = Releaser(source, env, description, payload)
    releases = os.path.join(outside, "releases")
    out = os.path.join(releases, "9.1")
    earlier_release(out)
    signed = ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/password", "--force",
              "--out", out]

    # Refused after the build: nothing reaches --out.
    changing = os.path.join(work, "changing-signer")
    os.makedirs(changing)
    with open(os.path.join(changing, "osslsigncode"), "w") as f:
        f.write(CHANGING_SIGNER)
    os.chmod(os.path.join(changing, "osslsigncode"), 0o755)
    for mode, step, reason, extra in [
            ("second-differs", "reproducibility",
             "the second build differs from the first in IMAGE_FILE_HEADER.TimeDateStamp", {}),
            ("bad-row", "product check", "FAILED: TEST4 byte-equal to row4", {}),
            ("changing-signer", "signature check",
             "without its signature the product is not the unsigned build",
             {"PATH": changing + os.pathsep + env["PATH"]})]:
        before = snapshot(outside)
        builds = releaser.builds()
        began = time.time()
        result, seconds = releaser.run(*signed, env=dict({"STAND_IN_MODE": mode}, **extra))
        lines = result.stderr.strip().splitlines()
        print(f"  {mode} ({seconds:.1f} s): {result.stderr.strip()}")
        check(result.returncode == 1 and len(lines) == 1
              and lines[0].startswith(f"release: {step} failed: ") and reason in lines[0],
              f"{mode}: ends with 1 and one line naming {step!r} and {reason!r}: {result.stderr}")
        check(snapshot(outside) == before,
              f"{mode}: --out and the folders beside it as they were, no copy of the key left")
        kept = [name for name in releaser.builds() if name not in builds]
        products = []
        for root, _, files in os.walk(os.path.join(source, "build")):
            products += [os.path.join(root, name) for name in files
                         if name == PRODUCT and os.path.getmtime(os.path.join(root, name)) > began - 1
                         and not any(os.path.join(source, "build", k) in root for k in kept)]
        check(products == [], f"{mode}: no product written but in the release's build folder: "
              f"{products}")
        # A reproducibility failure keeps both builds for a look; a failed check none.
        check(len(kept) == (1 if step == "reproducibility" else 0) and
              all(name in result.stderr for name in kept), f"{mode}: build folders kept: {kept}")
        for name in kept:
            shutil.rmtree(os.path.join(source, "build", name))

    # Signals at each step.
    for point in ("checks", "build", "sign", "write"):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = f"{signal.Signals(signum).name} at {point}"
            before = snapshot(outside)
            builds = releaser.builds()
            if os.path.exists(children):
                os.remove(children)
            extra = ({"STAND_IN_MODE": "hang"} if point == "build"
                     else {"RELEASE_TEST_HOLD": HOLDS[point]})
            began = time.monotonic()
            process = subprocess.Popen(releaser.command(signed), env=dict(env, **extra),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                       stdin=subprocess.DEVNULL, preexec_fn=default_signals)
            if point == "build":
                reached = wait_until(lambda: pids(children), 60)
            else:
                reached = "holding" in read_until(process, f"{HOLDS[point]}: holding", 60)
            key_folders = os.listdir(runtime)
            check(reached and len(key_folders) == 1 and "password" in os.listdir(
                os.path.join(runtime, key_folders[0])),
                f"{name}: the release reaches the step with the password's copy in place")
            process.send_signal(signum)
            try:
                _, err = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                _, err = process.communicate()
            seconds = time.monotonic() - began
            print(f"  {name} ({seconds:.1f} s): {err.strip().splitlines()[-1:]}")
            check(process.returncode == 128 + signum,
                  f"{name}: ends with {128 + signum} (got {process.returncode}): {err[-800:]}")
            check(f"release: ended by {signal.Signals(signum).name}" in err,
                  f"{name}: says what ended it: {err[-800:]}")
            check(os.listdir(runtime) == [] and os.listdir(temporary) == [],
                  f"{name}: no copy of the key or password left: {os.listdir(runtime)}")
            check(snapshot(outside) == before, f"{name}: --out and the folders beside it as they were")
            check(releaser.builds() == builds, f"{name}: no build folder left: {releaser.builds()}")
            check(not any(alive(pid) for pid in pids(children)),
                  f"{name}: nothing that the build started still runs")

    # The end of the process that started the release (a terminal closed, a
    # job ended), during the build.
    if os.path.exists(children):
        os.remove(children)
    started = os.path.join(work, "release.pid")
    parent = subprocess.Popen([sys.executable, "-c", (
        "import subprocess, sys, time\n"
        "p = subprocess.Popen(sys.argv[2:])\n"
        "open(sys.argv[1], 'w').write(str(p.pid))\n"
        "time.sleep(600)\n"), started, *releaser.command(signed)],
        env=dict(env, STAND_IN_MODE="hang"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        stdin=subprocess.DEVNULL, preexec_fn=default_signals)
    reached = wait_until(lambda: pids(children), 60)
    release_pid = pids(started)[0] if pids(started) else None
    parent.kill()
    parent.wait()
    check(reached and release_pid and wait_until(lambda: not alive(release_pid), 30),
          "the end of its parent ends the release")
    check(os.listdir(runtime) == [] and releaser.builds() == builds
          and not any(alive(pid) for pid in pids(children)),
          "and leaves no copy of the key, no build folder and nothing running")

    # SIGKILL: the key folder stays, and the next release removes it.
    process = subprocess.Popen(releaser.command(signed), env=dict(env, RELEASE_TEST_HOLD="signing key"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    read_until(process, "holding", 60)
    process.kill()
    process.communicate()
    left = os.listdir(runtime)
    check(len(left) == 1 and left[0].startswith("release-keys-"),
          f"a release killed with SIGKILL leaves its key folder: {left}")
    # Beside it: the folder of a release that runs (this test's own process
    # stands for it), a link to a folder, and another user's folder.
    with open(f"/proc/{os.getpid()}/stat") as f:
        start = f.read().rsplit(")", 1)[1].split()[19]
    running = os.path.join(runtime, f"release-keys-{os.getpid()}.{start}-running")
    victim = os.path.join(outside, "victim")
    link = os.path.join(runtime, "release-keys-1.1-link")
    others = os.path.join(runtime, "release-keys-2.2-others")
    for folder in (running, victim, others):
        os.makedirs(folder)
        with open(os.path.join(folder, "kept"), "w") as f:
            f.write("kept\n")
    os.symlink(victim, link)
    os.chown(others, 65534, 65534)
    hidden = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                             'mount -t tmpfs none /proc && exec "$@"', "sh",
                             *releaser.command(signed + ["--check"])],
                            env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            timeout=300)
    check(hidden.returncode == 0 and "removed" not in hidden.stdout and
          all(os.path.isfile(os.path.join(folder, "kept")) for folder in (running, others)) and
          os.path.isdir(os.path.join(runtime, left[0])),
          f"where the start times of processes cannot be read, a release keeps every key folder: "
          f"{hidden.returncode} {hidden.stdout}{hidden.stderr}")
    result, _ = releaser.run(*signed, "--check")
    removed = os.path.join(runtime, left[0])
    check(result.returncode == 0 and f"removed {removed}, left by a release that was killed"
          in result.stdout and not os.path.lexists(removed),
          f"the next release removes it and says so: {result.stdout}{result.stderr}")
    check(all(os.path.isfile(os.path.join(folder, "kept")) for folder in (running, victim, others))
          and os.path.islink(link), "and leaves a running release's folder, a link and another "
          "user's folder alone")

    # The version, as CMake read it from the project() line.
    with open(os.path.join(built, "CMakeCache.txt"), encoding="utf-8") as f:
        version = next(line.split("=", 1)[1].strip() for line in f
                       if line.startswith("CMAKE_PROJECT_VERSION:"))
    command = [os.path.join(source, "scripts", "release.sh"), "--version"]
    shown = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(shown.returncode == 0 and shown.stdout == f"release.sh {version}\n" and not shown.stderr,
          f"--version prints release.sh {version}: {shown.returncode} {shown.stdout!r} "
          f"{shown.stderr!r}")
    with open("/dev/full", "w") as full:
        shown = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, text=True,
                               stdin=subprocess.DEVNULL)
    check(shown.returncode == 1 and shown.stderr.count("\n") == 1
          and "No space left on device" in shown.stderr,
          f"--version to a full disk fails with one line: {shown.returncode} {shown.stderr!r}")
    result, _ = releaser.run(*signed)
    record = os.path.join(out, "build-record.json")
    written = json.load(open(record, encoding="utf-8")) if os.path.isfile(record) else {}
    check(result.returncode == 0 and written.get("version") == version,
          f"a release's build record holds the version {version}: {written.get('version')!r} "
          f"{result.stderr[-800:]}")


if __name__ == "__main__":
    main()
