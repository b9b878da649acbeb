#!/usr/bin/env python3
"""The 64-bit Windows lzhpack under wine64 with a link in the place of OUT:
an existing OUT is replaced only with --force, and then the link itself is
replaced, never the file it leads to; a link to a folder is refused as the
folder is. Wine shows a symbolic link of the host as the file it leads to
(no reparse point), so this is the case of a link that the tool cannot tell
from a file: replacing it must still leave the file behind it alone.

usage: lzhpack_outputs_under_wine.py WINE LZHPACK
"""
import os
import shutil
import subprocess
import sys
import tempfile

from wine_checks import Checks

wine, lzhpack = sys.argv[1:3]
env = dict(os.environ, WINEDEBUG="-all")
checks = Checks()
check = checks.check

# A folder on this side of the build tree (wine's drives reach it as Z:).
folder = tempfile.mkdtemp(prefix="lzhpack_outputs_", dir=os.getcwd())


def run(*arguments):
    """Runs lzhpack in the folder; its exit code and standard error. Wine's
    output goes to files, never to a pipe that its services could keep."""
    err_path = os.path.join(folder, "..", os.path.basename(folder) + ".err")
    with open(err_path, "wb") as err:
        code = subprocess.run([wine, lzhpack, *arguments], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                              timeout=120).returncode
    with open(err_path, "rb") as err:
        text = err.read().decode(errors="replace").replace("\r", "")
    os.remove(err_path)
    return code, text


def read(name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


try:
    data = b"the container window of bytes " * 200
    with open(os.path.join(folder, "data"), "wb") as f:
        f.write(data)
    code, err = run("compress", "data", "packed")
    check(code == 0, f"compress: exit {code}, {err!r}")

    with open(os.path.join(folder, "real"), "wb") as f:
        f.write(b"old")
    os.symlink("real", os.path.join(folder, "link"))
    code, err = run("expand", "packed", "link")
    check(code == 1 and "'link' already exists" in err and "--force" in err,
          f"without --force: exit {code}, {err!r}")
    check(os.path.islink(os.path.join(folder, "link")), "the link is left as it was")

    code, err = run("expand", "--force", "packed", "link")
    check(code == 0, f"with --force: exit {code}, {err!r}")
    check(not os.path.islink(os.path.join(folder, "link")), "the link itself is replaced")
    check(read("link") == data, "the new file holds the expansion")
    check(read("real") == b"old", "the file the link led to keeps its bytes")

    os.mkdir(os.path.join(folder, "sub"))
    os.symlink("sub", os.path.join(folder, "folder"))
    code, err = run("expand", "--force", "packed", "folder")
    check(code == 1 and "Is a directory" in err, f"a link to a folder: exit {code}, {err!r}")
    check(os.listdir(os.path.join(folder, "sub")) == [], "nothing written into the folder")
    check(sorted(os.listdir(folder)) == ["data", "folder", "link", "packed", "real", "sub"],
          f"no temporary file left: {sorted(os.listdir(folder))}")
finally:
    shutil.rmtree(folder, ignore_errors=True)

checks.finish()
