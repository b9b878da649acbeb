"""Throw-away certificates for the release tests, and a time-stamp authority
on the loopback address.

make_keys(folder) writes a certificate authority (ca.pem), PKCS#12 files
under PASSWORD (good.p12; expired.p12, a certificate that expired
yesterday; server.p12, a certificate for servers only; mismatched.p12, a
certificate with another key), the password files (password-crlf ends its
line in CR LF), for a token the good key (token-key.pem), another key
(other-key.pem) and the good certificate followed by its authority
(token-certificate.pem), and the time-stamp
authority's own authority (tsa-ca.pem), certificate (extendedKeyUsage
critical timeStamping) and openssl ts configuration.

TimeStampServer(folder) answers RFC 3161 requests on 127.0.0.1 with
`openssl ts -reply`, in a thread, until stop(); BlackHole() accepts
connections and never answers; Trickle() answers a byte every half second.
"""
import datetime
import http.server
import os
import socket
import subprocess
import tempfile
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

PASSWORD = "throw-away; pass word $HOME"
DAY = datetime.timedelta(days=1)

TSA_CONFIG = """[tsa]
default_tsa = tsa_config
[tsa_config]
dir = {folder}
serial = $dir/tsa-serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/tsa-ca.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def new_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def certificate(subject, key, issuer=None, issuer_key=None, authority=False, usage=None,
                usage_critical=False, valid=(-DAY, 2 * DAY)):
    now = datetime.datetime.now(datetime.timezone.utc)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)])
    builder = (x509.CertificateBuilder()
               .subject_name(name)
               .issuer_name(issuer.subject if issuer else name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now + valid[0])
               .not_valid_after(now + valid[1])
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                              critical=False))
    builder = builder.add_extension(x509.KeyUsage(
        digital_signature=not authority, content_commitment=False, key_encipherment=False,
        data_encipherment=False, key_agreement=False, key_cert_sign=authority, crl_sign=authority,
        encipher_only=False, decipher_only=False), critical=True)
    if usage:
        builder = builder.add_extension(x509.ExtendedKeyUsage(usage), critical=usage_critical)
    return builder.sign(issuer_key or key, hashes.SHA256())


def pem(path, *objects):
    with open(path, "wb") as f:
        for obj in objects:
            if isinstance(obj, x509.Certificate):
                f.write(obj.public_bytes(serialization.Encoding.PEM))
            else:
                f.write(obj.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))


def mismatched(folder, key, cert, ca):
    """mismatched.p12: the good certificate with another key. No tool
    writes such a file, so it is written without encryption or MAC and the
    key's bytes are swapped for another key's of the same length."""
    def der(k):
        return k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                               serialization.NoEncryption())
    for _ in range(50):
        other = new_key()
        if len(der(other)) == len(der(key)):
            break
    else:
        raise RuntimeError("no key of the same length")
    work = os.path.join(folder, "mismatched")
    os.makedirs(work)
    pem(os.path.join(work, "key.pem"), key)
    pem(os.path.join(work, "cert.pem"), cert)
    pem(os.path.join(work, "ca.pem"), ca)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem",
                    "-certfile", "ca.pem", "-keypbe", "NONE", "-certpbe", "NONE", "-nomac",
                    "-passout", "pass:", "-out", "plain.p12"], cwd=work, check=True,
                   capture_output=True)
    with open(os.path.join(work, "plain.p12"), "rb") as f:
        data = f.read()
    if data.count(der(key)) != 1:
        raise RuntimeError("the key's bytes are not in the PKCS#12 file once")
    with open(os.path.join(folder, "mismatched.p12"), "wb") as f:
        f.write(data.replace(der(key), der(other)))


def make_keys(folder):
    os.makedirs(folder, exist_ok=True)
    ca_key = new_key()
    ca = certificate("Throw-away release authority", ca_key, authority=True)
    pem(os.path.join(folder, "ca.pem"), ca)

    def signing(name, key, **kwargs):
        kwargs.setdefault("usage", [ExtendedKeyUsageOID.CODE_SIGNING])
        return certificate(f"Velmora throw-away {name}", key, ca, ca_key, **kwargs)

    key = new_key()
    cases = {
        "good": (key, signing("code signing", key)),
        "expired": (key, signing("expired", key, valid=(-3 * DAY, -DAY))),
        "server": (key, signing("server", key, usage=[ExtendedKeyUsageOID.SERVER_AUTH])),
    }
    encryption = serialization.BestAvailableEncryption(PASSWORD.encode())
    for name, (k, cert) in cases.items():
        with open(os.path.join(folder, f"{name}.p12"), "wb") as f:
            f.write(pkcs12.serialize_key_and_certificates(name.encode(), k, cert, [ca], encryption))
    mismatched(folder, key, cases["good"][1], ca)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(PASSWORD + "\nonly the first line is the password\n")
    with open(os.path.join(folder, "password-crlf"), "w", newline="") as f:
        f.write(PASSWORD + "\r\n")
    # For a token: the good key, another one, and the certificate with its chain.
    pem(os.path.join(folder, "token-key.pem"), key)
    pem(os.path.join(folder, "other-key.pem"), new_key())
    pem(os.path.join(folder, "token-certificate.pem"), cases["good"][1], ca)
    with open(os.path.join(folder, "wrong-password"), "w") as f:
        f.write("not it\n")

    tsa_ca_key, tsa_key = new_key(), new_key()
    tsa_ca = certificate("Throw-away time-stamp root", tsa_ca_key, authority=True)
    tsa = certificate("Throw-away time-stamp authority", tsa_key, tsa_ca, tsa_ca_key,
                      usage=[ExtendedKeyUsageOID.TIME_STAMPING], usage_critical=True)
    pem(os.path.join(folder, "tsa-ca.pem"), tsa_ca)
    pem(os.path.join(folder, "tsa.pem"), tsa)
    pem(os.path.join(folder, "tsa.key"), tsa_key)
    with open(os.path.join(folder, "tsa-serial"), "w") as f:
        f.write("01\n")
    with open(os.path.join(folder, "tsa.cnf"), "w") as f:
        f.write(TSA_CONFIG.format(folder=os.path.abspath(folder)))


class TimeStampServer:
    def __init__(self, folder):
        config = os.path.join(os.path.abspath(folder), "tsa.cnf")
        self.requests = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                outer.requests += 1
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with tempfile.TemporaryDirectory() as work:
                    with open(os.path.join(work, "q"), "wb") as f:
                        f.write(query)
                    made = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                           "-queryfile", os.path.join(work, "q"),
                                           "-out", os.path.join(work, "r")],
                                          capture_output=True, timeout=20)
                    reply = (open(os.path.join(work, "r"), "rb").read()
                             if made.returncode == 0 else b"")
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.server.timeout = 30
        self.url = f"http://127.0.0.1:{self.server.server_port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(10)


class BlackHole:
    """A listening socket that takes connections into its queue and never
    answers: a time-stamp server that hangs."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.url = f"http://127.0.0.1:{self.socket.getsockname()[1]}/"

    def stop(self):
        self.socket.close()


class Trickle(BlackHole):
    """A server that answers, one byte every half second: each read is
    quick, the answer takes minutes."""

    def __init__(self):
        super().__init__()
        self.stopped = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            connection, _ = self.socket.accept()
            connection.recv(65536)
            for byte in b"HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\n" + b"0" * 4000:
                if self.stopped.wait(0.5):
                    break
                connection.send(bytes([byte]))
            connection.close()
        except OSError:
            pass

    def stop(self):
        self.stopped.set()
        super().stop()
