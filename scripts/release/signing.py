"""The signing side of a release, all through openssl and osslsigncode: the
PKCS#12 file opened and its certificate checked before anything is built,
the time-stamp server asked once, the product signed and time-stamped, and
the signature verified against the chain the PKCS#12 file carries.

The password is read from the first line of its file and handed on only in
a private copy of that line (-passin file:, -readpass): it never stands on
a command line. Every failure raises Failed with the step and the reason.
"""
import os
import re
import ssl
import subprocess
import threading
import time
import urllib.error
import urllib.request


class Failed(Exception):
    def __init__(self, step, why):
        super().__init__(f"{step}: {why}")
        self.step = step
        self.why = why


def run(args, timeout=120, **kwargs):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, **kwargs)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, 124, "", f"{args[0]} gave no answer in {timeout} s")


def last_line(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else "(no output)"


class Signer:
    """The key and certificates of one PKCS#12 file, taken apart into the
    private folder `work` (mode 0700) for the time of a release."""

    STEP = "signing key"

    def __init__(self, pkcs12, password_file, work):
        self.pkcs12 = pkcs12
        self.work = work
        self.password_copy = None
        self.legacy = []
        if not os.path.isfile(pkcs12):
            raise Failed(self.STEP, f"{pkcs12} is not a file")
        if password_file is not None:
            try:
                with open(password_file, "rb") as f:
                    first = f.read().split(b"\n", 1)[0]
            except OSError as error:
                raise Failed(self.STEP, f"cannot read the password file: {error.strerror}") from None
            self.password_copy = os.path.join(work, "password")
            fd = os.open(self.password_copy, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "wb") as f:
                f.write(first)
        self.leaf = os.path.join(work, "certificate.pem")
        self.chain = os.path.join(work, "chain.pem")
        key = os.path.join(work, "key.pem")
        self._extract("-nokeys", "-clcerts", "-out", self.leaf)
        self._extract("-nokeys", "-cacerts", "-out", self.chain)
        self._extract("-nocerts", "-noenc", "-out", key)
        try:
            self._check(key)
        finally:
            os.remove(key)
        if os.path.getsize(self.chain) == 0:
            # A certificate that signs itself is its own chain.
            self.chain = self.leaf

    def _passin(self):
        return ["-passin", f"file:{self.password_copy}" if self.password_copy else "pass:"]

    def _extract(self, *args):
        command = ["openssl", "pkcs12", "-in", self.pkcs12, *self._passin(), *self.legacy, *args]
        result = run(command)
        if result.returncode != 0 and not self.legacy and "unsupported" in result.stderr:
            self.legacy = ["-legacy"]  # older files use RC2 or 3DES
            result = run(command[:-len(args)] + ["-legacy", *args])
        if result.returncode != 0:
            if "mac verify" in result.stderr.lower() or "invalid password" in result.stderr.lower():
                raise Failed(self.STEP, f"the password does not open {self.pkcs12}")
            raise Failed(self.STEP, f"openssl cannot read {self.pkcs12}: {last_line(result.stderr)}")

    def _check(self, key):
        if os.path.getsize(self.leaf) == 0:
            raise Failed(self.STEP, f"{self.pkcs12} holds no certificate for its key")
        if os.path.getsize(key) == 0:
            raise Failed(self.STEP, f"{self.pkcs12} holds no private key")
        key_public = run(["openssl", "pkey", "-in", key, "-pubout"]).stdout
        cert_public = run(["openssl", "x509", "-in", self.leaf, "-noout", "-pubkey"]).stdout
        if not key_public or key_public != cert_public:
            raise Failed(self.STEP, f"the private key in {self.pkcs12} does not match its certificate")
        text = run(["openssl", "x509", "-in", self.leaf, "-noout", "-text"]).stdout
        self.subject = last_line(run(["openssl", "x509", "-in", self.leaf, "-noout", "-subject",
                                      "-nameopt", "RFC2253"]).stdout).removeprefix("subject=")
        self.issuer = last_line(run(["openssl", "x509", "-in", self.leaf, "-noout", "-issuer",
                                     "-nameopt", "RFC2253"]).stdout).removeprefix("issuer=")
        self.fingerprint = last_line(run(["openssl", "x509", "-in", self.leaf, "-noout",
                                          "-fingerprint", "-sha256"]).stdout).split("=", 1)[-1]
        start = re.search(r"Not Before: (.+)", text)
        end = re.search(r"Not After : (.+)", text)
        if not start or not end:
            raise Failed(self.STEP, "the certificate's validity cannot be read")
        now = time.time()
        self.not_before, self.not_after = start[1].strip(), end[1].strip()
        if ssl.cert_time_to_seconds(self.not_after) < now:
            raise Failed(self.STEP, f"the certificate \"{self.subject}\" expired on {self.not_after}")
        if ssl.cert_time_to_seconds(self.not_before) > now:
            raise Failed(self.STEP, f"the certificate \"{self.subject}\" is valid only from "
                         f"{self.not_before}")
        usage = re.search(r"X509v3 Extended Key Usage:.*\n\s*(.+)", text)
        if not usage or "Code Signing" not in usage[1]:
            found = usage[1].strip() if usage else "no extended key usage"
            raise Failed(self.STEP, f"the certificate \"{self.subject}\" does not allow code "
                         f"signing ({found})")
        key_usage = re.search(r"X509v3 Key Usage:.*\n\s*(.+)", text)
        if key_usage and "Digital Signature" not in key_usage[1]:
            raise Failed(self.STEP, f"the certificate \"{self.subject}\" does not allow digital "
                         f"signatures ({key_usage[1].strip()})")
        verified = run(["openssl", "verify", "-CAfile", self.chain, "-untrusted", self.chain,
                        self.leaf])
        if verified.returncode != 0:
            raise Failed(self.STEP, f"the certificate chain in {self.pkcs12} does not verify: "
                         f"{last_line(verified.stdout + verified.stderr)}")

    def describe(self):
        return (f"\"{self.subject}\" from \"{self.issuer}\", valid until {self.not_after}, "
                "allows code signing, key matches, chain verifies")

    def record(self):
        return {"subject": self.subject, "issuer": self.issuer,
                "certificate_sha256": self.fingerprint, "not_after": self.not_after,
                "digest": "SHA-256 (Authenticode)"}

    def sign(self, unsigned, signed, timestamp, wait):
        args = ["osslsigncode", "sign", "-pkcs12", self.pkcs12, "-h", "sha256"]
        if self.password_copy:
            args += ["-readpass", self.password_copy]
        if timestamp:
            args += ["-ts", timestamp]
        result = run(args + ["-in", unsigned, "-out", signed], timeout=60 + 4 * wait)
        if result.returncode != 0:
            raise Failed("signing", f"osslsigncode sign failed: {last_line(result.stdout + result.stderr)}")

    def verify(self, signed, timestamp_ca):
        args = ["osslsigncode", "verify", "-CAfile", self.chain]
        if timestamp_ca:
            args += ["-TSA-CAfile", timestamp_ca]
        result = run(args + ["-in", signed])
        out = result.stdout + result.stderr
        if result.returncode != 0 or "Signature verification: ok" not in out:
            bad = [line for line in out.splitlines() if "failed" in line.lower() or "error" in line.lower()]
            raise Failed("signature check", "osslsigncode verify refuses the signed product: "
                         + (bad[0].strip() if bad else last_line(out)))
        if timestamp_ca and "Timestamp Server Signature verification: ok" not in out:
            raise Failed("signature check", "the time stamp does not verify against "
                         f"{timestamp_ca}")
        return out


TIMED_OUT = TimeoutError("timed out")


def ask(request, wait):
    """The server's answer to request, or the exception that stopped it:
    all within `wait` seconds, even from a server that answers a byte at a
    time (the socket's own time-out bounds each read only)."""
    result = [TIMED_OUT]

    def fetch():
        try:
            with urllib.request.urlopen(request, timeout=wait) as response:
                result[0] = response.read()
        except (urllib.error.URLError, OSError, ValueError) as error:
            result[0] = error

    thread = threading.Thread(target=fetch, daemon=True)
    thread.start()
    thread.join(wait)
    return result[0]


def probe_timestamp(url, timestamp_ca, wait, work):
    """Asks the time-stamp server for one stamp (RFC 3161, SHA-256) within
    `wait` seconds and checks that it is granted and, with timestamp_ca,
    that it verifies against that authority. Returns the stamping
    authority's name."""
    step = "time-stamp server"
    if not re.match(r"https?://", url):
        raise Failed(step, f"{url} is not an http:// or https:// address")
    query = os.path.join(work, "probe.tsq")
    reply = os.path.join(work, "probe.tsr")
    data = os.path.join(work, "probe.data")
    with open(data, "wb") as f:
        f.write(os.urandom(32))
    made = run(["openssl", "ts", "-query", "-data", data, "-sha256", "-cert", "-out", query])
    if made.returncode != 0:
        raise Failed(step, f"openssl ts -query failed: {last_line(made.stderr)}")
    with open(query, "rb") as f:
        request = urllib.request.Request(url, data=f.read(), method="POST",
                                         headers={"Content-Type": "application/timestamp-query"})
    began = time.monotonic()
    answer = ask(request, wait)
    if isinstance(answer, BaseException):
        why = getattr(answer, "reason", answer)
        if answer is TIMED_OUT or isinstance(why, TimeoutError) or "timed out" in str(why):
            raise Failed(step, f"{url} did not answer within {wait:g} s")
        raise Failed(step, f"{url} cannot be reached: {why}")
    with open(reply, "wb") as f:
        f.write(answer)
    text = run(["openssl", "ts", "-reply", "-in", reply, "-text"])
    if text.returncode != 0 or "Status: Granted" not in text.stdout:
        raise Failed(step, f"{url} answered, but not with a granted time stamp")
    authority = re.search(r"TSA: (.+)", text.stdout)
    if timestamp_ca:
        verified = run(["openssl", "ts", "-verify", "-in", reply, "-queryfile", query,
                        "-CAfile", timestamp_ca])
        if verified.returncode != 0:
            why = re.search(r"Verify error:(.+)", verified.stdout + verified.stderr)
            raise Failed(step, f"the stamp of {url} does not verify against {timestamp_ca}"
                         + (f": {why[1].strip()}" if why else ""))
    return (authority[1].strip() if authority else "unnamed"), time.monotonic() - began
