#!/usr/bin/env python3
"""Runs damaged copies of a launcher built with "check_payload": true, over
the staging folder of an earlier run of the launcher as it was built: one
byte flipped at the start, in the middle and at the end of the smallest row,
of the largest of the others and of the next stage's container, and its payload digest
cut short by a byte or made for one row fewer. Each must end with exit code
1 and the report naming the damaged row (or the digest), leave no temporary
file (.~new) and start nothing; the listing command (check_product.py) must
find the same damage in the file.

Natively the damaged launcher works in the earlier run's folder, which must
keep every file byte for byte. Under wine64 every run is elevated and moves
a folder that is not provably the administrators' own aside (as wine keeps
no security descriptors, every one): the earlier folder must be found moved
aside as it was, and the folder made anew must hold only the rows before the
damaged one. There a helper program (temp_folder_runner, mode report) runs
the launcher with the temporary folder given and reads the report's message
box.

usage: damaged_launcher_test.py [--wine WINE --runner RUNNER] LAUNCHER DESCRIPTION
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "payload"))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "product"))
import payload_digest  # noqa: E402
from check_product import Launcher  # noqa: E402
from describe import load  # noqa: E402
from wine_checks import (Checks, VirtualDisplay, next_stage_log, remove_folder,  # noqa: E402
                         wine_output)

DOWNLOAD_AGAIN = " Bitte laden Sie das Installationsprogramm erneut herunter."
DIGEST_DAMAGED = "Die Prüfsummen im Installationsprogramm sind beschädigt." + DOWNLOAD_AGAIN


def row_damaged(name):
    return f"Die Datei {name} im Installationsprogramm ist beschädigt." + DOWNLOAD_AGAIN


def damaged_copies(launcher_path, d, folder):
    """[(what, path of the damaged copy, report text, index of the first row
    not staged)]."""
    launcher = Launcher(launcher_path)
    rows = {row.number: launcher.find("FILE", row.resource)[0] for row in d.rows}
    digest = launcher.find(payload_digest.TYPE, payload_digest.NAME)[0]

    def copy(what, change):
        data = bytearray(launcher.data)
        change(data)
        path = os.path.join(folder, f"{len(copies):02d} {os.path.basename(launcher_path)}")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def flip(resource, at):
        def change(data):
            data[resource.offset + at] ^= 0x01
        return change

    def resize(resource, size):
        def change(data):
            data[resource.size_offset:resource.size_offset + resource.size_width] = \
                size.to_bytes(resource.size_width, "little")
        return change

    def one_row_fewer(data):
        parsed = payload_digest.parse(launcher.bytes_of(digest))
        fewer = payload_digest.pack(parsed.rows[:-1], parsed.container, parsed.program)
        data[digest.offset:digest.offset + len(fewer)] = fewer
        resize(digest, len(fewer))(data)

    container = next(row for row in d.rows if row.name == d.container)
    others = [row for row in d.rows if row is not container]
    small = min(others, key=lambda row: rows[row.number].size)
    largest = max(others, key=lambda row: rows[row.number].size)
    copies = []
    for row, kind in [(small, "the smallest row"), (largest, "the largest other row"),
                      (container, "the next stage's container")]:
        size = rows[row.number].size
        for at, where in [(0, "start"), (size // 2, "middle"), (size - 1, "end")]:
            what = f"{kind} {row.name!r}, a byte flipped at its {where}"
            copies.append((what, copy(what, flip(rows[row.number], at)), row_damaged(row.name),
                           row.number - 1))
    copies.append(("the digest cut short by a byte", copy("", resize(digest, digest.size - 1)),
                   DIGEST_DAMAGED, 0))
    copies.append(("the digest of one row fewer", copy("", one_row_fewer), DIGEST_DAMAGED, 0))
    return copies


def snapshot(folder):
    """{relative path: bytes} of every file below folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def listing_finds(check, what, path, damaged, x64):
    """The listing command finds the damage in the file: exit code 1 and the
    row marked DAMAGED, or the digest."""
    command = [sys.executable, "-B", os.path.join(HERE, "..", "product", "check_product.py")]
    result = subprocess.run(command + (["--x64"] if x64 else []) + [path],
                            capture_output=True, text=True, timeout=60)
    marked = (re.search(r"DAMAGED  " + re.escape(damaged.name) + r" \(", result.stdout)
              if damaged else "payload digest: DAMAGED" in result.stdout)
    check(result.returncode == 1 and marked,
          f"{what}: the listing marks it DAMAGED (exit code {result.returncode}): "
          f"{result.stdout[-600:]}{result.stderr}")


class Native:
    def __init__(self, d):
        self.scratch = tempfile.mkdtemp(prefix="damaged-")
        self.staging = os.path.join(self.scratch, d.staging_folder)

    def run(self, launcher):
        """Exit code and report."""
        result = subprocess.run([launcher], env=dict(os.environ, TMPDIR=self.scratch),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return result.returncode, result.stderr.decode("utf-8", "replace")

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


class UnderWine:
    def __init__(self, wine, runner, d):
        self.wine, self.runner = wine, runner
        self.display = VirtualDisplay()
        self.env = dict(os.environ, WINEDEBUG="-all", DISPLAY=self.display.name)
        temp = wine_output(wine, self.env, "cmd.exe", "/c", "echo %TEMP%")
        unix_temp = wine_output(wine, self.env, "winepath.exe", "-u", temp)
        self.temp = temp + "\\damaged-launchers"
        self.scratch = os.path.join(unix_temp, "damaged-launchers")
        remove_folder(self.scratch)
        self.staging = os.path.join(self.scratch, d.staging_folder)

    def run(self, launcher):
        result = subprocess.run([self.wine, self.runner, launcher, "at:" + self.temp, "report"],
                                env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=180)
        out = result.stdout.decode("utf-8", "replace")
        code = re.search(r"^exit: (\d+)", out, re.M)
        report = re.search(r"^report: (.*?)^exit: ", out, re.M | re.S)
        return (int(code.group(1)) if code else None), (report.group(1) if report else out)

    def close(self):
        remove_folder(self.scratch)
        self.display.stop()


def main(args):
    wine = runner = None
    while args[:1] in (["--wine"], ["--runner"]):
        if args[0] == "--wine":
            wine = args[1]
        else:
            runner = args[1]
        args = args[2:]
    launcher, description = args
    d = load(description)
    checks = Checks()
    check = checks.check
    host = UnderWine(wine, runner, d) if wine else Native(d)
    copies_folder = tempfile.mkdtemp(prefix="damaged-copies-")
    try:
        code, report = host.run(launcher)
        check(code == 0, f"the launcher as built: exit code {code}: {report[-400:]!r}")
        check("result: " in next_stage_log(host.staging),
              "the launcher as built: its next stage ran")
        earlier = snapshot(host.staging)
        aside = re.compile(re.escape(d.staging_folder) + r"\.[0-9A-F]{8}$")
        for what, path, message, staged in damaged_copies(launcher, d, copies_folder):
            start = time.monotonic()
            code, report = host.run(path)
            check(code == 1, f"{what}: exit code {code}")
            check(f"Exception EPayloadDamaged im Modul {os.path.basename(path)}" in report and
                  message in report, f"{what}: the report says {message!r}: {report!r}")
            if wine:
                moved = [n for n in os.listdir(host.scratch) if aside.match(n)]
                check(len(moved) == 1 and
                      snapshot(os.path.join(host.scratch, moved[0])) == earlier,
                      f"{what}: the earlier folder moved aside as it was: {moved}")
                new = snapshot(host.staging)
                wanted = {row.name: earlier[row.name] for row in d.rows[:staged]}
                check(new == wanted, f"{what}: the new folder holds rows 1 to {staged} only: "
                      f"{sorted(new)}")
                remove_folder(host.staging)
                for name in moved:
                    os.rename(os.path.join(host.scratch, name), host.staging)
            else:
                time.sleep(0.2)  # a next stage started by mistake would show by now
                now = snapshot(host.staging)
                check(now == earlier, f"{what}: the earlier run's files kept byte for byte, "
                      f"nothing added: {sorted(set(now) ^ set(earlier))} "
                      f"{[n for n in now if n in earlier and now[n] != earlier[n]]}")
            damaged = next((row for row in d.rows if message == row_damaged(row.name)), None)
            listing_finds(check, what, path, damaged, wine is not None)
            print(f"{what}: {time.monotonic() - start:.1f} s")
    finally:
        host.close()
        shutil.rmtree(copies_folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main(sys.argv[1:])
