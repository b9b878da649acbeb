#!/usr/bin/env python3
"""Runs the 64-bit launchers built with "languages" (tests/launcher) under
wine64 with the user's language set (LANG and LC_ALL, from which wine takes
the user's interface language) and a file in place of the staging folder:

- on a virtual display, the report's box in the language chosen among the
  launcher's: with ["en", "de"] English for en_US, German for de_DE and
  English for it_IT (a language it does not have); with the vendor's texts
  French for fr_FR, Japanese for ja_JP and Arabic for ar_EG. Each box is
  read with window_texts (its title and text), a screenshot of it goes into
  OUT_DIR, and it is closed: exit code 1, the file unchanged. (wine lays
  out every box right to left for a user whose language is written so, the
  Arabic screenshot shows it, and shows a box that asks for MB_RTLREADING
  and MB_RIGHT no differently otherwise: that the launcher asks for them is
  tested on its call of MessageBoxW, platform/win32/testing/shown_report_test.cc);
- on a window station that is not visible (unattended_runner --unseen), no
  box: the same report's text in French and in Japanese on standard error.

The launchers run in a wine desktop of the display's size (set for them
and window_texts alone, for the time of the run), which draws the frames
and titles of windows as Windows does. (wine's own dialog font has no
Japanese or Arabic glyphs, and wine here falls back to none of the
system's: those two screenshots show the layout, and boxes for the glyphs;
their texts are read from the box itself.)

usage: report_languages_under_wine.py WINE EN_DE VENDOR WINDOW_TEXTS RUNNER REPORTS_JSON OUT_DIR
"""
import json
import os
import re
import subprocess
import sys
import time

from wine_checks import STAGING_NAME, Checks, VirtualDisplay, remove_folder, staging_folder

wine, en_de, vendor, window_texts, runner, reports_json, out_dir = sys.argv[1:8]
checks = Checks()
check = checks.check
os.makedirs(out_dir, exist_ok=True)
reports = json.load(open(reports_json, encoding="utf-8"))

TEXTS = {
    "en": ("Application Error", "Exception {class} in module {module} at {address}.",
           "Cannot create file {path}."),
    "de": ("Anwendungsfehler", "Exception {class} im Modul {module} bei {address}.",
           "Kann Datei {path} nicht erstellen."),
    **{tag: (t["title"], t["exception"], t["create_failed"]) for tag, t in reports.items()},
}

# (launcher, the user's locale, the report's language, screenshot)
BOXES = [
    (en_de, "en_US.UTF-8", "en", "english.png"),
    (en_de, "de_DE.UTF-8", "de", "german.png"),
    (en_de, "it_IT.UTF-8", "en", None),
    (vendor, "fr_FR.UTF-8", "fr", "french.png"),
    (vendor, "ja_JP.UTF-8", "ja", "japanese.png"),
    (vendor, "ar_EG.UTF-8", "ar", "arabic.png"),
]
UNSEEN = [(vendor, "fr_FR.UTF-8", "fr"), (vendor, "ja_JP.UTF-8", "ja")]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def reg(*args):
    subprocess.run([wine, "reg.exe", *args, "/f"], env=env, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=120)


def expected(launcher, language):
    """The report's title, and its text as a pattern (any address)."""
    title, line, message = TEXTS[language]
    line = (re.escape(line).replace(re.escape("{class}"), "EFCreateError")
            .replace(re.escape("{module}"), re.escape(os.path.basename(launcher)))
            .replace(re.escape("{address}"), "[0-9A-F]{8}"))
    message = re.escape(message.replace("{path}", f"{temp}\\{STAGING_NAME}\\Velmora.ex_"))
    return title, line + "\n" + message


def lines(path):
    """The "key: text" lines of window_texts, a text of several lines whole."""
    items = []
    for line in open(path, encoding="utf-8", errors="replace").read().split("\n"):
        match = re.match(r"^(window|text|style|missing): ?(.*)$", line)
        if match:
            items.append([match.group(1), match.group(2)])
        elif items and line:
            items[-1][1] += "\n" + line
    return items


def run_box(launcher, locale, language, shot):
    case = f"{os.path.basename(launcher)} with LANG={locale}"
    title, text = expected(launcher, language)
    language_env = dict(env, LANG=locale, LC_ALL=locale)
    process = subprocess.Popen([wine, launcher], env=language_env, stdin=subprocess.DEVNULL)
    read = os.path.join(out_dir, f"{locale}-{os.path.basename(launcher)}.texts")
    # In the same locale, so that wine passes the title on as UTF-8.
    with open(read, "wb") as f:
        subprocess.run([wine, window_texts, "--styles", title], env=language_env,
                       stdin=subprocess.DEVNULL, stdout=f, timeout=180)
    found = lines(read)
    check(found[:1] == [["window", title]], f"{case}: a box titled {title!r}: {found}")
    # The texts of the box's static controls (not its button's).
    texts = [(value, style) for (key, value), (_, style) in zip(found, found[1:] + [["", ""]])
             if key == "text" and style.lower().endswith(" static")]
    check(len(texts) == 1 and re.fullmatch(text, texts[0][0]) is not None,
          f"{case}: the box's text in {language}: {texts}")
    check(process.poll() is None, f"{case}: the launcher waits for the report to be closed")
    if shot:
        time.sleep(0.5)  # let the box finish drawing
        path = os.path.join(out_dir, shot)
        subprocess.run(["import", "-window", "root", path], env=env, check=False)
        check(os.path.exists(path), f"{case}: a screenshot in {path}")
    code = None
    for _ in range(3 if found[:1] == [["window", title]] else 0):
        subprocess.run([wine, window_texts, "--close", title], env=language_env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
        try:
            code = process.wait(timeout=10)
            break
        except subprocess.TimeoutExpired:
            pass
    if code is None:
        process.kill()
        process.wait()
    check(code == 1, f"{case}: exit code {code} after OK, expected 1")
    check(open(staging).read() == "not a folder", f"{case}: the file is unchanged")
    print(f"{case}: {language}")


def run_unseen(launcher, locale, language):
    case = f"{os.path.basename(launcher)} with LANG={locale}, unseen"
    title, text = expected(launcher, language)
    error = os.path.join(out_dir, f"{language}-unseen.err")
    out = os.path.join(out_dir, f"{language}-unseen.out")
    with open(out, "wb") as o:
        subprocess.run([wine, runner, "--unseen", "--seconds", "30", "--stderr",
                        windows_path(error), windows_path(launcher)],
                       env=dict(env, LANG=locale, LC_ALL=locale), stdin=subprocess.DEVNULL,
                       stdout=o, timeout=300)
    result = dict(re.findall(r"^([a-z ]+): (.*)$", open(out, encoding="utf-8").read(), re.M))
    check(result.get("station visible") == "no" and result.get("exit") == "1",
          f"{case}: exit code 1 at once on a station that is not visible: {result}")
    shown = open(error, "rb").read().decode("utf-8", "replace") if os.path.exists(error) else ""
    check(re.fullmatch(re.escape(title) + "\n" + text + "\n", shown) is not None,
          f"{case}: the report in {language} on standard error: {shown!r}")
    print(f"{case}: {language}")


display = VirtualDisplay()
env = dict(os.environ, WINEDEBUG="-all", DISPLAY=display.name)
for name in ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
    env.pop(name, None)
desktops = [r"HKCU\Software\Wine\AppDefaults\%s\Explorer" % os.path.basename(program)
            for program in (en_de, vendor, window_texts)]
try:
    temp, staging = staging_folder(wine, env)
    temp = temp.rstrip("\\")
    reg("add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Velmora", "/d", "800x600")
    for key in desktops:
        reg("add", key, "/v", "Desktop", "/d", "Velmora")
    remove_folder(staging)
    if os.path.exists(staging):
        os.remove(staging)
    with open(staging, "w") as f:
        f.write("not a folder")
    for case in BOXES:
        run_box(*case)
    for case in UNSEEN:
        run_unseen(*case)
    os.remove(staging)
finally:
    for key in desktops:
        reg("delete", key)
    display.stop()

checks.finish()
