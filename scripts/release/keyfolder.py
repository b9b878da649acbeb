"""The private folder that holds what a release needs of its signing key for
the time of the release (the password's or PIN's copy, certificates, the
token's engine configuration): mode 0700, in memory where the system has a
place for it ($XDG_RUNTIME_DIR, /dev/shm), and named after the process that
made it, release-keys-<pid>.<start time>-<random>, so that the next release
can tell one left by a run that was killed (SIGKILL) and remove it.
"""
import os
import re
import shutil
import stat
import tempfile

PREFIX = "release-keys-"
NAME = re.compile(re.escape(PREFIX) + r"(\d+)\.(\d+)-[A-Za-z0-9_]+\Z")


def start_time(pid):
    """The process's start time in clock ticks since boot, or None when
    there is no such process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return int(fields[19])


def places():
    """Where a key folder may go, the places in memory first."""
    found = []
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if os.path.isabs(runtime):
        try:
            st = os.lstat(runtime)
            if stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() \
                    and stat.S_IMODE(st.st_mode) & 0o077 == 0:
                found.append(runtime)
        except OSError:
            pass
    try:
        st = os.lstat("/dev/shm")
        if stat.S_ISDIR(st.st_mode) and st.st_mode & stat.S_ISVTX and os.access("/dev/shm", os.W_OK):
            found.append("/dev/shm")
    except OSError:
        pass
    in_memory = len(found)
    temporary = tempfile.gettempdir()
    if temporary not in found:
        found.append(temporary)
    return found, in_memory


def remove_left_over():
    """Removes the key folders that releases of this user left when they were
    killed: a folder (not a link) of this user's, named by a process that
    no longer runs. Returns the folders removed."""
    removed = []
    if start_time(os.getpid()) is None:
        return removed  # no way to tell a run that ended from one that runs
    for place in places()[0]:
        try:
            names = os.listdir(place)
        except OSError:
            continue
        for name in names:
            match = NAME.match(name)
            if not match:
                continue
            path = os.path.join(place, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISDIR(st.st_mode) or st.st_uid != os.geteuid():
                continue
            pid, began = int(match[1]), int(match[2])
            if start_time(pid) == began:
                continue  # that release still runs
            # rmtree removes links inside without following them.
            shutil.rmtree(path, ignore_errors=True)
            if not os.path.lexists(path):
                removed.append(path)
    return removed


def make():
    """A new key folder; returns its path and whether it lies in memory."""
    found, in_memory = places()
    pid = os.getpid()
    prefix = f"{PREFIX}{pid}.{start_time(pid) or 0}-"
    for number, place in enumerate(found):
        try:
            return tempfile.mkdtemp(prefix=prefix, dir=place), number < in_memory
        except OSError:
            continue
    raise OSError("no folder for the key material can be made")
