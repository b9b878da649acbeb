#!/usr/bin/env python3
"""A stand-in for osslsigncode that signs slowly, so that a test can
interrupt a signing build while it signs: called as osslsigncode sign
... [-readpass FILE] -in IN -out OUT, it reads the password as osslsigncode
does, makes the file that SLOW_SIGNER_STARTED names, waits up to 120 s
(the test interrupts it) and then copies IN to OUT."""
import os
import shutil
import sys
import time

args = sys.argv[1:]
options = dict(zip(args[1::2], args[2::2]))
if "-readpass" in options:
    with open(options["-readpass"], "rb") as f:
        f.read()
with open(os.environ["SLOW_SIGNER_STARTED"], "w"):
    pass
time.sleep(120)
shutil.copyfile(options["-in"], options["-out"])
