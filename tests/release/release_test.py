#!/usr/bin/env python3
"""Tests scripts/release.sh with throw-away certificates, a SoftHSM2 token
and a time-stamp authority on 127.0.0.1. The vendor's files and the
releases lie in a folder outside the sources, as a vendor's would.

First the refusals, none of which may build: signing keys that do not serve
(a wrong password, a key that does not match its certificate, an expired
certificate, one without code signing; on the token a wrong PIN, a missing
key, a key that does not match the certificate, a PIN in the key's URI, a
module that does not load), time-stamp servers that do not serve (one that never answers, one
that answers a byte at a time, both within the bounded wait; one whose
stamps do not verify), descriptions and payloads that do not serve (a bad
key, a file that is not UTF-8, no next stage), and --out folders that must
not be written (an earlier release without --force; --force on a folder of
someone's own, on another product's folder, on a release with a file
beside it, on a release whose product is a folder and on one whose
SHA256SUMS is a link; below a file, below a folder that is not there, under
/proc; inside the sources, the payload or the description's folder; one
that holds the description, the payload folder or the current folder), a
key on a token that signs what its certificate does not verify (openssl
hands back the challenge's signature with a bit changed, as a faulty token
would; only the check of that signature sees it), and options that do not
go together. Each must end with its code and one line
"release: <step> failed: ...", the same with --check, leave --out (and the
folders beside it) exactly as they were, build nothing, and leave no copy
of the key behind.

Then --check of a good release (a password file whose line ends in CR LF)
passes and builds nothing, and two real releases of the default
description: one signed with the PKCS#12 file and time-stamped, which
replaces an earlier release (--force), and one signed on the token and
time-stamped, each step with a line when it starts and one when it ends
and the builds' progress. sha256sum -c and osslsigncode verify (against the authority
and the time-stamp authority) accept what each wrote, the build record names
the revision, the description's and every payload file's SHA-256, the
toolchain, SOURCE_DATE_EPOCH and the key, and the password and the PIN stand
on no command line that the release ran, nor in its output or record.

usage: release_test.py SOURCE_DIR WORK_DIR [HOST_LZHPACK]
WORK_DIR is made afresh (the vendor's folder goes into a temporary folder
outside the sources, removed at the end). HOST_LZHPACK (a native lzhpack)
spares the builds their own. Needs the windows-x86 build (its demo next
stage is the vendor's next stage).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, HERE)
import authorities  # noqa: E402
import softhsm  # noqa: E402
from release_runs import (PRODUCT, Releaser, earlier_release, logging_tools,  # noqa: E402
                          make_vendor, snapshot)
from wine_checks import Checks  # noqa: E402


# openssl as a token that signs wrongly would make it sign: the signature
# that pkeyutl -sign writes has one bit changed; everything else as usual.
BAD_TOKEN_OPENSSL = """#!/usr/bin/python3
import subprocess, sys
args = sys.argv[1:]
code = subprocess.call(["/usr/bin/openssl", *args])
if code == 0 and args[:1] == ["pkeyutl"] and "-sign" in args:
    out = args[args.index("-out") + 1]
    data = bytearray(open(out, "rb").read())
    data[len(data) // 2] ^= 1
    open(out, "wb").write(data)
sys.exit(code)
"""


def sha256(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True).stdout.split()[0]


def main():
    source, work = (os.path.abspath(arg) for arg in sys.argv[1:3])
    host_lzhpack = sys.argv[3] if len(sys.argv) > 3 and os.path.isfile(sys.argv[3]) else None
    checks = Checks()
    check = checks.check
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    outside = tempfile.mkdtemp(prefix="release-test-")
    try:
        run_tests(check, source, work, outside, host_lzhpack)
    finally:
        shutil.rmtree(outside, ignore_errors=True)
    checks.finish()


def run_tests(check, source, work, outside, host_lzhpack):
    keys = os.path.join(work, "keys")
    authorities.make_keys(keys)
    token_env = softhsm.make_token(os.path.join(work, "token"), {
        "signing": f"{keys}/token-key.pem", "other": f"{keys}/other-key.pem"})
    with open(f"{keys}/pin", "w") as f:
        f.write(softhsm.PIN + "\r\n")
    with open(f"{keys}/wrong-pin", "w") as f:
        f.write("1234\n")
    description, payload = make_vendor(source, os.path.join(outside, "vendor"))
    bad_description = os.path.join(outside, "vendor", "bad.json")
    with open(bad_description, "w") as f:
        json.dump({"titel": "Velmora", "files": ["Readme.txt"],
                   "next_stage": {"container": "Setup.ex_", "program": "Setup.exe"}}, f)
    latin1 = os.path.join(outside, "vendor", "latin1.json")
    with open(latin1, "wb") as f:
        f.write(b'{\n  "title": "Caf\xe9 Setup"\n}\n')
    no_next_stage = os.path.join(outside, "vendor", "files-without-next-stage")
    shutil.copytree(payload, no_next_stage)
    os.remove(os.path.join(no_next_stage, "Setup.ex_"))

    # Where the key's copies go: a runtime folder of the test's own, checked
    # empty after every run (and the temporary folder, where they went before);
    # its name holds what a URI must escape (the PIN's copy is named in one).
    runtime = os.path.join(outside, "run time;%")
    temporary = os.path.join(outside, "tmp")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(temporary)
    tools, log = logging_tools(work)
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], no_proxy="127.0.0.1",
               NO_PROXY="127.0.0.1", XDG_RUNTIME_DIR=runtime, TMPDIR=temporary, **token_env)
    releaser = Releaser(source, env, description, payload, host_lzhpack)

    # The releases' folder, with an earlier release, which only --force replaces.
    releases = os.path.join(outside, "releases")
    out = os.path.join(releases, "9.1")
    earlier_release(out)
    # Folders that are no release: someone's own, another product's, and
    # a release with a note beside it.
    home = os.path.join(outside, "home")
    os.makedirs(os.path.join(home, "letters"))
    with open(os.path.join(home, "notes.txt"), "w") as f:
        f.write("mine\n")
    dist = os.path.join(releases, "dist")
    os.makedirs(dist)
    for name in ("OtherProduct.exe", "notes.txt"):
        with open(os.path.join(dist, name), "w") as f:
            f.write(name)
    noted = os.path.join(releases, "9.0")
    earlier_release(noted, note="old-note.txt")
    a_file = os.path.join(releases, "a-file")
    with open(a_file, "w") as f:
        f.write("a file\n")
    # Releases with a folder or a link under a release file's name: none of
    # it is what a release wrote, and --force must not take it for that.
    product_folder = os.path.join(releases, "9.0-folder")
    earlier_release(product_folder)
    os.remove(os.path.join(product_folder, PRODUCT))
    os.makedirs(os.path.join(product_folder, PRODUCT))
    with open(os.path.join(product_folder, PRODUCT, "kept.txt"), "w") as f:
        f.write("mine\n")
    sums_link = os.path.join(releases, "9.0-link")
    earlier_release(sums_link)
    os.remove(os.path.join(sums_link, "SHA256SUMS"))
    os.symlink(a_file, os.path.join(sums_link, "SHA256SUMS"))
    # A payload folder of its own, in a folder that holds nothing else.
    other_payload = os.path.join(outside, "other", "files")
    shutil.copytree(payload, other_payload)
    # openssl as a faulty token signs: the challenge's signature changed.
    bad_token_tools = os.path.join(work, "bad-token-tools")
    os.makedirs(bad_token_tools)
    with open(os.path.join(bad_token_tools, "openssl"), "w") as f:
        f.write(BAD_TOKEN_OPENSSL)
    os.chmod(os.path.join(bad_token_tools, "openssl"), 0o755)

    server = authorities.TimeStampServer(keys)
    hole = authorities.BlackHole()
    trickle = authorities.Trickle()
    try:
        signed = ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/password"]
        stamped = ["--timestamp", server.url, "--timestamp-ca", f"{keys}/tsa-ca.pem"]
        token = ["--pkcs11-module", softhsm.MODULE, "--pkcs11-key", softhsm.uri("signing"),
                 "--certificate", f"{keys}/token-certificate.pem", "--pin-file", f"{keys}/pin"]

        def on_token(**changes):
            options = dict(zip(token[::2], token[1::2]))
            options.update({f"--{key.replace('_', '-')}": value for key, value in changes.items()})
            return [item for pair in options.items() for item in pair]
        inside_payload = os.path.join(payload, "release")
        inside_vendor = os.path.join(outside, "vendor", "releases", "10")
        # (what, step, the reason in the line, options, where: description, payload, out)
        failures = [
            ("a wrong password", "signing key", "the password does not open",
             ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/wrong-password", "--force"]),
            ("a key that does not match its certificate", "signing key", "does not match its certificate",
             ["--pkcs12", f"{keys}/mismatched.p12", "--password-file", f"{keys}/password", "--force"]),
            ("an expired certificate", "signing key", "expired on",
             ["--pkcs12", f"{keys}/expired.p12", "--password-file", f"{keys}/password", "--force"]),
            ("a certificate without code signing", "signing key", "does not allow code signing",
             ["--pkcs12", f"{keys}/server.p12", "--password-file", f"{keys}/password", "--force"]),
            ("a wrong PIN for the token", "signing key", f"the PIN in {keys}/wrong-pin does not open "
             "the token", on_token(pin_file=f"{keys}/wrong-pin") + ["--force"]),
            ("a key that is not on the token", "signing key", "the token holds no private key at "
             + softhsm.uri("missing"), on_token(pkcs11_key=softhsm.uri("missing")) + ["--force"]),
            ("a key on the token that does not match the certificate", "signing key",
             f"the key {softhsm.uri('other')} does not match the certificate",
             on_token(pkcs11_key=softhsm.uri("other")) + ["--force"]),
            ("a PIN in the key's URI", "signing key", "--pkcs11-key holds a PIN; give it in --pin-file",
             on_token(pkcs11_key=softhsm.uri("signing") + f"?pin-value={softhsm.PIN}") + ["--force"]),
            ("a PKCS#11 module that does not load", "signing key",
             f"the PKCS#11 module {keys}/ca.pem cannot be loaded",
             on_token(pkcs11_module=f"{keys}/ca.pem") + ["--force"]),
            ("a time-stamp server that never answers", "time-stamp server", "did not answer within 2 s",
             signed + ["--timestamp", hole.url, "--timestamp-ca", f"{keys}/tsa-ca.pem",
                       "--timestamp-wait", "2", "--force"]),
            ("a time-stamp server that answers a byte every half second", "time-stamp server",
             "did not answer within 2 s",
             signed + ["--timestamp", trickle.url, "--timestamp-ca", f"{keys}/tsa-ca.pem",
                       "--timestamp-wait", "2", "--force"]),
            ("stamps that do not verify against the given authority", "time-stamp server",
             "does not verify against", signed + ["--timestamp", server.url, "--timestamp-ca",
                                                  f"{keys}/ca.pem", "--force"]),
            ("a bad description", "description", "unknown key 'titel'",
             signed + stamped + ["--force"], {"description": bad_description}),
            ("a description that is not UTF-8", "description",
             f"{latin1}: not UTF-8: line 2 column 16 (byte 0xE9)", ["--force"],
             {"description": latin1}),
            ("a payload without the next stage's container", "description",
             f"next stage Setup.ex_: no file in the payload folder {no_next_stage}",
             signed + ["--force"], {"payload": no_next_stage}),
            ("an earlier release without --force", "--out", f"already holds a product ({PRODUCT})",
             signed + stamped),
            ("--force on someone's own folder", "--out",
             f"{home} holds files that no release wrote (letters, notes.txt)",
             signed + ["--force"], {"out": home}),
            ("--force on another product's folder", "--out",
             f"{dist} holds files that no release wrote (OtherProduct.exe, notes.txt)",
             signed + ["--force"], {"out": dist}),
            ("--force on a release with a file beside it", "--out",
             f"{noted} holds files that no release wrote (old-note.txt)",
             signed + ["--force"], {"out": noted}),
            ("--out below a file", "--out", f"{a_file} is not a folder", [],
             {"out": os.path.join(a_file, "10")}),
            ("--out below a folder that is not there", "--out",
             f"{releases}/missing does not exist", [], {"out": f"{releases}/missing/10"}),
            ("--out under /proc", "--out", "cannot write into /proc", [], {"out": "/proc/release"}),
            ("--out inside the sources", "--out", f"lies inside the sources ({source})", [],
             {"out": os.path.join(source, "build", "a-release")}),
            ("--out inside the payload folder", "--out", "lies inside the payload folder", [],
             {"out": inside_payload}),
            ("--out inside the description's folder", "--out",
             "lies inside the description's folder", [], {"out": inside_vendor}),
            ("--force on a release whose product is a folder", "--out",
             f"{product_folder} holds files that no release wrote ({PRODUCT})",
             signed + ["--force"], {"out": product_folder}),
            ("--force on a release whose SHA256SUMS is a link", "--out",
             f"{sums_link} holds files that no release wrote (SHA256SUMS)",
             signed + ["--force"], {"out": sums_link}),
            ("--out that holds the description", "--out", f"{outside} holds the description",
             signed + ["--force"], {"out": outside}),
            ("--out that holds the payload folder", "--out",
             f"{os.path.dirname(other_payload)} holds the payload folder", signed + ["--force"],
             {"out": os.path.dirname(other_payload), "payload": other_payload}),
            ("--out that holds the current folder (an earlier release, --force)", "--out",
             f"{out} holds the current folder", signed + ["--force"], {"out": out, "cwd": out}),
            ("a key on the token that signs what its certificate does not verify", "signing key",
             f"what the key {softhsm.uri('signing')} signs does not verify with the certificate",
             token + ["--force"],
             {"env": {"PATH": bad_token_tools + os.pathsep + env["PATH"]}}),
            ("two signing keys", "arguments", "--pkcs12 and --pkcs11-key name two signing keys",
             signed + token, {}, 2),
        ]
        for what, step, reason, options, *more in failures:
            where = dict({"out": out}, **(more[0] if more else {}))
            code = more[1] if len(more) > 1 else 1
            for dry in ([], ["--check"]):
                before = snapshot(outside)
                builds_before = releaser.builds()
                result, seconds = releaser.run(*options, *dry, **where)
                lines = result.stderr.strip().splitlines()
                name = what + (" (--check)" if dry else "")
                print(f"  {name} ({seconds:.1f} s): {result.stderr.strip()}")
                check(result.returncode == code, f"{name}: ends with {code} (got {result.returncode})")
                check(len(lines) == 1 and lines[0].startswith(f"release: {step} failed: ")
                      and reason in lines[0], f"{name}: one line naming the step {step!r} and {reason!r}")
                check(snapshot(outside) == before,
                      f"{name}: --out, the folders beside it and the vendor's as they were, no copy "
                      "of the key left")
                check(releaser.builds() == builds_before, f"{name}: nothing built")
                check(seconds < 20, f"{name}: fails within seconds ({seconds:.1f} s)")

        # --check of a good release: every check passes, nothing is built.
        crlf = ["--pkcs12", f"{keys}/good.p12", "--password-file", f"{keys}/password-crlf"]
        before = snapshot(outside)
        builds_before = releaser.builds()
        result, seconds = releaser.run(*crlf, *stamped, "--force", "--check", out=out)
        print(f"  --check ({seconds:.1f} s):\n{result.stdout}{result.stderr}", end="")
        check(result.returncode == 0 and "every check before the build passed; nothing built"
              in result.stdout, f"--check of a good release passes: {result.stderr}")
        check("password does not open" not in result.stderr,
              "a password file whose line ends in CR LF opens the PKCS#12 file")
        check(snapshot(outside) == before and releaser.builds() == builds_before,
              "--check builds and writes nothing")

        with open(log) as f:
            commands = f.read()
        for secret in (authorities.PASSWORD, "pass word", softhsm.PIN):
            check(secret not in commands, f"no command line of the failed releases holds {secret!r}")

        before_requests = server.requests
        result, seconds = releaser.run(*signed, *stamped, "--force", out=out)
        print(result.stdout, end="")
        print(f"  the release with the PKCS#12 file took {seconds:.0f} s")
        check(result.returncode == 0, f"the release succeeds\n{result.stderr}")
        check_output(check, result.stdout)
        check(server.requests >= before_requests + 2,
              "the time-stamp server was asked (the check before building, and the stamp)")
        released = {"PKCS#12": (out, result)}

        token_out = os.path.join(releases, "10-token")
        result, seconds = releaser.run(*token, *stamped, out=token_out)
        print(result.stdout, end="")
        print(f"  the release signed on the token took {seconds:.0f} s")
        check(result.returncode == 0, f"the release signed on the token succeeds\n{result.stderr}")
        released["token"] = (token_out, result)
    finally:
        server.stop()
        hole.stop()
        trickle.stop()

    check(os.listdir(runtime) == [] and os.listdir(temporary) == [],
          f"no copy of the key left: {os.listdir(runtime)}, {os.listdir(temporary)}")
    check(sorted(os.listdir(releases)) == ["10-token", "9.0", "9.0-folder", "9.0-link", "9.1",
                                           "a-file", "dist"],
          f"no temporary folder left beside --out: {os.listdir(releases)}")
    with open(log) as f:
        commands = f.read()
    check("osslsigncode sign -pkcs12" in commands and "osslsigncode sign -pkcs11engine" in commands,
          "the command log shows the signing with the PKCS#12 file and on the token")
    for kind, (folder, result) in released.items():
        check_release(check, source, kind, folder, result, commands, keys, server.url)


STEPS = ["description", "--out", "source", "signing key", "time-stamp server", "build",
         "reproducibility", "product check", "signing", "signature check", "written"]


def check_output(check, output):
    """A line when each step starts, one when it ends with its time, in
    order; the builds' progress between."""
    lines = [line for line in output.splitlines()
             if not re.match(r"release: [^:]+: (\[\d+/\d+\] |still )", line)]
    progress = [line for line in output.splitlines() if line not in lines]
    ends = [re.match(r"release: (.+?): .* \((\d+(\.\d)?) s\)$", line) for line in lines]
    ended = [match[1] for match in ends if match]
    check(ended == STEPS, f"each step ends with a line that gives its time, in order: {ended}")
    for step in STEPS:
        said = [line for line in lines if line.startswith(f"release: {step}: ")]
        check(len(said) >= 2 and not re.search(r"\(\d+(\.\d)? s\)$", said[0]),
              f"{step}: a line when it starts and one when it ends: {said[:2]}")
    check(any(re.match(r"release: build: \[\d+/\d+\] ", line) for line in progress)
          and any(re.match(r"release: second build: \[\d+/\d+\] ", line) for line in progress),
          "both builds show their progress")


def check_release(check, source, kind, out, result, commands, keys, timestamp):
    check(sorted(os.listdir(out)) == sorted([PRODUCT, "SHA256SUMS", "build-record.json"]),
          f"{kind}: --out holds the product, SHA256SUMS and the build record only: "
          f"{sorted(os.listdir(out))}")
    summed = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
    check(summed.returncode == 0 and summed.stdout.count(": OK") == 2,
          f"{kind}: sha256sum -c SHA256SUMS accepts both files\n{summed.stdout}{summed.stderr}")
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", f"{keys}/ca.pem", "-TSA-CAfile",
                               f"{keys}/tsa-ca.pem", "-in", os.path.join(out, PRODUCT)],
                              capture_output=True, text=True)
    check(verified.returncode == 0 and "Timestamp Server Signature verification: ok" in verified.stdout
          and "Signature verification: ok" in verified.stdout,
          f"{kind}: osslsigncode verify accepts the signature and its time stamp\n{verified.stdout[-1500:]}")
    other = subprocess.run(["osslsigncode", "verify", "-CAfile", f"{keys}/tsa-ca.pem", "-in",
                            os.path.join(out, PRODUCT)], capture_output=True, text=True)
    check(other.returncode != 0, f"{kind}: and refuses it against an authority that did not sign it")

    with open(os.path.join(out, "build-record.json"), encoding="utf-8") as f:
        record_text = f.read()
    record = json.loads(record_text)
    revision = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                              text=True).stdout.strip()
    check(record["source"]["revision"] == revision and record["source"]["clean"] in (True, False),
          f"{kind}: the record names the revision and whether the tree was clean")
    commit_time = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                 capture_output=True, text=True).stdout.strip()
    check(os.environ.get("SOURCE_DATE_EPOCH") or str(record["SOURCE_DATE_EPOCH"]) == commit_time,
          f"{kind}: SOURCE_DATE_EPOCH is the commit time")
    check(set(record["payload"]) == set(os.listdir(os.path.join(source, "payload", "demo")))
          | {"Setup.ex_"} and "Setup.ex_" in record["payload"],
          f"{kind}: the record holds every payload file's SHA-256, the next stage's among them")
    check(record["description"]["sha256"] == sha256(os.path.join(source, "payload", "launcher.json")),
          f"{kind}: and the description's")
    tools_found = record["toolchain"]
    check(all(key in tools_found for key in ("compiler", "windres", "binutils (linker)", "osslsigncode")),
          f"{kind}: and the toolchain's versions: {sorted(tools_found)}")
    check("mingw32-g++" in tools_found["compiler"] and "windres" in tools_found["windres"],
          f"{kind}: the cross compiler and its windres: {tools_found['compiler']}; "
          f"{tools_found['windres']}")
    check(record["signature"]["timestamp"] == timestamp, f"{kind}: the record names the time-stamp server")
    key = record["signature"]["key"]
    check(key == ({"pkcs11_uri": softhsm.uri("signing"), "pkcs11_module": softhsm.MODULE}
                  if kind == "token" else {"pkcs12": "good.p12"}), f"{kind}: the record names the key: {key}")

    stripped = os.path.join(os.path.dirname(keys), f"unsigned-{kind}.exe")
    subprocess.run(["osslsigncode", "remove-signature", "-in", os.path.join(out, PRODUCT),
                    "-out", stripped], capture_output=True)
    check(sha256(stripped) == record["product"]["unsigned_sha256"],
          f"{kind}: without its signature the product is the unsigned build the record names")
    for where, text in (("a command line", commands), ("the output", result.stdout + result.stderr),
                        ("the build record", record_text)):
        for secret in (authorities.PASSWORD, "pass word", softhsm.PIN):
            check(secret not in text, f"{kind}: {secret!r} stands nowhere in {where}")


if __name__ == "__main__":
    main()
