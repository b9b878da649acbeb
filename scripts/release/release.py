#!/usr/bin/env python3
"""Makes a release of a launcher description: what can be checked is checked
first (the description and payload folder through the build's own checker,
--out, the signing key and its certificate, the time-stamp server), then the
product is built twice in folders of their own and compared byte for byte,
checked with the independent PE reader against the description, signed,
time-stamped and verified; only then are the product, its build record and
SHA256SUMS written into a temporary folder beside --out and renamed into
place. Every step prints a line when it starts and one when it ends, with
its time; a failing one prints "release: <step> failed: <why>" and ends
with 1, leaving --out as it was.

For the project's tests only: RELEASE_TEST_BUILD=<program> builds with that
program instead of cmake (called as <program> FOLDER DESCRIPTION PAYLOAD, it
leaves FOLDER/launcher/<title>.exe and FOLDER/payload/launcher.rc), and
RELEASE_TEST_HOLD=<step> stops the release at a step until a signal ends it
(processes.hold).
"""
import argparse
import glob
import hashlib
import json
import os
import re
import selectors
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
import keyfolder  # noqa: E402
import out_folder  # noqa: E402
from out_folder import RECORD, SUMS  # noqa: E402
from pkcs11 import TokenSigner  # noqa: E402
from processes import (Failed, Interrupted, catch_signals, finish, hold, last_line,  # noqa: E402
                       run, start)
from signing import Signer, probe_timestamp  # noqa: E402

TARGET = "Setup_Velmora9_Win64"  # the product's target, whatever its title
SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt"
PROGRESS_EVERY = 10  # seconds between two lines of a build's progress
QUIET_AT_MOST = 30  # seconds without a line while a build step works

USAGE_END = """\
steps, in this order (the checks that need no build come first):
  description, --out, source, signing key, time-stamp server,
  build, second build (reproducibility), product check, signing,
  signature check, written

exit codes:
  0    released (with --check: every check before the build passed)
  1    a step failed: one line "release: <step> failed: <why>" on standard
       error; --out is as it was
  2    the options are wrong (unknown, missing, or not given together)
  129, 130, 143
       ended by SIGHUP (or the end of the process that started it), SIGINT,
       SIGTERM: --out is as it was, the copies of the key's password or PIN
       and certificates and the build folders are removed

See docs/vendor-guide.md, "Releasing".
"""


def say(step, what):
    print(f"release: {step}: {what}", flush=True)


def took(seconds):
    return f"{seconds:.1f} s" if seconds < 10 else f"{seconds:.0f} s"


class Steps:
    """One line when a step starts, one when it ends, with its time."""

    def begin(self, step, what):
        self.step = step
        self.began = time.monotonic()
        say(step, what)

    def end(self, what):
        say(self.step, f"{what} ({took(time.monotonic() - self.began)})")


def project_version():
    """The project's version, from the project() line of the top
    CMakeLists.txt, the one place that holds it."""
    path = os.path.join(SOURCE, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            found = re.search(r"^project\(\s*\S+\s+VERSION\s+(\d+(?:\.\d+){0,3})\b", f.read(), re.M)
    except OSError as error:
        raise Failed("source", f"cannot read {path}: {error.strerror}") from None
    if not found:
        raise Failed("source", f"{path} names no version in its project() line")
    return found[1]


class Version(argparse.Action):
    """--version: "release.sh <version>" on standard output; a failed write
    (a full disk, a closed stream) fails the command, as every other output."""

    def __init__(self, option_strings, dest, **kwargs):
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS,
                         help="print the version of these sources and end")

    def __call__(self, parser, namespace, values, option_string=None):
        line = f"release.sh {project_version()}\n".encode("utf-8")
        try:
            while line:
                line = line[os.write(1, line):]
        except OSError as error:
            raise Failed("--version", f"cannot write to standard output: {error.strerror}") from None
        sys.exit(0)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Failed("arguments", message, code=2)


def arguments():
    parser = Parser(prog="scripts/release.sh", description=__doc__.split("\n\n")[0],
                    epilog=USAGE_END, formatter_class=argparse.RawDescriptionHelpFormatter)
    given = parser.add_argument_group("what is released")
    given.add_argument("--description", required=True, metavar="FILE",
                       help="the launcher's description (JSON)")
    given.add_argument("--payload", required=True, metavar="DIR",
                       help="the folder with a file for every row, the next stage's container "
                       "among them")
    given.add_argument("--out", required=True, metavar="DIR",
                       help="the release's folder: new or empty, in a folder that exists, outside "
                       "the sources, the payload and the description's folder")
    given.add_argument("--force", action="store_true",
                       help="replace an earlier release in --out (only a folder that holds "
                       "nothing but what that release wrote)")
    pkcs12 = parser.add_argument_group("signing with a key in a PKCS#12 file")
    pkcs12.add_argument("--pkcs12", metavar="FILE",
                        help="the key and its certificate chain")
    pkcs12.add_argument("--password-file", metavar="FILE",
                        help="its first line is the PKCS#12 file's password (none without it)")
    token = parser.add_argument_group("signing with a key on a token or HSM (PKCS#11)")
    token.add_argument("--pkcs11-module", metavar="LIB",
                       help="the token's PKCS#11 module, e.g. /usr/lib/softhsm/libsofthsm2.so")
    token.add_argument("--pkcs11-key", metavar="URI",
                       help="the private key, as an RFC 7512 URI: pkcs11:token=...;object=...")
    token.add_argument("--certificate", metavar="FILE",
                       help="the key's certificate (PEM or DER), followed by its chain (PEM)")
    token.add_argument("--pin-file", metavar="FILE",
                       help="its first line is the token's PIN")
    stamp = parser.add_argument_group("time-stamping (RFC 3161)")
    stamp.add_argument("--timestamp", metavar="URL",
                       help="the time-stamp server (needs a signing key)")
    stamp.add_argument("--timestamp-ca", metavar="FILE",
                       help="the authority that the server's stamps must lead to (default: the "
                       "system's certificate bundle)")
    stamp.add_argument("--timestamp-wait", type=float, default=15, metavar="SECONDS",
                       help="how long to wait for the server (default 15, at most 300)")
    how = parser.add_argument_group("how")
    how.add_argument("--check", action="store_true",
                     help="run every check that comes before the build, then stop: nothing is "
                     "built or written")
    how.add_argument("--jobs", type=int, default=os.cpu_count() or 2, metavar="N",
                     help="build jobs at once (default: the number of processors)")
    how.add_argument("--host-lzhpack", metavar="FILE",
                     help="a native lzhpack of the same sources, so that the builds do not "
                     "compile their own")
    how.add_argument("--version", action=Version)
    args = parser.parse_args()

    def refuse(why):
        raise Failed("arguments", why, code=2)
    if args.pkcs12 and args.pkcs11_key:
        refuse("--pkcs12 and --pkcs11-key name two signing keys; give one")
    token = [args.pkcs11_module, args.pkcs11_key, args.certificate]
    if any(token) and not all(token):
        refuse("a key on a token needs --pkcs11-module, --pkcs11-key and --certificate")
    if args.password_file and not args.pkcs12:
        refuse("--password-file needs --pkcs12")
    if args.pin_file and not args.pkcs11_key:
        refuse("--pin-file needs --pkcs11-key")
    if args.timestamp and not (args.pkcs12 or args.pkcs11_key):
        refuse("--timestamp needs a signing key (only a signature is time-stamped)")
    if args.timestamp_ca and not args.timestamp:
        refuse("--timestamp-ca needs --timestamp")
    if not 0 < args.timestamp_wait <= 300:
        refuse("--timestamp-wait is a number of seconds from 0 to 300")
    if args.jobs < 1:
        refuse("--jobs is a number of build jobs, at least 1")
    if args.timestamp and not args.timestamp_ca:
        args.timestamp_ca = SYSTEM_CAS
    for name in ("timestamp_ca", "host_lzhpack"):
        value = getattr(args, name)
        if value and not os.path.isfile(value):
            refuse(f"--{name.replace('_', '-')} {value} is not a file")
    for name in ("description", "payload", "out", "pkcs12", "password_file", "pkcs11_module",
                 "certificate", "pin_file", "timestamp_ca", "host_lzhpack"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def check_description(args):
    try:
        d = describe.load(args.description)
        warnings = describe.check_payload(d, args.payload)
    except describe.DescriptionError as error:
        raise Failed("description", str(error)) from None
    files = {row.name: os.path.join(args.payload, row.name) for row in d.rows
             if os.path.isfile(os.path.join(args.payload, row.name))}
    if d.container not in files:
        # A build by hand makes the demo next stage; a release ships the vendor's.
        raise Failed("description", f"next stage {d.container}: no file in the payload folder "
                     f"{args.payload}")
    for warning in warnings:
        say("description", f"warning: {warning}")
    return d, files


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
    what = (f"revision {revision or 'unknown (not a git checkout)'}"
            f"{'' if clean else ', with local changes' if clean is False else ''}, "
            f"SOURCE_DATE_EPOCH={epoch}"
            + (" (from the environment)" if os.environ.get("SOURCE_DATE_EPOCH") else " (commit time)"))
    return {"revision": revision, "clean": clean}, epoch, what


def run_build(command, env, log, step):
    """Runs one command of a build into its log, and shows its progress: the
    latest of ninja's [n/m] lines every few seconds, and that it still works
    when a step takes long."""
    process = start(command, cwd=SOURCE, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    began = shown = time.monotonic()
    doing = "configuring" if command[1:2] == ["--preset"] else "building"
    latest = None
    pending = b""
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        try:
            while True:
                ready = selector.select(1)
                if ready:
                    data = os.read(process.stdout.fileno(), 65536)
                    if not data:
                        break
                    log.write(data)
                    lines = (pending + data).split(b"\n")
                    pending = lines.pop()
                    for line in lines:
                        if re.match(rb"\[\d+/\d+\] ", line):
                            latest = line.decode("utf-8", "replace").strip()
                now = time.monotonic()
                if latest and now - shown >= PROGRESS_EVERY or now - shown >= QUIET_AT_MOST:
                    say(step, latest or f"still {doing} ({took(now - began)})")
                    latest, shown = None, now
        except BaseException:
            finish(process, 0)
            raise
    process.stdout.close()
    code = finish(process)
    if latest:
        say(step, latest)
    return code


def build(args, folder, epoch, step):
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    stand_in = os.environ.get("RELEASE_TEST_BUILD")
    if stand_in:
        commands = [[stand_in, folder, args.description, args.payload]]
    else:
        configure = ["cmake", "--preset", "windows-x86", "-B", folder, "-DLAUNCHER_TESTS=OFF",
                     "-DLAUNCHER_BENCH=OFF", f"-DLAUNCHER_DESCRIPTION={args.description}",
                     f"-DPAYLOAD_DIR={args.payload}", f"-DSOURCE_DATE_EPOCH={epoch}"]
        if args.host_lzhpack:
            configure.append(f"-DLAUNCHER_HOST_LZHPACK={args.host_lzhpack}")
        commands = [configure, ["cmake", "--build", folder, "-j", str(args.jobs), "--target", TARGET]]
    log = folder + ".log"
    with open(log, "wb") as f:
        for command in commands:
            code = run_build(command, env, f, step)
            if code != 0:
                raise Failed(step, f"{' '.join(command[:2])} ended with {code}; the log is {log}")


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
    for path in glob.glob(os.path.join(folder, "CMakeCache.txt")):
        with open(path, encoding="utf-8") as f:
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
                "osslsigncode", "cmake", "ninja-build", "python3-pefile", "openssl",
                "libengine-pkcs11-openssl"]
    listed = run(["dpkg-query", "-W", "-f", "${Package} ${Version}\n", *packages])
    if listed.stdout:
        versions["packages"] = listed.stdout.strip().splitlines()
    return versions


def compare(product, again, build_root):
    with open(product, "rb") as a, open(again, "rb") as b:
        first, second = a.read(), b.read()
    if first != second:
        from compare_builds import places  # noqa: E402
        pa, pb = places(first), places(second)
        where = [p for p in sorted(pa.keys() | pb.keys()) if pa.get(p) != pb.get(p)]
        raise Failed("reproducibility", f"the second build differs from the first in "
                     f"{', '.join(where[:5]) or 'its bytes'} (both kept in {build_root})")


def check_product(args, product, first):
    checked = run([sys.executable, "-B", os.path.join(SOURCE, "tests", "product", "check_product.py"),
                   "--description", args.description, product,
                   os.path.join(first, "payload", "launcher.rc")])
    if checked.returncode != 0:
        bad = [line for line in checked.stdout.splitlines() if line.startswith("FAILED")]
        raise Failed("product check", (bad[0] if bad else last_line(checked.stdout + checked.stderr))
                     + f" ({len(bad)} failed)")
    return last_line(checked.stdout)


def release(args):
    began = time.monotonic()
    steps = Steps()
    steps.begin("description", f"checking {args.description} against {args.payload}")
    d, files = check_description(args)
    steps.end(f"title \"{d.title}\", {len(d.rows)} rows, {len(files)} payload files")
    product_name = f"{d.title}.exe"

    steps.begin("--out", f"checking {args.out}")
    steps.end(out_folder.check(args.out, args.force, product_name, args.description, args.payload,
                               SOURCE))

    steps.begin("source", f"the revision of {SOURCE}")
    source, epoch, what = source_state()
    version = project_version()
    steps.end(f"version {version}, {what}")

    for path in keyfolder.remove_left_over():
        say("signing key", f"removed {path}, left by a release that was killed")
    private = build_root = None
    kept = False
    try:
        private, in_memory = keyfolder.make()
        signer = None
        if args.pkcs12 or args.pkcs11_key:
            steps.begin("signing key", f"checking {args.pkcs12 or args.pkcs11_key} (copies in "
                        f"{private}" + (", in memory)" if in_memory else
                                       "; no folder in memory: neither $XDG_RUNTIME_DIR nor "
                                       "/dev/shm can be used)"))
            if args.pkcs12:
                signer = Signer(args.pkcs12, args.password_file, private)
            else:
                signer = TokenSigner(args.pkcs11_module, args.pkcs11_key, args.certificate,
                                     args.pin_file, private)
            hold("signing key")
            steps.end(signer.describe())
        if args.timestamp:
            steps.begin("time-stamp server", f"asking {args.timestamp} for a stamp (at most "
                        f"{args.timestamp_wait:g} s)")
            authority, seconds = probe_timestamp(args.timestamp, args.timestamp_ca,
                                                 args.timestamp_wait, private)
            steps.end(f"granted ({authority}), verified against {args.timestamp_ca}")
        if args.check:
            say("check", f"every check before the build passed; nothing built or written (--check) "
                f"({took(time.monotonic() - began)})")
            return

        os.makedirs(os.path.join(SOURCE, "build"), exist_ok=True)
        build_root = tempfile.mkdtemp(prefix="release-", dir=os.path.join(SOURCE, "build"))
        first, second = os.path.join(build_root, "first"), os.path.join(build_root, "second")
        kept = True  # a failing build keeps its folder and log
        steps.begin("build", f"the product (windows-x86) in {first}, {args.jobs} jobs")
        build(args, first, epoch, "build")
        product = os.path.join(first, "launcher", product_name)
        steps.end(f"{product} ({os.path.getsize(product)} bytes)")
        steps.begin("reproducibility", f"a second build in {second}")
        build(args, second, epoch, "second build")
        compare(product, os.path.join(second, "launcher", product_name), build_root)
        unsigned_sha = sha256(product)
        steps.end(f"the second build is byte-identical (SHA-256 {unsigned_sha})")
        kept = False

        steps.begin("product check", f"reading {product_name} with pefile against "
                    f"{os.path.basename(args.description)}")
        result = check_product(args, product, first)
        steps.end(f"{result} (resources byte-equal to the staged rows, manifest, header flags, "
                  "imports, version and icon)")

        final = product
        record_signature = None
        if signer:
            final = os.path.join(build_root, f"{d.title}.signed.exe")
            steps.begin("signing", "Authenticode SHA-256" + (f", time-stamped by {args.timestamp}"
                                                             if args.timestamp else ""))
            signer.sign(product, final, args.timestamp, args.timestamp_wait)
            hold("signing")
            steps.end("signed")
            steps.begin("signature check", "osslsigncode verify")
            signer.verify(final, args.timestamp_ca)
            stripped = os.path.join(build_root, "signature-removed.exe")
            removed = run(["osslsigncode", "remove-signature", "-in", final, "-out", stripped])
            if removed.returncode != 0 or sha256(stripped) != unsigned_sha:
                raise Failed("signature check", "without its signature the product is not the "
                             "unsigned build")
            steps.end(f"accepted against the chain in {signer.chain_name()}"
                      + (f" and the time stamp against {args.timestamp_ca}" if args.timestamp else "")
                      + "; without the signature it is the unsigned build")
            record_signature = signer.record()
            if args.timestamp:
                record_signature["timestamp"] = args.timestamp

        record = {
            "version": version,
            "product": {"name": product_name, "sha256": sha256(final),
                        "unsigned_sha256": unsigned_sha, "preset": "windows-x86"},
            "source": source,
            "SOURCE_DATE_EPOCH": int(epoch),
            "description": {"name": os.path.basename(args.description),
                            "sha256": sha256(args.description)},
            "payload": {name: sha256(path) for name, path in files.items()},
            "toolchain": toolchain(first),
            "signature": record_signature,
        }
        if d.icon:
            record["description"]["icon_sha256"] = sha256(d.icon)
        if args.host_lzhpack:
            record["host_lzhpack_sha256"] = sha256(args.host_lzhpack)
        record_bytes = (json.dumps(record, indent=2, ensure_ascii=False) + "\n").encode("utf-8")
        sums = (f"{sha256(final)}  {product_name}\n"
                f"{hashlib.sha256(record_bytes).hexdigest()}  {RECORD}\n").encode("utf-8")
        steps.begin("written", f"into a folder beside {args.out}, then renamed into place")
        out_folder.write(args.out, {product_name: (final, 0o755), RECORD: (record_bytes, 0o644),
                                    SUMS: (sums, 0o644)})
        steps.end(f"{args.out}: {product_name}, {RECORD}, {SUMS}")
        say("done", f"in {took(time.monotonic() - began)}")
    except Interrupted:
        kept = False
        raise
    finally:
        if private:
            shutil.rmtree(private, ignore_errors=True)
        if build_root and not kept:
            shutil.rmtree(build_root, ignore_errors=True)


def main():
    catch_signals()
    try:
        release(arguments())
    except Failed as failure:
        print(f"release: {failure.step} failed: {failure.why}", file=sys.stderr)
        sys.exit(failure.code)
    except Interrupted as interrupted:
        try:
            print(f"release: ended by {interrupted}: --out is as it was; the key's copies and the "
                  "build folders are removed", file=sys.stderr, flush=True)
            sys.stdout.flush()
        except OSError:
            pass  # the terminal or the parent is gone
        os._exit(128 + interrupted.signum)


if __name__ == "__main__":
    main()
