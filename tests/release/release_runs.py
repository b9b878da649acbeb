"""What the release tests share: a vendor's folder outside the sources (the
default description and the demo payload with its own next stage), an
earlier release, wrappers that log the command lines of openssl and
osslsigncode, the release run with them, and snapshots of folders.
"""
import json
import os
import re
import shutil
import subprocess
import time

PRODUCT = "Setup_Velmora9_Win64.exe"
# Logs every command line of openssl and osslsigncode, then runs the tool.
WRAPPER = """#!/bin/sh
printf '%s\\n' "$0 $*" >> "{log}"
exec /usr/bin/{tool} "$@"
"""


def snapshot(folder):
    """Every entry under folder: its kind and mode, and a file's time and
    bytes (a folder's time changes with its entries, which are listed)."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            if os.path.isfile(path) and not os.path.islink(path):
                state[os.path.relpath(path, folder)] = (st.st_mode, st.st_mtime_ns,
                                                        open(path, "rb").read())
            else:
                state[os.path.relpath(path, folder)] = (st.st_mode, os.readlink(path)
                                                        if os.path.islink(path) else None)
    return state


def make_vendor(source, folder):
    """A vendor's description and payload folder: the default description,
    the demo payload, and as its next stage the demo next-stage program of
    the windows-x86 build. Returns the description's and the folder's
    paths."""
    os.makedirs(folder)
    description = os.path.join(folder, "launcher.json")
    shutil.copyfile(os.path.join(source, "payload", "launcher.json"), description)
    payload = os.path.join(folder, "files")
    shutil.copytree(os.path.join(source, "payload", "demo"), payload)
    shutil.copyfile(os.path.join(source, "build", "windows-x86", "payload", "setup_demo.exe"),
                    os.path.join(payload, "Setup.ex_"))
    return description, payload


def earlier_release(out, note=None):
    """A folder as an earlier release left it: its product, build record and
    SHA256SUMS (and a note beside them when `note` is given)."""
    os.makedirs(out)
    files = {PRODUCT: b"MZ an older product",
             "build-record.json": json.dumps({"product": {"name": PRODUCT}}).encode(),
             "SHA256SUMS": b"0 " + PRODUCT.encode() + b"\n"}
    if note:
        files[note] = b"from 9.0\n"
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def logging_tools(work):
    """A folder of wrappers for PATH, and the log they write."""
    tools = os.path.join(work, "tools")
    os.makedirs(tools)
    log = os.path.join(work, "commands.log")
    for tool in ("openssl", "osslsigncode"):
        path = os.path.join(tools, tool)
        with open(path, "w") as f:
            f.write(WRAPPER.format(log=log, tool=tool))
        os.chmod(path, 0o755)
    return tools, log


class Releaser:
    """Runs scripts/release.sh of `source` in `env`."""

    def __init__(self, source, env, description, payload, host_lzhpack=None):
        self.source = source
        self.env = env
        self.description = description
        self.payload = payload
        self.host_lzhpack = host_lzhpack

    def command(self, options, description=None, payload=None, out=None):
        args = [os.path.join(self.source, "scripts", "release.sh"),
                "--description", description or self.description,
                "--payload", payload or self.payload, *(["--out", out] if out else []), *options]
        if self.host_lzhpack:
            args += ["--host-lzhpack", self.host_lzhpack]
        return args

    def run(self, *options, env=None, cwd=None, **where):
        began = time.monotonic()
        result = subprocess.run(self.command(options, **where), env=dict(self.env, **(env or {})),
                                capture_output=True, text=True, timeout=1800,
                                stdin=subprocess.DEVNULL, cwd=cwd)
        return result, time.monotonic() - began

    def builds(self):
        """The release's build folders under build/ (release-<8 random>)."""
        build = os.path.join(self.source, "build")
        return sorted(name for name in os.listdir(build)
                      if re.match(r"release-[a-z0-9_]{8}\Z", name)) if os.path.isdir(build) else []
