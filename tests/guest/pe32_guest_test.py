#!/usr/bin/env python3
"""Runs the 32-bit Windows product under 32-bit wine in the emulated Debian
guest (scripts/pe32_guest.sh), every case in one boot, and checks on this
side what each case left.

A case is two files in cases/ beside this script:
- NAME.sh runs in the guest (job.sh runs the cases in name order;
  case_lib.sh says what a case finds and gives it its helpers) and leaves its
  results in its folder of the share;
- NAME.py checks them here: it names the products it runs in NEEDS ("demo",
  "full") and has check(checks, case), with case.out its results folder,
  case.temp wine's TEMP as Windows names it, and case.products[name] the
  product's launcher, next-stage program and resource script. It may have
  prepare(files, products), which puts what the case needs besides into the
  share's folder of programs before the boot.
A case whose products are not given is skipped. The programs and DLLs of
the helpers' folder (what tests/guest/CMakeLists.txt builds) go along too.

usage: pe32_guest_test.py --helpers DIR --product NAME LAUNCHER SETUP_PROGRAM RESOURCE_SCRIPT
                          [--product ...] [--only CASE]... [--share DIR]
"""
import argparse
import importlib.util
import os
import shutil
import subprocess
import sys
import time
from types import SimpleNamespace

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(repo, "tests", "wine"))
from wine_checks import Checks, remove_folder  # noqa: E402

HELPERS = ("exit_code.exe", "temp_folder_runner.exe", "unattended_runner.exe", "window_texts.exe",
           "marker_dll.dll")
LAUNCHER_NAME = "Setup_Velmora9_Win64.exe"

parser = argparse.ArgumentParser()
parser.add_argument("--helpers", required=True,
                    help="folder of the 32-bit helper programs (its .exe and .dll files go along)")
parser.add_argument("--product", nargs=4, action="append", default=[],
                    metavar=("NAME", "LAUNCHER", "SETUP_PROGRAM", "RESOURCE_SCRIPT"))
parser.add_argument("--only", action="append", help="run only this case (repeatable)")
parser.add_argument("--share", default=os.path.join(repo, "build", "pe32-guest", "share"))
parser.add_argument("--seconds", type=int, default=1800, help="bound of the test boot in seconds")
args = parser.parse_args()

products = {name: SimpleNamespace(launcher=launcher, setup=setup, rc=rc)
            for name, launcher, setup, rc in args.product}
for product in products.values():
    for path in (product.launcher, product.setup, product.rc):
        if not os.path.isfile(path):
            sys.exit(f"pe32_guest_test: {path} is missing (build the product first)")
for helper in HELPERS:
    if not os.path.isfile(os.path.join(args.helpers, helper)):
        sys.exit(f"pe32_guest_test: {helper} is missing in {args.helpers}")

cases = {}
for file in sorted(os.listdir(os.path.join(here, "cases"))):
    name, extension = os.path.splitext(file)
    if extension != ".sh" or (args.only and name not in args.only):
        continue
    spec = importlib.util.spec_from_file_location(name, os.path.join(here, "cases", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    missing = [p for p in module.NEEDS if p not in products]
    if missing:
        print(f"case {name} skipped: no product {', '.join(missing)}")
    else:
        cases[name] = module
if args.only and set(args.only) - set(cases):
    sys.exit(f"pe32_guest_test: no case {', '.join(sorted(set(args.only) - set(cases)))} to run")

# The share: the job, the cases and the programs they run.
share = os.path.abspath(args.share)
remove_folder(share)
os.makedirs(os.path.join(share, "cases"))
os.makedirs(os.path.join(share, "files"))
for file in ("job.sh", "case_lib.sh"):
    shutil.copy(os.path.join(here, file), share)
for name in cases:
    shutil.copy(os.path.join(here, "cases", name + ".sh"), os.path.join(share, "cases"))
for name, product in products.items():
    os.makedirs(os.path.join(share, "files", name))
    shutil.copy(product.launcher, os.path.join(share, "files", name, LAUNCHER_NAME))
    shutil.copy(product.setup, os.path.join(share, "files", name, "next_stage.exe"))
for helper in os.listdir(args.helpers):
    if helper.endswith((".exe", ".dll")):
        shutil.copy(os.path.join(args.helpers, helper), os.path.join(share, "files"))
for module in cases.values():
    if hasattr(module, "prepare"):
        module.prepare(os.path.join(share, "files"), products)

guest_script = os.path.join(repo, "scripts", "pe32_guest.sh")
start = time.monotonic()
subprocess.run(["bash", guest_script, "image"], check=True, stdin=subprocess.DEVNULL)
print(f"guest ready after {time.monotonic() - start:.0f} s")
start = time.monotonic()
run = subprocess.run(["bash", guest_script, "run", share, str(args.seconds)],
                     stdin=subprocess.DEVNULL)
print(f"guest run of {len(cases)} cases: {time.monotonic() - start:.0f} s")
log_path = os.path.join(share, "job.log")
if os.path.exists(log_path):
    print(open(log_path, encoding="utf-8", errors="replace").read(), end="")

checks = Checks()
checks.check(run.returncode == 0, f"the guest job ended with exit code {run.returncode}")
temp_path = os.path.join(share, "results", "temp")
temp = open(temp_path).read().strip() if os.path.exists(temp_path) else None
for name, module in cases.items():
    out = os.path.join(share, "results", name)
    status_path = os.path.join(out, "status")
    status = open(status_path).read().strip() if os.path.exists(status_path) else None
    checks.check(status == "0", f"{name}: the case script ended with {status} "
                 f"(its output: {os.path.join(out, 'case.log')})")
    before = len(checks.failures)
    try:
        module.check(checks, SimpleNamespace(out=out, temp=temp, products=products))
    except Exception as error:  # a result that is not there fails the case, not the run
        checks.check(False, f"{name}: {type(error).__name__}: {error}")
    print(f"case {name}: {len(checks.failures) - before} failed checks")

checks.finish()
