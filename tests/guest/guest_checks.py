"""What the host-side checks of the guest cases share: the payload rows of a
resource script, files compared byte for byte, the next stage's log, and the
lines of the helper programs."""
import os
import re

from wine_checks import STAGING_NAME  # noqa: F401 (for the cases)


def payload(rc_path):
    """The payload files of a resource script, in row order."""
    return re.findall(r'^TEST\d+ FILE "(.*)"$', open(rc_path).read(), re.M)


def read(path):
    """The bytes of path, or None when it is not a file."""
    return open(path, "rb").read() if os.path.isfile(path) else None


def check_rows(check, what, staging, rc_path, rows):
    """Rows (1-based) of the payload staged byte for byte in staging."""
    files = payload(rc_path)
    check(len(files) == 33, f"{what}: {len(files)} rows in the resource script")
    same = [row for row in rows
            if read(os.path.join(staging, os.path.basename(files[row - 1]))) ==
            read(files[row - 1])]
    check(same == list(rows), f"{what}: staged byte for byte only rows {same}")


def check_ran(check, what, staging, product, command_line=None):
    """All 33 rows and Setup.exe (the product's next stage) in staging, and
    the next stage's log there: it ran there and found every file."""
    check_rows(check, what, staging, product.rc, range(1, 34))
    check(read(os.path.join(staging, "Setup.exe")) == read(product.setup),
          f"{what}: Setup.exe equals the next-stage program")
    log = (read(os.path.join(staging, "SetupDemo.log")) or b"").decode("utf-8", "replace")
    if command_line:
        check(f'\ncommand line: "{command_line}"\n' in log,
              f"{what}: the shell opened {command_line}: {log[:300]!r}")
    check("\nresult: 33 of 33 listed files present\n" in log,
          f"{what}: the next stage found every file: {log[-300:]!r}")
    return log


def exit_code(out, name):
    """The exit code of the launcher run as name (case_lib.sh's launch), as
    Windows reported it; None when there is none."""
    return dict(keyed_lines(os.path.join(out, name + ".out"), ("exit",))).get("exit")


def keyed_lines(path, keys):
    """The lines "key: text" of a helper's output as (key, text) pairs; a line
    that starts with no key goes on the text before it."""
    items = []
    text = (read(path) or b"").decode("utf-8", "replace")
    for line in text.split("\n"):
        match = re.match(r"^(%s): ?(.*)$" % "|".join(keys), line)
        if match:
            items.append([match.group(1), match.group(2)])
        elif items and line:
            items[-1][1] += "\n" + line
    return [tuple(item) for item in items]


def check_report(check, what, out, message, failure="EFCreateError",
                 title="Setup_Velmora9_Win64"):
    """The report of an uncaught failure as answer_report (case_lib.sh) left
    it: a box titled "Anwendungsfehler" on the display whose text (besides
    OK) is exactly the failure line (the failure's class, the program
    <title>.exe, any address) and the message; the application window with
    its title while the box waits; the launcher waiting for the box and
    ending with exit code 1 after Return."""
    check(os.path.exists(os.path.join(out, "box")),
          f"{what}: an X window titled Anwendungsfehler appeared")
    texts = keyed_lines(os.path.join(out, "texts.out"), ("window", "text", "missing"))
    application = ("window", title)
    box = texts[:texts.index(application)] if application in texts else texts
    check(box[:1] == [("window", "Anwendungsfehler")], f"{what}: the box was read: {texts}")
    shown = [text for key, text in box[1:] if key == "text" and text != "OK"]
    expected = (f"Exception {failure} im Modul {re.escape(title)}\\.exe bei [0-9A-F]{{8}}\\.\\n"
                + re.escape(message))
    check(len(shown) == 1 and re.fullmatch(expected, shown[0]),
          f"{what}: the box's text: {shown}, expected {expected!r}")
    check(("text", "OK") in box, f"{what}: the box has an OK button: {box}")
    check(application in texts,
          f"{what}: the application window carries the title while the report waits: {texts}")
    check(read(os.path.join(out, "waiting")) == b"yes\n",
          f"{what}: the launcher waits for the report to be closed")
    code = exit_code(out, "launcher")
    check(code == "1", f"{what}: exit code {code} after Return, expected 1")
