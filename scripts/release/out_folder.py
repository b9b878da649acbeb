"""The release's folder (--out): checked before anything is built, written
last and whole.

--out is a folder of its own outside the sources, the payload and the
description's folder, in a parent that exists and can be written; it is new
or empty, or holds exactly what an earlier release wrote there (the product
that its build record names, SHA256SUMS, build-record.json), which only
--force replaces. The release's files are written into a temporary folder
beside it, which is then renamed into place.
"""
import json
import os
import shutil
import stat
import tempfile

from processes import Failed, hold, hold_signals

RECORD = "build-record.json"
SUMS = "SHA256SUMS"
STEP = "--out"


def inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return os.path.commonpath([path, folder]) == folder


def listed(names):
    return ", ".join(names[:5]) + (", ..." if len(names) > 5 else "")


def release_files(out, names):
    """The names in out that an earlier release wrote, and those it did not
    (anything that is not a plain file, or that its record does not name)."""
    ours = set()
    record = os.path.join(out, RECORD)
    if RECORD in names and stat.S_ISREG(os.lstat(record).st_mode):
        try:
            with open(record, encoding="utf-8") as f:
                product = json.load(f)["product"]["name"]
            if isinstance(product, str) and product and os.path.basename(product) == product \
                    and product not in (".", ".."):
                ours = {RECORD, SUMS, product}
        except (OSError, ValueError, KeyError, TypeError):
            pass
    foreign = sorted(name for name in names if name not in ours
                     or not stat.S_ISREG(os.lstat(os.path.join(out, name)).st_mode))
    return sorted(set(names) - set(foreign)), foreign


def check(out, force, product, description, payload, source):
    """Refuses an --out that the release must not write; returns what the
    step says of it."""
    for path, what in ((source, "the sources"), (payload, "the payload folder"),
                       (os.path.dirname(description), "the description's folder")):
        if inside(out, path):
            raise Failed(STEP, f"{out} lies inside {what} ({path}); a release belongs in a folder "
                         "outside them")
    for path, what in ((description, "the description"), (payload, "the payload folder"),
                       (os.getcwd(), "the current folder")):
        if inside(path, out):
            raise Failed(STEP, f"{out} holds {what}; a release folder must be one of its own")
    if os.path.islink(out) or (os.path.lexists(out) and not os.path.isdir(out)):
        raise Failed(STEP, f"{out} is not a folder")
    parent = os.path.dirname(out)
    if not os.path.isdir(parent):
        raise Failed(STEP, f"{parent} " + ("is not a folder" if os.path.lexists(parent)
                                           else "does not exist") + "; --out goes into a folder that is there")
    try:
        os.rmdir(tempfile.mkdtemp(prefix=f".{os.path.basename(out)}.check-", dir=parent))
    except OSError as error:
        raise Failed(STEP, f"cannot write into {parent}: {error.strerror}") from None
    try:
        present = sorted(os.listdir(out)) if os.path.isdir(out) else []
    except OSError as error:
        raise Failed(STEP, f"cannot read {out}: {error.strerror}") from None
    ours, foreign = release_files(out, present)
    if foreign:
        raise Failed(STEP, f"{out} holds files that no release wrote ({listed(foreign)}); "
                     "name a new or empty folder (nothing was removed)")
    if ours and not force:
        what = f"a product ({product})" if product in ours else f"a release ({listed(ours)})"
        raise Failed(STEP, f"{out} already holds {what}; give --force to replace the folder")
    return (f"{out}: the release of {listed(ours)} is replaced (--force)" if ours
            else f"{out}: " + ("empty" if os.path.isdir(out) else "new"))


def write(out, files):
    """Writes files ({name: (bytes or a path to copy, mode)}) into a
    temporary folder beside out and renames it into place; an earlier
    release is moved aside first and removed after. Once the renaming
    starts, a signal waits until the release is complete."""
    parent = os.path.dirname(out)
    base = os.path.basename(out)
    staging = tempfile.mkdtemp(prefix=f".{base}.release-", dir=parent)
    old = None
    try:
        for name, (content, mode) in files.items():
            path = os.path.join(staging, name)
            if isinstance(content, bytes):
                with open(path, "wb") as f:
                    f.write(content)
            else:
                shutil.copyfile(content, path)
            os.chmod(path, mode)
        os.chmod(staging, 0o755)
        hold("written")
        hold_signals()
        if os.path.isdir(out) and os.listdir(out):
            old = tempfile.mkdtemp(prefix=f".{base}.old-", dir=parent)
            os.rename(out, os.path.join(old, "out"))
        os.rename(staging, out)  # replaces an empty folder
        staging = None
        if old:
            shutil.rmtree(old, ignore_errors=True)
    except BaseException as error:
        if staging:
            shutil.rmtree(staging, ignore_errors=True)
        if old and not os.path.lexists(out):
            os.rename(os.path.join(old, "out"), out)
        if old:
            shutil.rmtree(old, ignore_errors=True)
        if isinstance(error, OSError):
            raise Failed("writing --out", f"{error.filename or out}: {error.strerror}") from None
        raise
