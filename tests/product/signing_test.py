#!/usr/bin/env python3
"""Builds the product signed with a throw-away certificate and checks it:
a throw-away certificate authority and code-signing certificate made with
openssl, a PKCS#12 file under a password whose file has a second line; a
wrong password fails the build and leaves no product; the right one leaves a
product that `osslsigncode verify` accepts against that authority (and
refuses against another), whose resources and other checks are unchanged,
with no password in the build log; the unsigned product carries no
signature, and the signed one without its signature is the unsigned one. A
signing build interrupted (SIGINT to its process group, as Ctrl-C sends it)
while it signs, with a slow stand-in for osslsigncode (slow_signer.py),
leaves no trace of the password anywhere in the build folder.

usage: signing_test.py SOURCE_DIR BUILD_DIR UNSIGNED_PRODUCT
BUILD_DIR is made afresh (configured from the windows-x86 preset).
"""
import os
import shutil
import signal
import subprocess
import sys
import time

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, HERE)
from compare_builds import where  # noqa: E402
from wine_checks import Checks  # noqa: E402

PASSWORD = "throw-away; pass word"
PRODUCT = "launcher/Setup_Velmora9_Win64.exe"

CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def openssl(keys, *args):
    result = run("openssl", *args, cwd=keys)
    if result.returncode != 0:
        sys.exit(f"openssl {args[0]} failed:\n{result.stderr}")


def make_keys(keys):
    """ca.pem (the authority), other-ca.pem (one that signed nothing here),
    sign.p12 (key and chain under PASSWORD) and two password files."""
    os.makedirs(keys)
    with open(os.path.join(keys, "openssl.cnf"), "w") as f:
        f.write(CONFIG)
    for name in ("ca", "other-ca"):
        openssl(keys, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.pem", "-days", "2", "-subj", f"/CN=Throw-away {name}",
                "-config", "openssl.cnf", "-extensions", "authority")
    openssl(keys, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "sign.key", "-out", "sign.csr",
            "-subj", "/CN=Velmora throw-away code signing", "-config", "openssl.cnf")
    openssl(keys, "x509", "-req", "-in", "sign.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "sign.pem", "-days", "2", "-extfile", "openssl.cnf",
            "-extensions", "code_signing")
    with open(os.path.join(keys, "password"), "w") as f:
        f.write(PASSWORD + "\nthe first line is the password\n")
    with open(os.path.join(keys, "wrong-password"), "w") as f:
        f.write("not it\n")
    openssl(keys, "pkcs12", "-export", "-out", "sign.p12", "-inkey", "sign.key", "-in", "sign.pem",
            "-certfile", "ca.pem", "-passout", "file:password")


def has_signature(path):
    pe = pefile.PE(path, fast_load=True)
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    return security.VirtualAddress != 0 and security.Size != 0


def main():
    source, build, unsigned = sys.argv[1:4]
    checks = Checks()
    check = checks.check
    shutil.rmtree(build, ignore_errors=True)
    keys = os.path.join(build, "keys")
    make_keys(keys)
    product = os.path.join(build, PRODUCT)

    def build_with(password_file):
        configured = run("cmake", "--preset", "windows-x86", "-B", build, "-DLAUNCHER_TESTS=OFF",
                         f"-DSIGN_PKCS12={keys}/sign.p12", f"-DSIGN_PASSWORD_FILE={password_file}",
                         cwd=source)
        if configured.returncode != 0:
            sys.exit(f"configure failed:\n{configured.stdout}{configured.stderr}")
        return run("cmake", "--build", build, "-v", "-j", "2", "--target", "Setup_Velmora9_Win64")

    wrong = build_with(f"{keys}/wrong-password")
    check(wrong.returncode != 0, "a wrong password fails the build")
    check(not os.path.exists(product), "and leaves no product behind")

    built = build_with(f"{keys}/password")
    check(built.returncode == 0, f"the signed build succeeds{built.stdout[-2000:]}{built.stderr}")
    log = built.stdout + built.stderr + wrong.stdout + wrong.stderr
    check("sign.cmake" in log, "the build log shows the signing step")
    check(PASSWORD not in log and "pass word" not in log, "no password in the build log")
    check(not any(name.endswith(".password") for name in os.listdir(os.path.dirname(product))),
          "no copy of the password left beside the product")

    verified = run("osslsigncode", "verify", "-CAfile", f"{keys}/ca.pem", "-in", product)
    check(verified.returncode == 0 and "Succeeded" in verified.stdout,
          f"osslsigncode verify accepts the product\n{verified.stdout[-1500:]}{verified.stderr}")
    check("Message digest algorithm  : SHA256" in verified.stdout, "signed with SHA-256")
    other = run("osslsigncode", "verify", "-CAfile", f"{keys}/other-ca.pem", "-in", product)
    check(other.returncode != 0, "and refuses it against an authority that signed nothing")

    product_checks = run(sys.executable, "-B", os.path.join(HERE, "check_product.py"), product,
                         os.path.join(build, "payload", "launcher.rc"))
    check(product_checks.returncode == 0,
          f"the signed product passes the product checks\n{product_checks.stdout[-1500:]}")
    check(has_signature(product), "the signed product has a certificate table")
    check(not has_signature(unsigned), "the unsigned product has none")

    # The signature is all that signing adds: without it, the signed product
    # is the unsigned one of the other build folder, byte for byte.
    removed = os.path.join(keys, "signature-removed.exe")
    result = run("osslsigncode", "remove-signature", "-in", product, "-out", removed)
    check(result.returncode == 0, f"osslsigncode remove-signature\n{result.stdout}{result.stderr}")
    if result.returncode == 0:
        with open(removed, "rb") as f:
            a = f.read()
        with open(unsigned, "rb") as f:
            b = f.read()
        check(a == b, "without its signature, the signed product equals the unsigned one:\n"
              + "\n".join(where(b, a)))

    interrupted_while_signing(check, source, build, keys)
    checks.finish()


def interrupted_while_signing(check, source, build, keys):
    """The build signs with the slow stand-in; once it signs, SIGINT reaches
    the whole build, as Ctrl-C in a terminal sends it. Nothing in the build
    folder may then hold the password (the keys folder aside: it stands
    for the vendor's own folder of keys)."""
    started = os.path.abspath(os.path.join(keys, "signer-started"))
    configured = run("cmake", "-B", build, f"-DOSSLSIGNCODE={HERE}/slow_signer.py", cwd=source)
    check(configured.returncode == 0, f"configured with the slow signer{configured.stderr}")
    with open(os.path.join(keys, "interrupted-build.log"), "wb") as log:
        process = subprocess.Popen(["cmake", "--build", build, "--target", "Setup_Velmora9_Win64"],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   env=dict(os.environ, SLOW_SIGNER_STARTED=started),
                                   start_new_session=True)
        deadline = time.monotonic() + 600
        while not os.path.exists(started) and process.poll() is None and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        signing = os.path.exists(started)
        check(signing, "the build came to signing")
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGINT)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    check(process.returncode != 0, f"the interrupted build fails ({process.returncode})")
    secret = PASSWORD.encode()
    traces = []
    for root, folders, files in os.walk(build):
        if root == build:
            folders.remove("keys")
        for name in files:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    if secret in f.read():
                        traces.append(os.path.relpath(path, build))
            except OSError:
                continue
    check(signing and not traces,
          f"an interrupted signing build leaves no trace of the password: {traces}")


if __name__ == "__main__":
    main()
