#!/usr/bin/env python3
"""Tests scripts/release.sh with throw-away certificates and a time-stamp
authority on 127.0.0.1.

First the failures, none of which may build: a wrong password, a key that
does not match its certificate, an expired certificate, one without code
signing, a time-stamp server that never answers or answers a byte at a time
(within the bounded wait), one whose stamps do not verify against the given authority, a bad
description, --force on a folder that holds no release, and an existing
product without --force. Each must end
non-zero with one line "release: <step> failed: ...", leave --out (and the
folder beside it) exactly as it was, and leave no build folder behind.

Then one full release of the default description, signed and time-stamped,
into a folder that holds an older release (--force): sha256sum -c and
osslsigncode verify (against the authority and the time-stamp authority)
accept what it wrote, the build record names the revision, the
description's and every payload file's SHA-256, the toolchain and
SOURCE_DATE_EPOCH, and the password stands on no command line that the
release ran, nor in its output or record.

usage: release_test.py SOURCE_DIR WORK_DIR [HOST_LZHPACK]
WORK_DIR is made afresh. HOST_LZHPACK (a native lzhpack) spares the two
builds their own.
"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, HERE)
import authorities  # noqa: E402
from wine_checks import Checks  # noqa: E402

PRODUCT = "Setup_Velmora9_Win64.exe"
# Logs every command line of openssl and osslsigncode, then runs the tool.
WRAPPER = """#!/bin/sh
printf '%s\\n' "$0 $*" >> "{log}"
exec /usr/bin/{tool} "$@"
"""


def snapshot(folder):
    """Every entry under folder: its kind, mode, time and bytes."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            data = open(path, "rb").read() if os.path.isfile(path) else None
            state[os.path.relpath(path, folder)] = (st.st_mode, st.st_mtime_ns, data)
    return state


def main():
    source, work = sys.argv[1:3]
    host_lzhpack = sys.argv[3] if len(sys.argv) > 3 and os.path.isfile(sys.argv[3]) else None
    source = os.path.abspath(source)
    work = os.path.abspath(work)
    checks = Checks()
    check = checks.check
    shutil.rmtree(work, ignore_errors=True)
    keys = os.path.join(work, "keys")
    authorities.make_keys(keys)
    bad_description = os.path.join(work, "bad.json")
    with open(bad_description, "w") as f:
        json.dump({"titel": "Velmora", "files": ["Readme.txt"],
                   "next_stage": {"container": "Setup.ex_", "program": "Setup.exe"}}, f)

    # The wrappers that log what the release runs.
    tools = os.path.join(work, "tools")
    os.makedirs(tools)
    log = os.path.join(work, "commands.log")
    for tool in ("openssl", "osslsigncode"):
        path = os.path.join(tools, tool)
        with open(path, "w") as f:
            f.write(WRAPPER.format(log=log, tool=tool))
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"],
               no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")

    # An older release, which only --force replaces.
    releases = os.path.join(work, "releases")
    out = os.path.join(releases, "9.1")
    os.makedirs(out)
    for name, data in ((PRODUCT, b"MZ an older product"), ("old-note.txt", b"from 9.0\n")):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def release(*options, description="payload/launcher.json", out=out):
        args = [os.path.join(source, "scripts", "release.sh"), "--description",
                os.path.join(source, description), "--payload", os.path.join(source, "payload", "demo"),
                "--out", out, *options]
        if host_lzhpack:
            args += ["--host-lzhpack", host_lzhpack]
        began = time.monotonic()
        result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=1800,
                                stdin=subprocess.DEVNULL)
        return result, time.monotonic() - began

    # Someone's own folder, which not even --force replaces.
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "letters"))
    with open(os.path.join(home, "notes.txt"), "w") as f:
        f.write("mine\n")

    server = authorities.TimeStampServer(keys)
    hole = authorities.BlackHole()
    trickle = authorities.Trickle()
    try:
        signed = ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/password"]
        stamped = ["--timestamp", server.url, "--timestamp-ca", f"{keys}/tsa-ca.pem"]
        failures = [
            ("a wrong password", "signing key", "the password does not open",
             ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/wrong-password", "--force"]),
            ("a key that does not match its certificate", "signing key", "does not match its certificate",
             ["--pkcs12", f"{keys}/mismatched.p12", "--password-file", f"{keys}/password", "--force"]),
            ("an expired certificate", "signing key", "expired on",
             ["--pkcs12", f"{keys}/expired.p12", "--password-file", f"{keys}/password", "--force"]),
            ("a certificate without code signing", "signing key", "does not allow code signing",
             ["--pkcs12", f"{keys}/server.p12", "--password-file", f"{keys}/password", "--force"]),
            ("a time-stamp server that never answers", "time-stamp server", "did not answer within 2 s",
             signed + ["--timestamp", hole.url, "--timestamp-ca", f"{keys}/tsa-ca.pem",
                       "--timestamp-wait", "2", "--force"]),
            ("a time-stamp server that answers a byte every half second", "time-stamp server",
             "did not answer within 2 s",
             signed + ["--timestamp", trickle.url, "--timestamp-ca", f"{keys}/tsa-ca.pem",
                       "--timestamp-wait", "2", "--force"]),
            ("stamps that do not verify against the given authority", "time-stamp server",
             "does not verify against", signed + ["--timestamp", server.url, "--timestamp-ca",
                                                  f"{keys}/ca.pem", "--force"]),
            ("a bad description", "description", "unknown key 'titel'",
             signed + stamped + ["--force"], "bad.json"),
            ("--force on a folder that holds no release", "--out", "holds files that are no release",
             signed + stamped + ["--force"], None, home),
            ("an existing product without --force", "--out", f"already holds a product ({PRODUCT})",
             signed + stamped),
        ]
        build = os.path.join(source, "build")
        for what, step, reason, options, *other in failures:
            before = snapshot(releases)
            home_before = snapshot(home)
            builds_before = sorted(os.listdir(build)) if os.path.isdir(build) else []
            kwargs = {"description": os.path.join(work, other[0])} if other and other[0] else {}
            if other[1:]:
                kwargs["out"] = other[1]
            result, seconds = release(*options, **kwargs)
            lines = result.stderr.strip().splitlines()
            print(f"  {what} ({seconds:.1f} s): {result.stderr.strip()}")
            check(result.returncode == 1, f"{what}: ends with 1 (got {result.returncode})")
            check(len(lines) == 1 and lines[0].startswith(f"release: {step} failed: ")
                  and reason in lines[0], f"{what}: one line naming the step {step!r} and {reason!r}")
            check(snapshot(releases) == before and snapshot(home) == home_before,
                  f"{what}: --out and the folder beside it as they were")
            builds_after = sorted(os.listdir(build)) if os.path.isdir(build) else []
            check(builds_after == builds_before, f"{what}: nothing built")
            check(seconds < 20, f"{what}: fails within seconds ({seconds:.1f} s)")
        with open(log) as f:
            commands = f.read()
        check(authorities.PASSWORD not in commands and "pass word" not in commands,
              "no command line of the failed releases holds the password")

        before_requests = server.requests
        result, seconds = release(*signed, *stamped, "--force")
        print(result.stdout, end="")
        print(f"  the full release took {seconds:.0f} s")
        check(result.returncode == 0, f"the release succeeds\n{result.stderr}")
        check(server.requests >= before_requests + 2,
              "the time-stamp server was asked (the check before building, and the stamp)")
    finally:
        server.stop()
        hole.stop()
        trickle.stop()

    check(sorted(os.listdir(out)) == sorted([PRODUCT, "SHA256SUMS", "build-record.json"]),
          f"--out holds the product, SHA256SUMS and the build record only: {sorted(os.listdir(out))}")
    check(os.listdir(releases) == ["9.1"], f"no temporary folder left beside --out: {os.listdir(releases)}")
    summed = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
    check(summed.returncode == 0 and summed.stdout.count(": OK") == 2,
          f"sha256sum -c SHA256SUMS accepts both files\n{summed.stdout}{summed.stderr}")
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", f"{keys}/ca.pem", "-TSA-CAfile",
                               f"{keys}/tsa-ca.pem", "-in", os.path.join(out, PRODUCT)],
                              capture_output=True, text=True)
    check(verified.returncode == 0 and "Timestamp Server Signature verification: ok" in verified.stdout
          and "Signature verification: ok" in verified.stdout,
          f"osslsigncode verify accepts the signature and its time stamp\n{verified.stdout[-1500:]}")
    other = subprocess.run(["osslsigncode", "verify", "-CAfile", f"{keys}/tsa-ca.pem", "-in",
                            os.path.join(out, PRODUCT)], capture_output=True, text=True)
    check(other.returncode != 0, "and refuses it against an authority that did not sign it")

    with open(os.path.join(out, "build-record.json"), encoding="utf-8") as f:
        record_text = f.read()
    record = json.loads(record_text)
    revision = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                              text=True).stdout.strip()
    check(record["source"]["revision"] == revision and record["source"]["clean"] in (True, False),
          "the record names the revision and whether the tree was clean")
    commit_time = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                 capture_output=True, text=True).stdout.strip()
    check(os.environ.get("SOURCE_DATE_EPOCH") or str(record["SOURCE_DATE_EPOCH"]) == commit_time,
          "SOURCE_DATE_EPOCH is the commit time")
    demo = os.path.join(source, "payload", "demo")
    sums = {}
    for name in os.listdir(demo):
        sums[name] = subprocess.run(["sha256sum", os.path.join(demo, name)], capture_output=True,
                                    text=True).stdout.split()[0]
    check(record["payload"] == sums, "the record holds every payload file's SHA-256")
    check(record["description"]["sha256"] == subprocess.run(
        ["sha256sum", os.path.join(source, "payload", "launcher.json")], capture_output=True,
        text=True).stdout.split()[0], "and the description's")
    tools_found = record["toolchain"]
    check(all(key in tools_found for key in ("compiler", "windres", "binutils (linker)", "osslsigncode")),
          f"and the toolchain's versions: {sorted(tools_found)}")
    check("mingw32-g++" in tools_found["compiler"] and "windres" in tools_found["windres"],
          f"the cross compiler and its windres: {tools_found['compiler']}; {tools_found['windres']}")
    check(record["signature"]["timestamp"] == server.url, "the record names the time-stamp server")

    stripped = os.path.join(work, "unsigned.exe")
    subprocess.run(["osslsigncode", "remove-signature", "-in", os.path.join(out, PRODUCT),
                    "-out", stripped], capture_output=True)
    unsigned = subprocess.run(["sha256sum", stripped], capture_output=True, text=True).stdout.split()[0]
    check(unsigned == record["product"]["unsigned_sha256"],
          "without its signature the product is the unsigned build the record names")

    with open(log) as f:
        commands = f.read()
    check("osslsigncode sign" in commands and "openssl pkcs12" in commands,
          "the command log shows openssl and osslsigncode")
    for where, text in (("a command line", commands), ("the output", result.stdout + result.stderr),
                        ("the build record", record_text)):
        check(authorities.PASSWORD not in text and "pass word" not in text,
              f"the password stands nowhere in {where}")
    checks.finish()


if __name__ == "__main__":
    main()
