#!/usr/bin/env python3
"""Makes a release of a launcher description: what can be checked is checked
first (the description and payload folder through the build's own checker,
--out, the signing key and its certificate, the time-stamp server), then the
product is built twice in folders of their own and compared byte for byte,
checked with the independent PE reader against the description, signed,
time-stamped and verified; only then are the product, its build record and
SHA256SUMS written into a temporary folder beside --out and renamed into
place. Every step prints one line; a failing one prints
"release: <step> failed: <why>" and ends with 1, leaving --out as it was.

usage: release.py --description FILE --payload DIR --out DIR
    [--pkcs12 FILE [--password-file FILE]] [--timestamp URL
    [--timestamp-ca FILE] [--timestamp-wait SECONDS]] [--host-lzhpack FILE]
    [--force]
"""
import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "payload"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "product"))
sys.path.insert(0, HERE)
import describe  # noqa: E402
from signing import Failed, Signer, last_line, probe_timestamp, run  # noqa: E402

RECORD = "build-record.json"
SUMS = "SHA256SUMS"
TARGET = "Setup_Velmora9_Win64"  # the product's target, whatever its title
SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt"


def say(step, what):
    print(f"release: {step}: {what}", flush=True)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def arguments():
    parser = argparse.ArgumentParser(prog="scripts/release.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("--description", required=True)
    parser.add_argument("--payload", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--pkcs12")
    parser.add_argument("--password-file")
    parser.add_argument("--timestamp")
    parser.add_argument("--timestamp-ca")
    parser.add_argument("--timestamp-wait", type=float, default=15)
    parser.add_argument("--host-lzhpack")
    parser.add_argument("--force", action="store_true")
    args = parser.parse_args()
    if args.password_file and not args.pkcs12:
        raise Failed("arguments", "--password-file needs --pkcs12")
    if args.timestamp and not args.pkcs12:
        raise Failed("arguments", "--timestamp needs --pkcs12 (only a signature is time-stamped)")
    if args.timestamp_ca and not args.timestamp:
        raise Failed("arguments", "--timestamp-ca needs --timestamp")
    if not 0 < args.timestamp_wait <= 300:
        raise Failed("arguments", "--timestamp-wait is a number of seconds from 0 to 300")
    if args.timestamp and not args.timestamp_ca:
        args.timestamp_ca = SYSTEM_CAS
    for name in ("timestamp_ca", "host_lzhpack"):
        value = getattr(args, name)
        if value and not os.path.isfile(value):
            raise Failed("arguments", f"--{name.replace('_', '-')} {value} is not a file")
    for name in ("description", "payload", "out", "pkcs12", "password_file", "timestamp_ca",
                 "host_lzhpack"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def inside(path, folder):
    return os.path.commonpath([os.path.realpath(path), os.path.realpath(folder)]) == \
        os.path.realpath(folder)


def check_description(args):
    try:
        d = describe.load(args.description)
        warnings = describe.check_payload(d, args.payload)
    except describe.DescriptionError as error:
        raise Failed("description", str(error)) from None
    for warning in warnings:
        say("description", f"warning: {warning}")
    files = {row.name: os.path.join(args.payload, row.name) for row in d.rows
             if os.path.isfile(os.path.join(args.payload, row.name))}
    made = [] if d.container in files else [d.container]
    say("description", f"{args.description}: title \"{d.title}\", {len(d.rows)} rows, "
        f"{len(files)} payload files"
        + (f" ({d.container} made by the build)" if made else ""))
    return d, files


def check_out(args, d):
    out = args.out
    for path, what in ((args.description, "the description"), (args.payload, "the payload folder"),
                       (SOURCE, "the sources"), (os.getcwd(), "the current folder")):
        if inside(path, out):
            raise Failed("--out", f"{out} holds {what}; a release folder must be one of its own")
    if os.path.islink(out) or (os.path.exists(out) and not os.path.isdir(out)):
        raise Failed("--out", f"{out} is not a folder")
    present = sorted(os.listdir(out)) if os.path.isdir(out) else []
    listed = ", ".join(present[:5]) + (", ..." if len(present) > 5 else "")
    # --force replaces the whole folder: only one that an earlier release made.
    if present and not ({RECORD, SUMS} & set(present) or any(n.endswith(".exe") for n in present)):
        raise Failed("--out", f"{out} holds files that are no release ({listed}); name a new or "
                     "empty folder")
    if present and not args.force:
        product = f"{d.title}.exe"
        what = f"a product ({product})" if product in present else f"a release ({listed})"
        raise Failed("--out", f"{out} already holds {what}; give --force to replace the folder")
    parent = os.path.dirname(out)
    while not os.path.isdir(parent):
        parent = os.path.dirname(parent)
    if not os.access(parent, os.W_OK):
        raise Failed("--out", f"cannot write into {parent}")
    say("--out", f"{out}: " + ("replaced with --force" if present else "new or empty"))


def source_state():
    git = run(["git", "-C", SOURCE, "rev-parse", "HEAD"])
    if git.returncode != 0:
        revision, clean, commit_time = None, None, None
    else:
        revision = git.stdout.strip()
        status = run(["git", "-C", SOURCE, "status", "--porcelain"])
        clean = status.returncode == 0 and status.stdout.strip() == ""
        commit_time = run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"]).stdout.strip()
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or commit_time
    if not epoch or not epoch.isdigit():
        raise Failed("source", "SOURCE_DATE_EPOCH is not a number of seconds and there is no "
                     "git revision to take it from")
    say("source", f"revision {revision or 'unknown (not a git checkout)'}"
        f"{'' if clean else ', with local changes' if clean is False else ''}, "
        f"SOURCE_DATE_EPOCH={epoch}"
        + (" (from the environment)" if os.environ.get("SOURCE_DATE_EPOCH") else " (commit time)"))
    return {"revision": revision, "clean": clean}, epoch


def build(args, folder, epoch, step):
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    configure = ["cmake", "--preset", "windows-x86", "-B", folder, "-DLAUNCHER_TESTS=OFF",
                 "-DLAUNCHER_BENCH=OFF", f"-DLAUNCHER_DESCRIPTION={args.description}",
                 f"-DPAYLOAD_DIR={args.payload}", f"-DSOURCE_DATE_EPOCH={epoch}"]
    if args.host_lzhpack:
        configure.append(f"-DLAUNCHER_HOST_LZHPACK={args.host_lzhpack}")
    began = time.monotonic()
    log = os.path.join(folder + ".log")
    with open(log, "w") as f:
        for command in (configure, ["cmake", "--build", folder, "-j", str(os.cpu_count() or 2),
                                    "--target", TARGET]):
            result = subprocess.run(command, cwd=SOURCE, env=env, stdout=f, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
            if result.returncode != 0:
                raise Failed(step, f"{' '.join(command[:2])} ended with {result.returncode}; "
                             f"the log is {log}")
    return time.monotonic() - began


def toolchain(folder):
    """The versions of the tools the build used, as CMake found them."""
    found = {}
    for name in ("CMakeCXXCompiler.cmake", "CMakeRCCompiler.cmake"):
        for path in glob.glob(os.path.join(folder, "CMakeFiles", "*", name)):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    match = re.match(r'set\((CMAKE_(?:CXX|RC)_COMPILER|CMAKE_LINKER|CMAKE_STRIP) "(.+)"\)',
                                     line)
                    if match:
                        found[match[1]] = match[2]
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"(CMAKE_(?:LINKER|STRIP|RC_COMPILER)):\w+=(.+)", line)
            if match:
                found.setdefault(match[1], match[2].strip())
    tools = {"compiler": found.get("CMAKE_CXX_COMPILER"), "windres": found.get("CMAKE_RC_COMPILER"),
             "binutils (linker)": found.get("CMAKE_LINKER"), "strip": found.get("CMAKE_STRIP"),
             "osslsigncode": "osslsigncode", "cmake": "cmake", "ninja": "ninja"}
    versions = {}
    for name, tool in tools.items():
        if tool:
            first = run([tool, "--version"])
            text = (first.stdout or first.stderr).strip()
            versions[name] = (f"{tool}: {text.splitlines()[0].removesuffix(', using:').strip()}"
                              if first.returncode == 0 and text else f"{tool}: unknown")
    packages = ["g++-mingw-w64-i686-posix", "binutils-mingw-w64-i686", "mingw-w64-i686-dev",
                "osslsigncode", "cmake", "ninja-build", "python3-pefile", "openssl"]
    listed = run(["dpkg-query", "-W", "-f", "${Package} ${Version}\n", *packages])
    if listed.stdout:
        versions["packages"] = listed.stdout.strip().splitlines()
    return versions


def write_release(args, d, product, record):
    """Writes the three files into a temporary folder beside --out and
    renames it into place."""
    parent = os.path.dirname(args.out)
    os.makedirs(parent, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=f".{os.path.basename(args.out)}.release-", dir=parent)
    try:
        name = f"{d.title}.exe"
        shutil.copyfile(product, os.path.join(staging, name))
        os.chmod(os.path.join(staging, name), 0o755)
        with open(os.path.join(staging, RECORD), "w", encoding="utf-8") as f:
            json.dump(record, f, indent=2, ensure_ascii=False)
            f.write("\n")
        with open(os.path.join(staging, SUMS), "w", encoding="utf-8") as f:
            for file in (name, RECORD):
                f.write(f"{sha256(os.path.join(staging, file))}  {file}\n")
        for file in (RECORD, SUMS):
            os.chmod(os.path.join(staging, file), 0o644)
        os.chmod(staging, 0o755)
        old = None
        if os.path.isdir(args.out) and os.listdir(args.out):
            old = tempfile.mkdtemp(prefix=f".{os.path.basename(args.out)}.old-", dir=parent)
            os.rename(args.out, os.path.join(old, "out"))
        try:
            os.rename(staging, args.out)  # replaces an empty folder
        except OSError:
            if old:
                os.rename(os.path.join(old, "out"), args.out)
            raise
        if old:
            shutil.rmtree(old)
    except BaseException as error:
        shutil.rmtree(staging, ignore_errors=True)
        if isinstance(error, OSError):
            raise Failed("writing --out", f"{error.filename or args.out}: {error.strerror}") from None
        raise
    say("written", f"{args.out}: {name}, {RECORD}, {SUMS}")


def release(args):
    began = time.monotonic()
    d, files = check_description(args)
    check_out(args, d)
    source, epoch = source_state()
    private = tempfile.mkdtemp(prefix="release-keys-")
    build_root = None
    kept = False
    try:
        signer = None
        if args.pkcs12:
            signer = Signer(args.pkcs12, args.password_file, private)
            say("signing key", signer.describe())
        if args.timestamp:
            authority, seconds = probe_timestamp(args.timestamp, args.timestamp_ca,
                                                 args.timestamp_wait, private)
            say("time-stamp server", f"{args.timestamp} granted a stamp in {seconds:.1f} s "
                f"({authority}), verified against {args.timestamp_ca}")

        os.makedirs(os.path.join(SOURCE, "build"), exist_ok=True)
        build_root = tempfile.mkdtemp(prefix="release-", dir=os.path.join(SOURCE, "build"))
        first, second = os.path.join(build_root, "first"), os.path.join(build_root, "second")
        kept = True  # a failing build keeps its folder and log
        seconds = build(args, first, epoch, "build")
        product = os.path.join(first, "launcher", f"{d.title}.exe")
        say("build", f"{product} ({os.path.getsize(product)} bytes) in {seconds:.0f} s")
        seconds = build(args, second, epoch, "second build")
        again = os.path.join(second, "launcher", f"{d.title}.exe")
        with open(product, "rb") as a, open(again, "rb") as b:
            same = a.read() == b.read()
        if not same:
            from compare_builds import places  # noqa: E402
            with open(product, "rb") as a, open(again, "rb") as b:
                pa, pb = places(a.read()), places(b.read())
            where = [p for p in pa if pa[p] != pb.get(p)]
            raise Failed("reproducibility", f"the second build differs from the first in "
                         f"{', '.join(where[:5]) or 'its bytes'} (both kept in {build_root})")
        unsigned_sha = sha256(product)
        say("reproducibility", f"a second build in another folder ({seconds:.0f} s) is byte-identical "
            f"(SHA-256 {unsigned_sha})")
        kept = False

        checked = run([sys.executable, "-B", os.path.join(SOURCE, "tests", "product", "check_product.py"),
                       "--description", args.description, product,
                       os.path.join(first, "payload", "launcher.rc")])
        if checked.returncode != 0:
            bad = [line for line in checked.stdout.splitlines() if line.startswith("FAILED")]
            raise Failed("product check", (bad[0] if bad else last_line(checked.stdout + checked.stderr))
                         + f" ({len(bad)} failed)")
        say("product check", f"pefile against {os.path.basename(args.description)}: "
            f"{last_line(checked.stdout)} (resources byte-equal to the staged rows, manifest, "
            "header flags, imports, version and icon)")

        final = product
        record_signature = None
        if signer:
            final = os.path.join(build_root, f"{d.title}.signed.exe")
            signer.sign(product, final, args.timestamp, args.timestamp_wait)
            say("signing", "Authenticode SHA-256" + (f", time-stamped by {args.timestamp}"
                                                     if args.timestamp else ""))
            signer.verify(final, args.timestamp_ca)
            stripped = os.path.join(build_root, "signature-removed.exe")
            removed = run(["osslsigncode", "remove-signature", "-in", final, "-out", stripped])
            if removed.returncode != 0 or sha256(stripped) != unsigned_sha:
                raise Failed("signature check", "without its signature the product is not the "
                             "unsigned build")
            say("signature check", "osslsigncode verify accepts it against the chain in "
                f"{os.path.basename(args.pkcs12)}"
                + (f" and the time stamp against {args.timestamp_ca}" if args.timestamp else "")
                + "; without the signature it is the unsigned build")
            record_signature = signer.record()
            if args.timestamp:
                record_signature["timestamp"] = args.timestamp

        record = {
            "product": {"name": f"{d.title}.exe", "sha256": sha256(final),
                        "unsigned_sha256": unsigned_sha, "preset": "windows-x86"},
            "source": source,
            "SOURCE_DATE_EPOCH": int(epoch),
            "description": {"name": os.path.basename(args.description),
                            "sha256": sha256(args.description)},
            "payload": {name: sha256(path) for name, path in files.items()},
            "toolchain": toolchain(first),
            "signature": record_signature,
        }
        if d.container not in files:
            record["payload_made_by_build"] = {d.container: "payload/next_stage (the demo next stage)"}
        if d.icon:
            record["description"]["icon_sha256"] = sha256(d.icon)
        if args.host_lzhpack:
            record["host_lzhpack_sha256"] = sha256(args.host_lzhpack)
        write_release(args, d, final, record)
        say("done", f"in {time.monotonic() - began:.0f} s")
    finally:
        shutil.rmtree(private, ignore_errors=True)
        if build_root and not kept:
            shutil.rmtree(build_root, ignore_errors=True)


def main():
    try:
        release(arguments())
    except Failed as failure:
        print(f"release: {failure.step} failed: {failure.why}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
