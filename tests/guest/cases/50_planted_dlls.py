"""Planted DLLs never load: the marker DLL leaves its mark when rundll32
loads it, and a control program that loads each planted name with the
default search shows it running under every name the case rests on (wine
substitutes its own copy for many other names, which are planted but relied
on by nothing); but none is loaded beside the launcher nor in a staging
folder made beforehand; each run ends with exit code 0 and the next stage finds every
file; the folder made beforehand is moved aside with exactly its DLLs, and
the next stage starts in a folder made anew, with no DLL in it."""
import os

from guest_checks import STAGING_NAME, exit_code, read

NEEDS = ("demo",)
IN_FOLDER = ["dwmapi", "cryptbase", "shcore", "propsys", "profapi", "version", "msvcrt"]
# Names under which a planted DLL runs under wine when the search reaches it.
RUN_WHEN_PLANTED = {"beside": ["cryptbase", "windows.storage", "profapi", "dwmapi", "propsys",
                               "ntmarta", "shcore", "apphelp", "userenv", "clbcatq"],
                    "folder": ["dwmapi", "cryptbase", "shcore", "propsys", "profapi"]}


def marks(case, run):
    return (read(os.path.join(case.out, run + ".marks")) or b"").decode("utf-16-le", "replace")


def check(checks, case):
    check = checks.check
    check("marker_dll.dll" in marks(case, "control"),
          f"the marker DLL leaves its mark when it is loaded: {marks(case, 'control')!r}")
    for run, needed in RUN_WHEN_PLANTED.items():
        loaded = marks(case, "control-" + run).lower()
        missing = [n for n in needed if f"\\{n}.dll\n" not in loaded]
        check(not missing, f"{run}: the control loads every name the case rests on: {missing}")
    for run, what in (("beside", "DLLs beside the launcher"),
                      ("folder", "a staging folder made beforehand")):
        code = exit_code(case.out, run)
        check(code == "0", f"{what}: exit code {code}, expected 0")
        check(marks(case, run) == "", f"{what}: no planted DLL was loaded: {marks(case, run)!r}")
    log = (read(os.path.join(case.out, "beside.log")) or b"").decode("utf-8", "replace")
    check("\nresult: 33 of 33 listed files present\n" in log,
          "DLLs beside the launcher: the next stage found every file")

    staging = os.path.join(case.out, "staging")
    names = os.listdir(staging) if os.path.isdir(staging) else []
    check(names and not any(n.endswith(".dll") for n in names),
          f"no DLL in the folder where Setup.exe starts: {sorted(names)}")
    aside = [n for n in os.listdir(case.out) if n.startswith("aside-")]
    check(len(aside) == 1 and sorted(os.listdir(os.path.join(case.out, aside[0]))) ==
          sorted(n + ".dll" for n in IN_FOLDER),
          f"the folder made beforehand moved aside as it was: {aside}")
    log = (read(os.path.join(staging, "SetupDemo.log")) or b"").decode("utf-8", "replace")
    check(f'\\{STAGING_NAME}\\Setup.exe"\n' in log and
          "\nresult: 33 of 33 listed files present\n" in log,
          "the next stage ran in the folder made anew and found every file")
