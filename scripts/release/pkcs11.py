"""A signing key that never leaves its token: reached through the token's
PKCS#11 module and OpenSSL's PKCS#11 engine (libengine-pkcs11-openssl), by
its RFC 7512 URI ("pkcs11:token=...;object=...").

Before anything is built the key is checked through the same engine and URI
that the signing uses: the module loads, the token and the key are there,
the PIN opens the token, the key signs a challenge that the certificate's
public key verifies, and the certificate passes the checks that a PKCS#12
file's does. The PIN is read from the first line of its file into a private
copy, which the tools read through the URI's pin-source: it never stands on
a command line. The engine's configuration (its module) lies in the private
folder beside it, for openssl, through OPENSSL_CONF.
"""
import os
import re
from urllib.parse import quote

from processes import Failed, last_line, run
from signing import STEP, Certificate, private_copy

ENGINE_CONFIG = """openssl_conf = openssl_init
[openssl_init]
engines = engine_section
[engine_section]
pkcs11 = pkcs11_section
[pkcs11_section]
engine_id = pkcs11
dynamic_path = {engine}
MODULE_PATH = {module}
init = 0
"""

# What the engine says, and what it means.
ENGINE_FAULTS = [
    ("Unable to load module", "the PKCS#11 module {module} cannot be loaded{detail}"),
    ("No matching initialized token", "no token matches {uri}"),
    ("PIN incorrect", "the PIN in {pin_file} does not open the token"),
    ("PIN_LEN_RANGE", "the PIN in {pin_file} does not open the token (its length is out of range)"),
    ("PIN_LOCKED", "the token's PIN is locked"),
    ("No PIN code was entered", "the token asks for a PIN: give --pin-file"),
    ("not a valid PKCS#11 URI", "{uri} is not a PKCS#11 URI (RFC 7512)"),
    ("was not found", "the token holds no private key at {uri}"),
    ("object not found", "the token holds no private key at {uri}"),
]


def engine_path():
    """OpenSSL's PKCS#11 engine, or None when it is not installed."""
    found = re.search(r'ENGINESDIR: "(.+)"', run(["openssl", "version", "-e"]).stdout)
    path = os.path.join(found[1], "pkcs11.so") if found else None
    return path if path and os.path.isfile(path) else None


class TokenSigner(Certificate):
    def __init__(self, module, uri, certificate, pin_file, work):
        self.module = module
        self.uri = uri
        self.certificate = certificate
        self.pin_file = pin_file
        if not uri.startswith("pkcs11:"):
            raise Failed(STEP, f"--pkcs11-key {uri} is not a PKCS#11 URI (pkcs11:token=...;object=...)")
        if re.search(r"[;?&]pin-(value|source)=", uri):
            raise Failed(STEP, "--pkcs11-key holds a PIN; give it in --pin-file, which never "
                         "stands on a command line")
        if not os.path.isfile(module):
            raise Failed(STEP, f"the PKCS#11 module {module} is not a file")
        if not os.path.isfile(certificate):
            raise Failed(STEP, f"the certificate {certificate} is not a file")
        self.engine = engine_path()
        if not self.engine:
            raise Failed(STEP, "OpenSSL's PKCS#11 engine is not installed "
                         "(Debian: libengine-pkcs11-openssl)")
        self.key_uri = uri
        if pin_file is not None:
            pin = private_copy(pin_file, "PIN", work, "pin")
            self.key_uri += ("&" if "?" in uri else "?") + f"pin-source=file:{quote(pin, safe='/')}"
        self.config = os.path.join(work, "engine.cnf")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(ENGINE_CONFIG.format(engine=self.engine, module=module))
        self._split_certificate(work)
        self._check_key(work)
        self._check_certificate(certificate)

    def _split_certificate(self, work):
        """The leaf (the file's first certificate) and the chain (the others,
        or the leaf itself when it signs itself), PEM or DER."""
        leaf = os.path.join(work, "certificate.pem")
        for form in ("PEM", "DER"):
            made = run(["openssl", "x509", "-in", self.certificate, "-inform", form, "-out", leaf])
            if made.returncode == 0:
                break
        else:
            raise Failed(STEP, f"{self.certificate} holds no certificate (PEM or DER)")
        self.leaf = self.chain = self.bundle = leaf
        with open(self.certificate, "rb") as f:
            blocks = re.findall(rb"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----",
                                f.read(), re.S)
        if len(blocks) > 1:
            # The product carries the leaf and its chain; the chain verifies it.
            self.chain = os.path.join(work, "chain.pem")
            with open(self.chain, "wb") as f:
                f.write(b"\n".join(blocks[1:]) + b"\n")
            self.bundle = os.path.join(work, "certificates.pem")
            with open(leaf, "rb") as f, open(self.bundle, "wb") as out:
                out.write(f.read() + b"\n".join(blocks[1:]) + b"\n")

    def _engine(self, *args, **kwargs):
        env = dict(os.environ, OPENSSL_CONF=self.config)
        return run(["openssl", *args], env=env, **kwargs)

    def _fault(self, result):
        out = result.stdout + result.stderr
        for said, meaning in ENGINE_FAULTS:
            if said in out:
                detail = re.search(r"^(.*(?:cannot open|undefined symbol).*)$", out, re.M)
                return meaning.format(module=self.module, uri=self.uri, pin_file=self.pin_file,
                                      detail=f": {detail[1].strip()}" if detail else "")
        lines = [line for line in out.splitlines()
                 if line.strip() and not line.startswith("Engine \"pkcs11\" set")]
        return f"openssl cannot use the key {self.uri}: {last_line(chr(10).join(lines))}"

    def _check_key(self, work):
        challenge = os.path.join(work, "challenge")
        signature = os.path.join(work, "challenge.sig")
        with open(challenge, "wb") as f:
            f.write(os.urandom(32))
        public = self._engine("pkey", "-engine", "pkcs11", "-inform", "engine", "-in", self.key_uri,
                              "-pubout")
        if public.returncode != 0 or "PUBLIC KEY" not in public.stdout:
            raise Failed(STEP, self._fault(public))
        if public.stdout != self._public_key():
            raise Failed(STEP, f"the key {self.uri} does not match the certificate "
                         f"{self.certificate}")
        signed = self._engine("pkeyutl", "-sign", "-engine", "pkcs11", "-keyform", "engine",
                              "-inkey", self.key_uri, "-in", challenge, "-out", signature)
        if signed.returncode != 0:
            raise Failed(STEP, f"the key {self.uri} does not sign: {self._fault(signed)}")
        verified = run(["openssl", "pkeyutl", "-verify", "-certin", "-inkey", self.leaf,
                        "-in", challenge, "-sigfile", signature])
        if verified.returncode != 0:
            raise Failed(STEP, f"what the key {self.uri} signs does not verify with the "
                         f"certificate {self.certificate}")

    def describe(self):
        return f"key {self.uri} on its token, " + super().describe()

    def key_record(self):
        return {"pkcs11_uri": self.uri, "pkcs11_module": self.module}

    def chain_name(self):
        return os.path.basename(self.certificate)

    def sign(self, unsigned, signed, timestamp, wait):
        key = ["-pkcs11engine", self.engine, "-pkcs11module", self.module, "-certs", self.bundle,
               "-key", self.key_uri]
        self._sign(key, unsigned, signed, timestamp, wait)
