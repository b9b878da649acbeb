"""The temporary folder named outside the code page ("Łukasz", "张伟"): each
time all rows and Setup.exe staged in exactly that folder, the next stage
ran there, exit code 0, and no look-alike folder ("Lukasz", "??"); with a
file in place of the staging folder under "张伟" the report names the path
with "张伟" in it, and the exit code is 1."""
import os

from guest_checks import STAGING_NAME, check_ran, keyed_lines, read

NEEDS = ("demo",)
NAMES = {"lukasz": ("\u0141ukasz", "Lukasz"), "zhangwei": ("\u5f20\u4f1f", "??")}


def runner_output(case, run):
    return dict(keyed_lines(os.path.join(case.out, run + ".out"), ("folder", "report", "exit")))


def check(checks, case):
    check = checks.check
    for which, (name, look_alike) in NAMES.items():
        out = runner_output(case, which)
        check(out.get("exit") == "0", f"{name}: exit code {out.get('exit')}, expected 0")
        check(out.get("folder") == f"{case.temp}\\{name}", f"{name}: TEMP was {out.get('folder')}")
        # The log lies in that staging folder: the next stage ran there. (Its
        # command line comes through the code page, so only its end is looked at.)
        log = check_ran(check, name, os.path.join(case.out, which, STAGING_NAME),
                        case.products["demo"])
        check(f'\\{STAGING_NAME}\\Setup.exe"\n' in log,
              f"{name}: the shell opened the staging folder's Setup.exe: {log[:300]!r}")
        listing = (read(os.path.join(case.out, which + ".temp")) or b"").decode().split("\n")
        check(name in listing and look_alike not in listing,
              f"{name}: the folder under that name, no look-alike {look_alike}: {listing}")

    name = NAMES["zhangwei"][0]
    out = runner_output(case, "in-place")
    first = f"{case.temp}\\{name}\\{STAGING_NAME}\\Velmora.ex_"
    report = out.get("report", "")
    check(f"Kann Datei {first} nicht erstellen." in report,
          f"the report names {first}: {report!r}")
    check("Exception EFCreateError im Modul Setup_Velmora9_Win64.exe bei " in report,
          "the report names the failure class and module")
    check(out.get("exit") == "1", f"file in place: exit code {out.get('exit')}, expected 1")
    check(read(os.path.join(case.out, "in-place", STAGING_NAME)) == b"not a folder",
          "the file in place of the staging folder is unchanged")
