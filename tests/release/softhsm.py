"""A throw-away SoftHSM2 token for the release tests: its own configuration
and token folder, a token "release" under PIN, and keys imported into it
with opensc's pkcs11-tool.

make_token(folder, keys) -> environment variables for the token's users
(SOFTHSM2_CONF); keys is {label: PEM key file}, each imported as a private
key of that label. MODULE is SoftHSM2's PKCS#11 module.
"""
import os
import subprocess

MODULE = next((path for path in ("/usr/lib/softhsm/libsofthsm2.so",
                                 "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so")
               if os.path.isfile(path)), "/usr/lib/softhsm/libsofthsm2.so")
TOKEN = "release"
PIN = "4711-throw-away"
SO_PIN = "so-throw-away"


def uri(label):
    return f"pkcs11:token={TOKEN};object={label};type=private"


def make_token(folder, keys):
    os.makedirs(os.path.join(folder, "tokens"))
    config = os.path.join(folder, "softhsm2.conf")
    with open(config, "w") as f:
        f.write(f"directories.tokendir = {os.path.join(folder, 'tokens')}\n"
                "objectstore.backend = file\nlog.level = ERROR\n")
    env = {"SOFTHSM2_CONF": config}
    full = dict(os.environ, **env)

    def run(*args):
        subprocess.run(args, env=full, check=True, capture_output=True, stdin=subprocess.DEVNULL)
    run("softhsm2-util", "--init-token", "--free", "--label", TOKEN, "--so-pin", SO_PIN,
        "--pin", PIN)
    for number, (label, key) in enumerate(keys.items(), 1):
        der = os.path.join(folder, f"{label}.der")
        run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key, "-outform", "DER", "-out", der)
        run("pkcs11-tool", "--module", MODULE, "--token-label", TOKEN, "--login", "--pin", PIN,
            "--write-object", der, "--type", "privkey", "--id", f"{number:02x}", "--label", label)
        os.remove(der)
    return env
