#!/usr/bin/env python3
"""Runs every fenced ```sh (or bash, shell) block of the vendor guide (docs/vendor-guide.md)
and of the front page (README.md), in the order they stand, as a reader
would type them: from the clone's folder, with a home folder of their own
(HOME is a scratch folder outside the clone, as a vendor's files and
releases are, removed at the end; so ~/velmora10, ~/keys and ~/releases are
the test's), each block in `bash` with `set -eo pipefail`. A block fails the
test when it ends with anything but 0; the blocks after it in the same
document are then not run (they build on it).

Before a block, a line
  <!-- not run: REASON -->   leaves the block out, and the test prints why;
  <!-- file: PATH -->        writes the block (any language) to PATH (~ is
                             the home folder) instead of running it: a
                             description the reader is told to save.

What a reader brings is made here: in ~/keys a throw-away signing key
(vendor.p12, its password in password.txt, its authority's chain in
vendor-chain.pem). `python3` is the Python that runs this test (Debian's,
with the PE reader), as on a fresh Debian 12, whatever else PATH holds. The builds the blocks make are their own, in the home
folder; a block that builds what the test command built already (the
full-size payload) finds it built.

usage: vendor_guide_commands.py SOURCE_DIR WORK_DIR [DOCUMENT...]
WORK_DIR is made afresh and keeps each block's output. Each block may take
BLOCK_SECONDS at most.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "release"))

DOCUMENTS = ["README.md", "docs/vendor-guide.md"]
BLOCK_SECONDS = 900
FENCE = re.compile(r"^(\s*)(`{3,})\s*([\w-]*)\s*$")
SHELLS = ("sh", "bash", "shell")
MARKER = re.compile(r"^<!--\s*(not run|file):\s*(.*?)\s*-->$")


def blocks(path):
    """(line, language, text, marker, argument) of every fenced block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        start = i
        indent, fence, language = opening.groups()
        end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == fence), None)
        if end is None:
            sys.exit(f"{path}:{start + 1}: a fenced block that is never closed")
        before = next((lines[j].strip() for j in range(start - 1, -1, -1) if lines[j].strip()), "")
        marker = MARKER.match(before)
        # A block in a list item is indented as the item is.
        text = "".join(line[len(indent):] if line.startswith(indent) else line.lstrip()
                       for line in (line + "\n" for line in lines[start + 1:end]))
        found.append((start + 1, language, text, marker[1] if marker else None,
                      marker[2] if marker else None))
        i = end + 1
    return found


def make_keys(home):
    import authorities
    made = os.path.join(home, ".made-keys")
    authorities.make_keys(made)
    keys = os.path.join(home, "keys")
    os.makedirs(keys)
    shutil.copyfile(os.path.join(made, "good.p12"), os.path.join(keys, "vendor.p12"))
    shutil.copyfile(os.path.join(made, "password"), os.path.join(keys, "password.txt"))
    shutil.copyfile(os.path.join(made, "ca.pem"), os.path.join(keys, "vendor-chain.pem"))


def run_document(source, work, home, env, document):
    """Runs a document's blocks; returns the failures."""
    name = os.path.basename(document)
    ran = 0
    for line, language, text, marker, argument in blocks(os.path.join(source, document)):
        where = f"{document}:{line}"
        if marker == "not run":
            print(f"  {where}: not run: {argument}")
            continue
        if marker == "file":
            path = os.path.join(home, argument[2:]) if argument.startswith("~/") else argument
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            print(f"  {where}: written to {argument}")
            continue
        if language not in SHELLS:
            continue
        ran += 1
        log = os.path.join(work, f"{name}.{line}.log")
        began = time.monotonic()
        with open(log, "wb") as out:
            # A group of its own, so that a block that overruns ends with
            # everything it started (a build's compilers among them).
            block = subprocess.Popen(["bash", "-c", "set -eo pipefail\n" + text], cwd=source,
                                     env=env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            try:
                code = block.wait(timeout=BLOCK_SECONDS)
            except BaseException as ended:
                os.killpg(block.pid, signal.SIGKILL)
                block.wait()
                if not isinstance(ended, subprocess.TimeoutExpired):
                    raise
                code = f"no end within {BLOCK_SECONDS} s"
        seconds = time.monotonic() - began
        first = text.strip().split("\n")[0]
        print(f"  {where}: {first[:70]}{' ...' if len(first) > 70 else ''}: "
              f"{'ok' if code == 0 else f'FAILED ({code})'} in {seconds:.0f} s")
        if code != 0:
            with open(log, encoding="utf-8", errors="replace") as f:
                tail = f.read()[-3000:]
            print(f"--- the block\n{text}--- its output (the end of {log})\n{tail}---")
            return [f"{where} ended with {code}"]
    if ran == 0:
        return [f"{document}: no sh block was run"]
    return []


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    source, work = (os.path.abspath(arg) for arg in sys.argv[1:3])
    # Ended from outside (timeout): the running block's group ends with it.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    documents = sys.argv[3:] or DOCUMENTS
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = tempfile.mkdtemp(prefix="vendor-guide-home-")
    try:
        failures = run_all(source, work, home, documents)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{len(documents) - len({f.split(':')[0] for f in failures})} of {len(documents)} "
          "documents ran whole")
    sys.exit(1 if failures else 0)


def run_all(source, work, home, documents):
    make_keys(home)
    env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    env["HOME"] = home
    tools = os.path.join(work, "tools")
    os.makedirs(tools)
    os.symlink(sys.executable, os.path.join(tools, "python3"))
    env["PATH"] = tools + os.pathsep + env.get("PATH", "")
    changed = subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout.strip()
    if changed:
        print("note: the clone has changes that are not committed; a block that builds from the "
              "committed revision (git archive) does not see them")
    failures = []
    for document in documents:
        print(f"{document}:")
        failures += run_document(source, work, home, env, document)
    return failures


if __name__ == "__main__":
    main()
