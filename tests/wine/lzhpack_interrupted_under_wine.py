#!/usr/bin/env python3
"""Interrupts the 64-bit Windows lzhpack under wine64 in the middle of a long
compress --best: wine turns SIGINT into the console's Ctrl-C, and the tool
must remove its temporary file and end with the status of Ctrl-C
(0xC000013A, of which the host sees the low byte), leaving its folder as it
was.

usage: lzhpack_interrupted_under_wine.py WINE LZHPACK
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from wine_checks import Checks

wine, lzhpack = sys.argv[1:3]
env = dict(os.environ, WINEDEBUG="-all")
checks = Checks()
check = checks.check

# A folder on this side of the build tree (wine's drives reach it as Z:).
folder = tempfile.mkdtemp(prefix="lzhpack_interrupted_", dir=os.getcwd())
try:
    words = [b"the", b"container", b"window", b"of", b"bytes", b"match", b"literal", b"code",
             b"tree", b"offset", b"launcher", b"setup", b"stream", b"weight", b"symbol"]
    rng = random.Random(7)
    with open(os.path.join(folder, "big"), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(2500000)))
    before = sorted(os.listdir(folder))

    process = subprocess.Popen([wine, lzhpack, "compress", "--best", "big", "out"], cwd=folder,
                               env=env, stdin=subprocess.DEVNULL)
    temporary = []
    for _ in range(600):
        temporary = [n for n in os.listdir(folder) if n.startswith("out.lzhpack-")]
        if temporary or process.poll() is not None:
            break
        time.sleep(0.05)
    check(temporary, "the run made its temporary file")
    time.sleep(0.5)
    check(process.poll() is None, "the run was still going when interrupted")
    process.send_signal(signal.SIGINT)
    try:
        code = process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        code = None
    check(code == 0xC000013A & 0xFF, f"exit status {code}, expected {0xC000013A & 0xFF}")
    check(sorted(os.listdir(folder)) == before, f"folder as it was: {sorted(os.listdir(folder))}")
finally:
    shutil.rmtree(folder, ignore_errors=True)

checks.finish()
