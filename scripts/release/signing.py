"""The signing side of a release, all through openssl and osslsigncode: the
signing key and its certificate checked before anything is built, the
time-stamp server asked once, the product signed and time-stamped, and the
signature verified against the certificate's chain.

Certificate holds what both kinds of key share: the certificate's checks,
its description and record, and the check of a signed product. Signer is a
key in a PKCS#12 file (a key on a token is pkcs11.TokenSigner). A password
is read from the first line of its file and handed on only in a private
copy of that line (-passin file:, -readpass): it never stands on a command
line. The private key is never written to a file. Every failure raises
Failed with the step and the reason.
"""
import os
import re
import ssl
import threading
import time
import urllib.error
import urllib.request

from processes import Failed, last_line, run

STEP = "signing key"


def private_copy(path, what, work, name):
    """The first line of a password or PIN file, without its line end (LF or
    CR LF), copied into the private folder; returns the copy's path."""
    try:
        with open(path, "rb") as f:
            first = f.read().split(b"\n", 1)[0]
    except OSError as error:
        raise Failed(STEP, f"cannot read the {what} file {path}: {error.strerror}") from None
    copy = os.path.join(work, name)
    fd = os.open(copy, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(first.removesuffix(b"\r"))
    return copy


class Certificate:
    """The signing certificate (self.leaf, PEM) and the chain it verifies
    against (self.chain, PEM), both in the private folder."""

    def _check_certificate(self, source):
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
            raise Failed(STEP, "the certificate's validity cannot be read")
        now = time.time()
        self.not_before, self.not_after = start[1].strip(), end[1].strip()
        if ssl.cert_time_to_seconds(self.not_after) < now:
            raise Failed(STEP, f"the certificate \"{self.subject}\" expired on {self.not_after}")
        if ssl.cert_time_to_seconds(self.not_before) > now:
            raise Failed(STEP, f"the certificate \"{self.subject}\" is valid only from "
                         f"{self.not_before}")
        usage = re.search(r"X509v3 Extended Key Usage:.*\n\s*(.+)", text)
        if not usage or "Code Signing" not in usage[1]:
            found = usage[1].strip() if usage else "no extended key usage"
            raise Failed(STEP, f"the certificate \"{self.subject}\" does not allow code "
                         f"signing ({found})")
        key_usage = re.search(r"X509v3 Key Usage:.*\n\s*(.+)", text)
        if key_usage and "Digital Signature" not in key_usage[1]:
            raise Failed(STEP, f"the certificate \"{self.subject}\" does not allow digital "
                         f"signatures ({key_usage[1].strip()})")
        verified = run(["openssl", "verify", "-CAfile", self.chain, "-untrusted", self.chain,
                        self.leaf])
        if verified.returncode != 0:
            raise Failed(STEP, f"the certificate chain in {source} does not verify: "
                         f"{last_line(verified.stdout + verified.stderr)}")

    def _public_key(self):
        return run(["openssl", "x509", "-in", self.leaf, "-noout", "-pubkey"]).stdout

    def describe(self):
        return (f"\"{self.subject}\" from \"{self.issuer}\", valid until {self.not_after}, "
                "allows code signing, key matches, chain verifies")

    def record(self):
        return {"subject": self.subject, "issuer": self.issuer,
                "certificate_sha256": self.fingerprint, "not_after": self.not_after,
                "digest": "SHA-256 (Authenticode)", "key": self.key_record()}

    def _sign(self, key_args, unsigned, signed, timestamp, wait):
        args = ["osslsigncode", "sign", *key_args, "-h", "sha256"]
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


class Signer(Certificate):
    """The key and certificates of one PKCS#12 file; the certificates are
    taken out into the private folder `work` (mode 0700) for the time of a
    release, the key only into memory, for its check."""

    def __init__(self, pkcs12, password_file, work):
        self.pkcs12 = pkcs12
        self.work = work
        self.password_copy = None
        self.legacy = []
        if not os.path.isfile(pkcs12):
            raise Failed(STEP, f"{pkcs12} is not a file")
        if password_file is not None:
            self.password_copy = private_copy(password_file, "password", work, "password")
        self.leaf = os.path.join(work, "certificate.pem")
        self.chain = os.path.join(work, "chain.pem")
        self._extract("-nokeys", "-clcerts", "-out", self.leaf)
        self._extract("-nokeys", "-cacerts", "-out", self.chain)
        key = self._extract("-nocerts", "-noenc").stdout
        if os.path.getsize(self.leaf) == 0:
            raise Failed(STEP, f"{pkcs12} holds no certificate for its key")
        if "PRIVATE KEY" not in key:
            raise Failed(STEP, f"{pkcs12} holds no private key")
        key_public = run(["openssl", "pkey", "-pubout"], input=key).stdout
        del key
        if not key_public or key_public != self._public_key():
            raise Failed(STEP, f"the private key in {pkcs12} does not match its certificate")
        if os.path.getsize(self.chain) == 0:
            # A certificate that signs itself is its own chain.
            self.chain = self.leaf
        self._check_certificate(pkcs12)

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
                raise Failed(STEP, f"the password does not open {self.pkcs12}")
            raise Failed(STEP, f"openssl cannot read {self.pkcs12}: {last_line(result.stderr)}")
        return result

    def key_record(self):
        return {"pkcs12": os.path.basename(self.pkcs12)}

    def chain_name(self):
        return os.path.basename(self.pkcs12)

    def sign(self, unsigned, signed, timestamp, wait):
        key = ["-pkcs12", self.pkcs12]
        if self.password_copy:
            key += ["-readpass", self.password_copy]
        self._sign(key, unsigned, signed, timestamp, wait)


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
