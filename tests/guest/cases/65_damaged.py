"""A damaged product (the second description's, with "check_payload": true,
one byte of its third row flipped): the report names the row and ends the
run with exit code 1; the folder of an earlier good run is moved aside as it
was (every run under wine is elevated, and wine keeps no security
descriptors); the folder made anew holds only the two rows before the
damaged one, no temporary file."""
import os
import sys

from guest_checks import check_report, exit_code

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "product"))
from check_product import Launcher  # noqa: E402

NEEDS = ("second",)
ROW = "README_FIRST"


def prepare(files, products):
    launcher = Launcher(products["second"].launcher)
    row = launcher.find("FILE", ROW)[0]
    data = bytearray(launcher.data)
    data[row.offset + row.size // 2] ^= 0x01
    with open(os.path.join(files, "second", "damaged.exe"), "wb") as f:
        f.write(data)


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                files[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return files


def check(checks, case):
    check = checks.check
    code = exit_code(case.out, "earlier")
    check(code == "0", f"damaged: the product as built: exit code {code}, expected 0")
    check_report(check, "damaged", case.out,
                 "Die Datei Read me first.txt im Installationsprogramm ist beschädigt. Bitte "
                 "laden Sie das Installationsprogramm erneut herunter.",
                 failure="EPayloadDamaged", title="Übersicht Setup")
    earlier = snapshot(os.path.join(case.out, "earlier"))
    check("SetupDemo.log" in earlier,
          f"damaged: the earlier run's next stage ran: {sorted(earlier)}")
    check(snapshot(os.path.join(case.out, "aside")) == earlier,
          "damaged: the earlier run's folder moved aside as it was")
    staged = snapshot(os.path.join(case.out, "staging"))
    wanted = {name: earlier.get(name) for name in ("Übersicht.pdf", "说明.txt")}
    check(staged == wanted,
          f"damaged: the new folder holds the first two rows only: {sorted(staged)}")
