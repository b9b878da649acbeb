#!/usr/bin/env python3
"""Builds the launchers a second time, from a copy of the sources under a
longer path and with another project version, into another build folder,
in another time zone and locale, and compares them byte for byte with the
first build's: the product (windows-x86), the 64-bit Windows launcher and
the native launcher (the version is the tools' and the release's, never
the launcher's). Where
two differ, it says where (header fields, sections, resources). Then it
builds the product of the copy again with SOURCE_DATE_EPOCH set and checks
that its link time stamp, and the demo next stage's, is that value, and that
a later configure with another SOURCE_DATE_EPOCH in the environment keeps
the folder's with a warning.

usage: reproducibility_test.py SOURCE_DIR WORK_DIR
The first build is SOURCE_DIR/build/<preset>, as the test command leaves it;
WORK_DIR is made afresh.
"""
import os
import re
import shutil
import subprocess
import sys

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, HERE)
from compare_builds import where  # noqa: E402
from wine_checks import Checks  # noqa: E402

LAUNCHERS = {
    "windows-x86": "launcher/Setup_Velmora9_Win64.exe",
    "windows-x64": "launcher/Setup_Velmora9_Win64.exe",
    "native": "launcher/Setup_Velmora9_Win64",
}
EPOCH = 1700000000
OTHER_VERSION = "98.76.54"


def build(source, preset, env, *options):
    for command in (["cmake", "--preset", preset, "-DLAUNCHER_TESTS=OFF", "-DLAUNCHER_BENCH=OFF",
                     *options],
                    ["cmake", "--build", "--preset", preset, "-j", "2",
                     "--target", "Setup_Velmora9_Win64"]):
        result = subprocess.run(command, cwd=source, env=env, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"{' '.join(command)} failed:\n{result.stdout[-3000:]}{result.stderr[-3000:]}")


def cached(source, preset, name):
    with open(os.path.join(source, "build", preset, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(f"{name}:"):
                return line.split("=", 1)[1].strip()
    return ""


def cached_epoch(source, preset):
    return cached(source, preset, "SOURCE_DATE_EPOCH")


def change_version(copy):
    """Gives the copy's project() line another version."""
    path = os.path.join(copy, "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed = re.sub(r"^(project\(\S+ VERSION )\S+", rf"\g<1>{OTHER_VERSION}", text, count=1,
                     flags=re.M)
    if changed == text:
        sys.exit(f"{path}: no version in its project() line")
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


def main():
    source, work = sys.argv[1:3]
    checks = Checks()
    check = checks.check
    shutil.rmtree(work, ignore_errors=True)
    copy = os.path.join(work, "a-second-clone-under-a-much-longer-path", "of", "the", "sources")
    shutil.copytree(source, copy, symlinks=True,
                    ignore=lambda folder, names: ["build", ".git"] if folder == source else [])
    change_version(copy)
    env = {key: value for key, value in os.environ.items()
           if key not in ("SOURCE_DATE_EPOCH", "LANG", "LANGUAGE") and not key.startswith("LC_")}
    env.update(TZ="Pacific/Kiritimati", LC_ALL="C")

    for preset, launcher in LAUNCHERS.items():
        # The same time stamp as the first build, whatever the environment.
        build(copy, preset, env, f"-DSOURCE_DATE_EPOCH={cached_epoch(source, preset)}")
        check(cached(copy, preset, "CMAKE_PROJECT_VERSION") == OTHER_VERSION
              != cached(source, preset, "CMAKE_PROJECT_VERSION"),
              f"{preset}: the copy is version {OTHER_VERSION}, the first build another")
        first = os.path.join(source, "build", preset, launcher)
        second = os.path.join(copy, "build", preset, launcher)
        with open(first, "rb") as f:
            a = f.read()
        with open(second, "rb") as f:
            b = f.read()
        check(a == b, f"{preset}: the two builds' {os.path.basename(launcher)} are equal")
        for line in (where(a, b) if a != b else [f"{preset}: {len(a)} bytes, equal"]):
            print("   ", line)

    # The time stamp of the links taken from SOURCE_DATE_EPOCH.
    build(copy, "windows-x86", env, f"-DSOURCE_DATE_EPOCH={EPOCH}")
    for name in (LAUNCHERS["windows-x86"], "payload/setup_demo.exe"):
        stamp = pefile.PE(os.path.join(copy, "build", "windows-x86", name),
                          fast_load=True).FILE_HEADER.TimeDateStamp
        check(stamp == EPOCH, f"{name} with SOURCE_DATE_EPOCH={EPOCH}: time stamp {stamp}")

    # Another SOURCE_DATE_EPOCH in the environment of a later configure: the
    # build folder keeps its own, and the configure says so.
    again = subprocess.run(["cmake", "--preset", "windows-x86"], cwd=copy, capture_output=True,
                           text=True, env=dict(env, SOURCE_DATE_EPOCH=str(EPOCH + 1)))
    flat = " ".join((again.stdout + again.stderr).split())
    check(again.returncode == 0 and f"SOURCE_DATE_EPOCH in the environment ({EPOCH + 1}) is not "
          f"this build folder's ({EPOCH}), which stays" in flat
          and cached_epoch(copy, "windows-x86") == str(EPOCH),
          f"a later SOURCE_DATE_EPOCH in the environment is kept out, with a warning: {flat[-1500:]}")
    checks.finish()


if __name__ == "__main__":
    main()
