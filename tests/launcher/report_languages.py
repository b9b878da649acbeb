#!/usr/bin/env python3
"""Runs the native launchers built with "languages" (tests/launcher) with
the user's language set in the environment (LC_ALL, LC_MESSAGES, LANG) and
a file in place of the staging folder: each run ends with exit code 1 and
the report, on standard error, in the language that the environment
chooses among the launcher's: the built-in English and German of the one
with ["en", "de"] (English for a language it does not have, and for none),
the vendor's French, Japanese and Arabic texts of the other (Arabic, its
first, for a language it does not have). The vendor's launcher, which
forwards its arguments, is also given a command line that it can take but
that is too long for its next stage, whose path is longer: the refusal is
reported in the chosen language too.

usage: report_languages.py LAUNCHER_EN_DE LAUNCHER_VENDOR REPORTS_JSON
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from wine_checks import Checks  # noqa: E402

STAGING_NAME = "Inst-Setup_Velmora9_Win64"
ENGLISH = ("Application Error", "Exception EFCreateError in module {module} at {address}.",
           "Cannot create file {path}.")
GERMAN = ("Anwendungsfehler", "Exception EFCreateError im Modul {module} bei {address}.",
          "Kann Datei {path} nicht erstellen.")

en_de, vendor, reports_json = sys.argv[1:4]
reports = json.load(open(reports_json, encoding="utf-8"))
VENDOR = {tag: (texts["title"], texts["exception"].replace("{class}", "EFCreateError"),
                texts["create_failed"]) for tag, texts in reports.items()}
LANGUAGES = {"en": ENGLISH, "de": GERMAN, **VENDOR}

# (launcher, environment, the language of the report)
CASES = [
    (en_de, {"LANG": "en_US.UTF-8"}, "en"),
    (en_de, {"LANG": "de_DE.UTF-8"}, "de"),
    (en_de, {"LANG": "it_IT.UTF-8"}, "en"),
    (en_de, {}, "en"),
    (en_de, {"LANG": "C"}, "en"),
    (en_de, {"LANG": "en_US.UTF-8", "LC_MESSAGES": "de_AT.UTF-8"}, "de"),
    (en_de, {"LANG": "de_DE.UTF-8", "LC_MESSAGES": "en_GB.UTF-8", "LC_ALL": ""}, "en"),
    (en_de, {"LANG": "en_US.UTF-8", "LC_MESSAGES": "en_US.UTF-8", "LC_ALL": "de_CH.UTF-8"}, "de"),
    (vendor, {"LANG": "fr_FR.UTF-8"}, "fr"),
    (vendor, {"LANG": "fr_CA"}, "fr"),
    (vendor, {"LC_ALL": "ja_JP.UTF-8"}, "ja"),
    (vendor, {"LANG": "ar_EG.UTF-8"}, "ar"),
    (vendor, {"LANG": "de_DE.UTF-8"}, "de"),
    (vendor, {"LANG": "en_US.UTF-8"}, "en"),
    (vendor, {"LANG": "pt_BR.UTF-8"}, "ar"),
]

checks = Checks()
check = checks.check
scratch = tempfile.mkdtemp(prefix="report-languages-")
base_env = {k: v for k, v in os.environ.items()
            if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
try:
    for number, (launcher, settings, language) in enumerate(CASES):
        temp = os.path.join(scratch, str(number))
        os.makedirs(temp)
        staging = os.path.join(temp, STAGING_NAME)
        with open(staging, "w") as f:
            f.write("not a folder")
        result = subprocess.run([launcher], env=dict(base_env, TMPDIR=temp, **settings),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        case = f"{os.path.basename(launcher)} with {settings}"
        title, line, message = LANGUAGES[language]
        expected = "\n".join([
            re.escape(title),
            re.escape(line).replace(re.escape("{module}"), re.escape(os.path.basename(launcher)))
            .replace(re.escape("{address}"), "[0-9A-F]{8}"),
            re.escape(message.replace("{path}", os.path.join(staging, "Velmora.ex_"))), ""])
        text = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 1, f"{case}: exit code {result.returncode}, expected 1")
        check(re.fullmatch(expected, text) is not None,
              f"{case}: the report in {language}: {text!r}")
        check(open(staging).read() == "not a folder", f"{case}: the file is unchanged")
        print(f"{case}: {language}")

    # The next stage's command line is too long where the launcher's own
    # was not: its path (argv[0]) lies in a TMPDIR 800 bytes deep; the
    # kernel counts every string with its zero and a pointer for each.
    limit = min(os.sysconf("SC_ARG_MAX"), 6 * 1024 * 1024)
    TOO_LONG = {"en": "The command line for {program} is too long: {length} characters, "
                      "at most {limit}.",
                **{tag: texts["command_line_too_long"] for tag, texts in reports.items()}}
    for settings, language in [({"LANG": "en_US.UTF-8"}, "en"), ({"LANG": "fr_FR.UTF-8"}, "fr")]:
        temp = os.path.join(scratch, "long", *["t" * 200] * 4, language)
        os.makedirs(temp)
        launch_env = dict(base_env, TMPDIR=temp, **settings)
        staged = os.path.join(temp, STAGING_NAME, "Setup.exe")
        fixed = (len(staged) + 1 + sum(len(f"{k}={v}".encode()) + 1 for k, v in launch_env.items())
                 + len("/dev/fd/NN") + 1 + 8 * (2 + len(launch_env)))
        arguments = []
        while limit + 100 - fixed - sum(len(a) + 9 for a in arguments) > 100000 + 9:
            arguments.append("a" * 100000)
        arguments.append("z" * (limit + 100 - fixed - sum(len(a) + 9 for a in arguments) - 9))
        result = subprocess.run([vendor] + arguments, env=launch_env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        case = f"the vendor's launcher, a command line too long, with {settings}"
        expected = (re.escape(TOO_LONG[language])
                    .replace(re.escape("{program}"), re.escape(staged))
                    .replace(re.escape("{length}"), "[0-9]+")
                    .replace(re.escape("{limit}"), str(limit)))
        text = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 1, f"{case}: exit code {result.returncode}, expected 1")
        check(re.search(expected + "\n$", text) is not None, f"{case}: the report: {text[-300:]!r}")
        print(f"{case}: {language}")
finally:
    shutil.rmtree(scratch, ignore_errors=True)
checks.finish()
