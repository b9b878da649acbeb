#!/usr/bin/python3
"""A stand-in for the release's build, for the tests only (the release runs
it when RELEASE_TEST_BUILD names it): called as stand_in_build.py FOLDER
DESCRIPTION PAYLOAD, it leaves a product built earlier in
FOLDER/launcher/<STAND_IN_TITLE>.exe and its resource script in
FOLDER/payload/launcher.rc, in seconds instead of minutes.

STAND_IN_PRODUCT and STAND_IN_RC name the product and resource script to
take. STAND_IN_MODE says what else it does:
  same           nothing: both builds are the same
  second-differs the second build (FOLDER ends in "second") differs in one
                 byte of its link time stamp
  bad-row        the resource script names another file for row 4, so the
                 product no longer holds that row's bytes
  hang           starts a child that sleeps (its process id appended to
                 STAND_IN_PIDS), prints a build's progress line and sleeps
"""
import os
import re
import shutil
import subprocess
import sys
import time


def main():
    folder = sys.argv[1]
    mode = os.environ.get("STAND_IN_MODE", "same")
    title = os.environ.get("STAND_IN_TITLE", "Setup_Velmora9_Win64")
    product = os.path.join(folder, "launcher", f"{title}.exe")
    rc = os.path.join(folder, "payload", "launcher.rc")
    os.makedirs(os.path.dirname(product))
    os.makedirs(os.path.dirname(rc))
    if mode == "hang":
        child = subprocess.Popen(["sleep", "600"])
        with open(os.environ["STAND_IN_PIDS"], "a") as f:
            f.write(f"{child.pid}\n")
        print("[1/2] Building the stand-in", flush=True)
        time.sleep(600)
    shutil.copyfile(os.environ["STAND_IN_PRODUCT"], product)
    with open(os.environ["STAND_IN_RC"], encoding="utf-8") as f:
        script = f.read()
    if mode == "second-differs" and folder.endswith("second"):
        with open(product, "r+b") as f:
            # The link time stamp, as a build that is not reproducible differs.
            f.seek(0x3C)
            stamp = int.from_bytes(f.read(4), "little") + 8
            f.seek(stamp)
            byte = f.read(1)
            f.seek(stamp)
            f.write(bytes([byte[0] ^ 1]))
    if mode == "bad-row":
        row = re.search(r'^TEST4 FILE "(.*)"$', script, re.M)
        other = os.path.join(folder, "payload", "row4")
        with open(row[1], "rb") as f, open(other, "wb") as out:
            out.write(f.read() + b"one byte more")
        script = script.replace(row[0], f'TEST4 FILE "{other}"')
    with open(rc, "w", encoding="utf-8") as f:
        f.write(script)
    print("[1/1] Linking the stand-in", flush=True)


if __name__ == "__main__":
    main()
