"""The 32-bit product built with "languages": ["en", "de"]: the report for
a user whose language is English is the English one (title "Application
Error", "Exception EFCreateError in module ... at ...", "Cannot create file
... ."), exit code 1 after Return; for German the German one; the file in
place of the staging folder unchanged."""
import os
import re

from guest_checks import STAGING_NAME, exit_code, keyed_lines, read

NEEDS = ("languages",)


def check(checks, case):
    check = checks.check
    path = f"{case.temp}\\{STAGING_NAME}\\Velmora.ex_"
    for language, folder, title, line, message in [
            ("English", case.out, "Application Error",
             r"Exception EFCreateError in module Setup_Velmora9_Win64\.exe at [0-9A-F]{8}\.",
             f"Cannot create file {path}."),
            ("German", os.path.join(case.out, "de"), "Anwendungsfehler",
             r"Exception EFCreateError im Modul Setup_Velmora9_Win64\.exe bei [0-9A-F]{8}\.",
             f"Kann Datei {path} nicht erstellen.")]:
        texts = keyed_lines(os.path.join(folder, "texts.out"), ("window", "text", "missing"))
        check(texts[:1] == [("window", title)], f"{language}: a box titled {title}: {texts}")
        shown = [text for key, text in texts[1:] if key == "text" and text != "OK"]
        expected = line + "\n" + re.escape(message)
        check(len(shown) >= 1 and re.fullmatch(expected, shown[0]) is not None,
              f"{language}: the box's text: {shown}, expected {expected!r}")
    code = exit_code(case.out, "launcher")
    check(code == "1", f"English: exit code {code} after Return, expected 1")
    code = exit_code(case.out, "german")
    check(code == "1", f"German: exit code {code} after Return, expected 1")
    check(read(os.path.join(case.out, "staging")) == b"not a folder", "the file is unchanged")
