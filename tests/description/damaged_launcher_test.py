#!/usr/bin/env python3
"""Runs damaged copies of a launcher built with "check_payload": true, over
the staging folder of an earlier run of the launcher as it was built.

Damaged rows: one byte flipped at the start, in the middle and at the end of
the smallest row, of the largest of the others and of the next stage's
container, and its payload digest cut short by a byte, made for one row
fewer or with its own CRC-32 wrong. Each must end with exit code 1 and the
report naming the damaged row (or the digest) as EPayloadDamaged.

A damaged resource directory (the native launcher's linked table): each
field that the launcher reads on its way to a resource, on the way to the
digest and to every row (under wine: to the digest and to the second row),
made to point outside (a high bit of an offset or size flipped) or to count
nothing (a count or a name's length set to 0); and the second row's bytes
moved by 16 and its size changed by one. Each must end with exit code 1 and
the report of the first lookup that reads the field: EResNotFound naming
the row's resource, or EPayloadDamaged naming the digest (looked up before
each row) or the row whose bytes changed; never a crash.

Every copy must leave no temporary file (.~new) and start nothing; the
listing command (check_product.py) must find the same damage in the file
(exit code 1, the row, the digest or the directory marked DAMAGED).

Natively the damaged launcher works in the earlier run's folder, which must
keep every file byte for byte. Under wine64 every run is elevated and moves
a folder that is not provably the administrators' own aside (as wine keeps
no security descriptors, every one): the earlier folder must be found moved
aside as it was, and the folder made anew must hold only the rows before the
damaged one. There a helper program (temp_folder_runner, mode report) runs
the launcher with the temporary folder given and reads the report's message
box (some 10 s a run): of the damaged directories only those of the second
row's data entry, and its bytes moved and its size changed, run there. With
--unseen-runner every damaged directory runs on a desktop of a window
station that is not visible (unattended_runner --unseen; a second a run),
the report read from the standard error that it gives.

usage: damaged_launcher_test.py [--wine WINE --runner RUNNER [--unseen-runner RUNNER]]
                                LAUNCHER DESCRIPTION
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


class Copy:
    """A damaged copy: what was damaged, its path, the failure class and
    message of its report, and how many rows it stages before it ends."""

    def __init__(self, what, path, failure, message, staged, boxed=True):
        self.what, self.path, self.failure = what, path, failure
        self.message, self.staged = message, staged
        self.boxed = boxed  # also run where the report is a message box (under wine)


def copier(launcher, folder):
    """A function that writes a copy of the launcher changed by change()
    into folder, named by its number there."""
    def copy(change):
        data = bytearray(launcher.data)
        change(data)
        path = os.path.join(folder, f"{len(os.listdir(folder)):02d} "
                                    f"{os.path.basename(launcher.path)}")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path
    return copy


def resize(resource, size):
    def change(data):
        data[resource.size_offset:resource.size_offset + resource.size_width] = \
            size.to_bytes(resource.size_width, "little")
    return change


def damaged_copies(launcher, d, folder):
    """[Copy] with a row or the digest damaged."""
    rows = {row.number: launcher.find("FILE", row.resource)[0] for row in d.rows}
    digest = launcher.find(payload_digest.TYPE, payload_digest.NAME)[0]
    copies = []
    copy = copier(launcher, folder)

    def flip(resource, at):
        def change(data):
            data[resource.offset + at] ^= 0x01
        return change

    def one_row_fewer(data):
        parsed = payload_digest.parse(launcher.bytes_of(digest))
        fewer = payload_digest.pack(parsed.rows[:-1], parsed.container, parsed.program)
        data[digest.offset:digest.offset + len(fewer)] = fewer
        resize(digest, len(fewer))(data)

    def own_crc_wrong(data):
        data[digest.offset + digest.size - 1] ^= 0x01  # the rest as it was

    container = next(row for row in d.rows if row.name == d.container)
    others = [row for row in d.rows if row is not container]
    small = min(others, key=lambda row: rows[row.number].size)
    largest = max(others, key=lambda row: rows[row.number].size)
    for row, kind in [(small, "the smallest row"), (largest, "the largest other row"),
                      (container, "the next stage's container")]:
        size = rows[row.number].size
        for at, where in [(0, "start"), (size // 2, "middle"), (size - 1, "end")]:
            what = f"{kind} {row.name!r}, a byte flipped at its {where}"
            copies.append(Copy(what, copy(flip(rows[row.number], at)), "EPayloadDamaged",
                               row_damaged(row.name), row.number - 1))
    for what, change in [("the digest cut short by a byte", resize(digest, digest.size - 1)),
                         ("the digest of one row fewer", one_row_fewer),
                         ("the digest with its own CRC-32 wrong", own_crc_wrong)]:
        copies.append(Copy(what, copy(change), "EPayloadDamaged", DIGEST_DAMAGED, 0))
    return copies


def directory_copies(launcher, d, folder, every_row):
    """[Copy] with a field of the resource directory (or table) damaged:
    each field on the way to the digest and to every row (every_row) or to
    the second row, and the second row's bytes moved and its size changed."""
    rows = [(row, launcher.find("FILE", row.resource)[0]) for row in d.rows]
    digest = launcher.find(payload_digest.TYPE, payload_digest.NAME)[0]
    # The launcher's lookups in their order: the digest before each row.
    lookups = [(resource, row) for row, resource in rows for resource in (digest, resource)]
    second_row, second = rows[1]
    copies = []
    copy = copier(launcher, folder)

    def expected(offset):
        """The failure, message and rows staged of a copy with the field at
        offset damaged: those of the first lookup that reads it."""
        for resource, row in lookups:
            if any(at == offset for _, at, _, _ in resource.fields):
                if resource is digest:
                    return "EPayloadDamaged", DIGEST_DAMAGED, row.number - 1
                return "EResNotFound", f"Ressource {row.resource} nicht gefunden", row.number - 1
        raise AssertionError(f"no lookup reads the field at {offset:#x}")

    def damage(at, width, kind):
        def change(data):
            if kind == "count":
                data[at:at + width] = bytes(width)
            else:
                data[at + 3] ^= 0x01  # bit 24: 16 MiB further, beyond any launcher
        return change

    # Where the report is a message box (which takes some 10 s a run under
    # wine), the second row's data entry only; every field runs where it is
    # not.
    boxed = {at for _, at, _, _ in second.fields[-2:]}
    seen = set()
    for resource in [digest] + [r for _, r in (rows if every_row else [rows[1]])]:
        for what, at, width, kind in resource.fields:
            if at in seen:
                continue
            seen.add(at)
            how = "set to 0" if kind == "count" else "with bit 24 flipped"
            copies.append(Copy(f"{what} {how}", copy(damage(at, width, kind)), *expected(at),
                               boxed=at in boxed))

    offset_field = next(at for what, at, _, kind in second.fields[-2:] if kind == "offset")

    def moved(data):
        value = int.from_bytes(data[offset_field:offset_field + 4], "little") + 16
        data[offset_field:offset_field + 4] = value.to_bytes(4, "little")
    for what, change in [(f"the bytes of {second.name} moved by 16", moved),
                         (f"the size of {second.name} one byte less",
                          resize(second, second.size - 1))]:
        copies.append(Copy(what, copy(change), "EPayloadDamaged", row_damaged(second_row.name),
                           second_row.number - 1))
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


def listing_finds(check, copy, d, x64):
    """The listing command finds the damage in the file: exit code 1 and the
    damaged row marked DAMAGED, or the digest or the directory."""
    command = [sys.executable, "-B", os.path.join(HERE, "..", "product", "check_product.py")]
    result = subprocess.run(command + (["--x64"] if x64 else []) + [copy.path],
                            capture_output=True, text=True, timeout=60)
    row = d.rows[copy.staged]
    if copy.message == DIGEST_DAMAGED:
        marked = re.search(r"^(payload digest|resource (directory|table)): DAMAGED", result.stdout,
                           re.M)
    else:
        marked = re.search(r"DAMAGED  " + re.escape(row.name) + r" \(", result.stdout)
    check(result.returncode == 1 and marked,
          f"{copy.what}: the listing marks it DAMAGED (exit code {result.returncode}): "
          f"{result.stdout[-900:]}{result.stderr}")


class Native:
    def __init__(self, d):
        self.name = "natively"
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
    """On a visible desktop (a virtual display), the report read from its
    message box."""

    def __init__(self, wine, runner, d):
        self.name = "on a visible station"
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


class Unseen:
    """On a desktop of a window station that is not visible, where no one
    could close a message box: the report read from the standard error that
    the runner gives. The launcher stages into wine's TEMP."""

    def __init__(self, wine, runner, d):
        self.name = "on a station not visible"
        self.wine, self.runner = wine, runner
        self.env = dict(os.environ, WINEDEBUG="-all")
        temp = wine_output(wine, self.env, "cmd.exe", "/c", "echo %TEMP%")
        self.scratch = wine_output(wine, self.env, "winepath.exe", "-u", temp)
        self.staging = os.path.join(self.scratch, d.staging_folder)
        self.aside = re.compile(re.escape(d.staging_folder) + r"\.[0-9A-F]{8}$")
        self.files = tempfile.mkdtemp(prefix="damaged-unseen-")
        self.close()

    def run(self, launcher):
        error = os.path.join(self.files, "stderr")
        if os.path.exists(error):
            os.remove(error)
        result = subprocess.run([self.wine, self.runner, "--unseen", "--seconds", "60",
                                 "--stderr", "Z:" + error.replace("/", "\\"),
                                 "Z:" + os.path.abspath(launcher).replace("/", "\\")],
                                env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=180)
        out = result.stdout.decode("utf-8", "replace")
        code = re.search(r"^exit: (\d+)", out, re.M)
        report = open(error, "rb").read().decode("utf-8", "replace") if os.path.exists(error) \
            else ""
        if "station visible: no" not in out:
            return None, f"the station made is not an unseen one: {out!r}"
        return (int(code.group(1)) if code else None), report

    def close(self):
        for name in os.listdir(self.scratch):
            if name == os.path.basename(self.staging) or self.aside.match(name):
                remove_folder(os.path.join(self.scratch, name))


def run_copies(check, host, launcher, d, copies, x64):
    """Runs each copy over the folder of a run of the launcher as built."""
    print(f"== {host.name}")
    code, report = host.run(launcher)
    check(code == 0, f"{host.name}: the launcher as built: exit code {code}: {report[-400:]!r}")
    check("result: " in next_stage_log(host.staging),
          f"{host.name}: the launcher as built: its next stage ran")
    earlier = snapshot(host.staging)
    aside = re.compile(re.escape(d.staging_folder) + r"\.[0-9A-F]{8}$")
    for copy in copies:
        what = f"{host.name}: {copy.what}"
        start = time.monotonic()
        code, report = host.run(copy.path)
        check(code == 1, f"{what}: exit code {code} {report[-300:]!r}")
        check(f"Exception {copy.failure} im Modul {os.path.basename(copy.path)}" in report and
              copy.message in report,
              f"{what}: the report says {copy.failure}: {copy.message!r}: {report!r}")
        if not isinstance(host, Native):
            moved = [n for n in os.listdir(host.scratch) if aside.match(n)]
            check(len(moved) == 1 and
                  snapshot(os.path.join(host.scratch, moved[0])) == earlier,
                  f"{what}: the earlier folder moved aside as it was: {moved}")
            new = snapshot(host.staging)
            wanted = {row.name: earlier[row.name] for row in d.rows[:copy.staged]}
            check(new == wanted, f"{what}: the new folder holds rows 1 to {copy.staged} only: "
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
        print(f"{what}: {time.monotonic() - start:.1f} s")


def main(args):
    options = {"--wine": None, "--runner": None, "--unseen-runner": None}
    while args[:1] and args[0] in options:
        options[args[0]] = args[1]
        args = args[2:]
    wine = options["--wine"]
    launcher_path, description = args
    d = load(description)
    checks = Checks()
    check = checks.check
    launcher = Launcher(launcher_path)
    copies_folder = tempfile.mkdtemp(prefix="damaged-copies-")
    hosts = []
    try:
        rows = damaged_copies(launcher, d, copies_folder)
        directory = directory_copies(launcher, d, copies_folder, every_row=wine is None)
        for copy in rows + directory:
            listing_finds(check, copy, d, wine is not None)
        if wine:
            hosts.append(UnderWine(wine, options["--runner"], d))
            run_copies(check, hosts[-1], launcher_path, d,
                       rows + [copy for copy in directory if copy.boxed], True)
            if options["--unseen-runner"]:
                hosts.append(Unseen(wine, options["--unseen-runner"], d))
                run_copies(check, hosts[-1], launcher_path, d, directory, True)
        else:
            hosts.append(Native(d))
            run_copies(check, hosts[-1], launcher_path, d, rows + directory, False)
    finally:
        for host in hosts:
            host.close()
        shutil.rmtree(copies_folder, ignore_errors=True)
    checks.finish()


if __name__ == "__main__":
    main(sys.argv[1:])
