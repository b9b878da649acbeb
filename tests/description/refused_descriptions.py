#!/usr/bin/env python3
"""Configures the project with bad launcher descriptions: each must stop the
configuration with one message that names the description file, the row or
key, and the reason. A good description configures first, with a warning
that the build makes the demo next stage, and so does one that starts with a
byte-order mark (and the same build folder is configured again for each
case, so that only the description's check runs anew), and a build after a
bad one stops there without a launcher; a payload folder with a file that no
row names gives a warning, not an error.

usage: refused_descriptions.py CMAKE SOURCE_DIR SCRATCH_DIR
"""
import copy
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from wine_checks import Checks  # noqa: E402

BASE = {
    "title": "Base Setup",
    "next_stage": {"container": "Setup.ex_", "program": "Setup.exe"},
    "files": ["a.txt", "Setup.ex_", "b.txt"],
}


def changed(**keys):
    def make():
        d = copy.deepcopy(BASE)
        for key, value in keys.items():
            if value is None:
                del d[key]
            else:
                d[key] = value
        return json.dumps(d, ensure_ascii=False)
    return make


def rows(*names, **keys):
    return changed(files=list(names), **keys)


def stage(container, program):
    return changed(next_stage={"container": container, "program": program})


def raw(text):
    return lambda: text


def french(**texts):
    """Every text in French, some replaced (None: left out)."""
    full = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                       "launcher", "languages", "reports.json"),
                          encoding="utf-8"))["fr"]
    full.update(texts)
    return {key: text for key, text in full.items() if text is not None}


def languages(tags, **reports):
    return changed(languages=tags, reports=reports or None)


# (case, description text, what the message must say after "<file>: ")
CASES = [
    ("not JSON", raw('{"title": "Base Setup",'), "not JSON: "),
    ("not UTF-8", raw('{\n  "title": "Caf\xe9"\n}'), "not UTF-8: line 2 column 16 (byte 0xE9)"),
    ("not an object", raw('["a.txt"]'), "the description: not a JSON object"),
    ("a key given twice", raw('{"title": "A", "title": "B"}'), "key 'title' given twice"),
    ("missing key", changed(next_stage=None), "the description: missing key 'next_stage'"),
    ("unknown key", changed(titel="Base Setup"), "the description: unknown key 'titel'"),
    ("unknown key in a row", rows({"name": "a.txt", "resource": "A", "size": 1}, "Setup.ex_"),
     "row 1: unknown key 'size'"),
    ("no rows", rows(), "files: no rows"),
    ("rows not a list", changed(files="a.txt"), "files: not a list"),
    ("name not a string", rows("a.txt", 7, "Setup.ex_"), 'row 2: name 7: not a string'),
    ("empty name", rows("a.txt", "", "Setup.ex_"), 'row 2: name "": empty'),
] + [
    (f"name with {c}", rows(f"a{c}b.txt", "Setup.ex_"),
     f'row 1: name {json.dumps(f"a{c}b.txt")}: holds {c!r}, which Windows does not allow')
    for c in '\\/:*?"<>|'
] + [
    ("control character", rows("a\tb.txt", "Setup.ex_"), "holds U+0009"),
    ("trailing dot", rows("a.txt.", "Setup.ex_"), 'row 1: name "a.txt.": ends in a dot'),
    ("trailing space", rows("a.txt", "b.txt ", "Setup.ex_"), 'row 2: name "b.txt ": ends in'),
] + [
    (f"device {name}", rows("a.txt", name, "Setup.ex_"),
     f'row 2: name "{name}": is the device name {device}')
    for name, device in [("CON", "CON"), ("prn.txt", "PRN"), ("Aux.log.txt", "AUX"),
                         ("NUL", "NUL"), ("com1.dat", "COM1"), ("COM9", "COM9"),
                         ("LPT1", "LPT1"), ("lpt9.txt", "LPT9"), ("NUL .txt", "NUL")]
] + [
    ("too long", rows("a" * 252 + ".txt", "Setup.ex_"), "longer than the 255 characters"),
    ("a list separator of the build", rows("a;b.txt", "Setup.ex_"),
     "which the build cannot carry"),
    ("same name ignoring case", rows("Readme.txt", "Setup.ex_", "README.TXT"),
     'row 3: name "README.TXT": the same file as row 1'),
    ("same name ignoring case, outside ASCII", rows("Übersicht.pdf", "Setup.ex_", "üBERSICHT.PDF"),
     'row 3: name "üBERSICHT.PDF": the same file as row 1'),
    ("same name twice", rows("a.txt", "Setup.ex_", "a.txt"), 'row 3: the same name as row 1 ("a.txt")'),
    ("container not a row", stage("Other.ex_", "Setup.exe"),
     'next_stage: container "Other.ex_": not the name of a row'),
    ("container not compressed", stage("a.txt", "Setup.exe"),
     'next_stage: container "a.txt": does not end in _'),
    ("program is a row", stage("Setup.ex_", "B.TXT"), 'next_stage: program "B.TXT": the name of row 3'),
    ("program a device", stage("Setup.ex_", "CON.exe"), 'next_stage: program "CON.exe": is the device'),
    ("next_stage without program", changed(next_stage={"container": "Setup.ex_"}),
     "next_stage: missing key 'program'"),
    ("resource used twice", rows("a.txt", "Setup.ex_", {"name": "b.txt", "resource": "test1"}),
     "row 3: resource 'test1': already the resource of row 1"),
    ("resource with a space", rows({"name": "a.txt", "resource": "MY RES"}, "Setup.ex_"),
     'row 1: resource "MY RES": not a resource name'),
    ("resource a number", rows({"name": "a.txt", "resource": "17"}, "Setup.ex_"),
     'row 1: resource "17": not a resource name'),
    ("resource a word of the compiler", rows({"name": "a.txt", "resource": "Icon"}, "Setup.ex_"),
     "row 1: resource 'Icon': a word of the resource compiler"),
    ("title with a colon", changed(title="Setup: 10"), 'title "Setup: 10": holds \':\''),
    ("title a device", changed(title="AUX"), 'title "AUX": is the device name AUX'),
    ("title with a trailing dot", changed(title="Setup 10."), 'title "Setup 10.": ends in a dot'),
    ("folder with a slash", changed(staging_folder="Inst/Setup"),
     'staging_folder "Inst/Setup": holds \'/\''),
    ("folder empty", changed(staging_folder=""), 'staging_folder "": empty'),
    ("execution level", changed(execution_level="admin"), 'execution_level "admin": not one of'),
    ("version of three numbers", changed(version={"version": "1.2.3"}),
     'version: version "1.2.3": not four numbers'),
    ("version number too large", changed(version={"version": "1.2.3.65536"}),
     "each at most 65535"),
    ("version not numbers", changed(version={"version": "1.2.3.x"}), "not four numbers"),
    ("version without version", changed(version={"company": "Velmora"}),
     "version: missing key 'version'"),
    ("version unknown key", changed(version={"version": "1.0.0.0", "compnay": "Velmora"}),
     "version: unknown key 'compnay'"),
    ("icon not an icon", changed(icon="not-an-icon.ico"), 'icon "not-an-icon.ico": not an icon file'),
    ("icon missing", changed(icon="missing.ico"), 'icon "missing.ico": cannot be read'),
    ("check_payload not true or false", changed(check_payload="yes"),
     'check_payload "yes": not true or false'),
    ("rows without files", rows("a.txt", "c.txt", "Setup.ex_", "d e.txt"),
     '2 row(s) without a file in'),
    ("arguments other than forward", changed(arguments="all"),
     'arguments "all": not "forward"'),
    ("arguments as a list", changed(arguments=["forward"]), 'arguments ["forward"]: not "forward"'),
    ("wait not a truth value", changed(wait="yes"), 'wait "yes": not true or false'),
    ("wait a number", changed(wait=1), "wait 1: not true or false"),
    ("remove_after not a truth value", changed(wait=True, remove_after="true"),
     'remove_after "true": not true or false'),
    ("remove_after without wait", changed(remove_after=True),
     'remove_after: only together with "wait": true'),
    ("remove_after with wait false", changed(wait=False, remove_after=True),
     'remove_after: only together with "wait": true'),
    ("languages not a list", changed(languages="en"), "languages: not a list of language tags"),
    ("languages empty", changed(languages=[]), "languages: empty"),
    ("language not a tag", changed(languages=["en", "e_n"]), 'languages: "e_n": not a language tag'),
    ("language tag ending in a hyphen", changed(languages=["de-"]),
     'languages: "de-": not a language tag'),
    ("language a number", changed(languages=[7]), "languages: 7: not a language tag"),
    ("language twice", changed(languages=["en", "de", "EN"]), 'languages: "EN": given twice'),
    ("reports without languages", changed(reports={"en": {"title": "Error"}}),
     'reports: only together with "languages"'),
    ("reports of a language not listed", languages(["en"], fr=french()),
     'reports: "fr": not one of the languages'),
    ("a language without a text", languages(["en", "fr"], fr=french(create_failed=None)),
     "reports: fr: no text 'create_failed'"),
    ("a language without texts", changed(languages=["en", "fr"]), "reports: fr: no text 'title'"),
    ("a text of no known key", languages(["en"], en={"titel": "Error"}),
     'reports: en: "titel": no such text'),
    ("a placeholder misspelt", languages(["fr"], fr=french(create_failed="Fichier {pth}.")),
     "reports: fr: create_failed: placeholder {pth} is not one of this text's ({path})"),
    ("a placeholder missing", languages(["en"], en={"create_failed": "Cannot create the file."}),
     "reports: en: create_failed: placeholder {path} is missing"),
    ("a placeholder too many", languages(["en"], en={"out_of_memory": "No memory for {path}."}),
     "reports: en: out_of_memory: placeholder {path} is not one of this text's (none)"),
    ("a placeholder twice", languages(["en"], en={"wait_failed": "{path}: {path}."}),
     "reports: en: wait_failed: placeholder {path} given twice"),
    ("a brace outside a placeholder", languages(["en"], en={"create_failed": "{path} {x."}),
     "reports: en: create_failed: a { or } outside a placeholder"),
    ("a title of two lines", languages(["en"], en={"title": "Setup\nError"}),
     "reports: en: title: not one line"),
    ("an exception line of two lines",
     languages(["fr"], fr=french(exception="Exception {class}\ndans {module} à {address}.")),
     "reports: fr: exception: not one line"),
    ("a control character", languages(["en"], en={"create_failed": "Cannot\tcreate {path}."}),
     "reports: en: create_failed: holds U+0009"),
    ("a text not a string", languages(["en"], en={"title": 7}), "reports: en: title: not a text"),
    ("an empty text", languages(["en"], en={"title": " "}), "reports: en: title: not a text"),
]


def main(args):
    cmake, source, scratch = args[0], args[1], os.path.abspath(args[2])
    checks = Checks()
    check = checks.check
    shutil.rmtree(scratch, ignore_errors=True)
    payload = os.path.join(scratch, "payload")
    cases = os.path.join(scratch, "cases")
    os.makedirs(payload)
    os.makedirs(cases)
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(payload, name), "w") as f:
            f.write(name)
    with open(os.path.join(cases, "not-an-icon.ico"), "wb") as f:
        f.write(b"\0\0\1\0\1\0" + b"\x20\x20\0\0\1\0\x20\0" + (5000).to_bytes(4, "little") +
                (22).to_bytes(4, "little"))
    build = os.path.join(scratch, "build")

    def configure(description, payload_dir=payload):
        result = subprocess.run(
            [cmake, "-S", source, "-B", build, "-G", "Ninja", "-DLAUNCHER_TESTS=OFF",
             "-DLAUNCHER_BENCH=OFF", f"-DLAUNCHER_DESCRIPTION={description}",
             f"-DPAYLOAD_DIR={payload_dir}"],
            stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
        return result.returncode, result.stdout + result.stderr

    good = os.path.join(cases, "good.json")
    with open(good, "w", encoding="utf-8") as f:
        f.write(changed()())
    code, output = configure(good)
    check(code == 0, f"the good description configures: {output[-2000:]}")
    if code != 0:
        checks.finish()
    # The payload has no Setup.ex_: the build makes the demo next stage, and says so.
    flat = " ".join(output.split())
    check("next stage Setup.ex_: no file in" in flat and "demo next-stage program" in flat,
          f"a payload without its next stage gives a warning that names it: {output[-2000:]}")

    # A byte-order mark before the JSON, as some editors write it.
    with_mark = os.path.join(cases, "byte-order-mark.json")
    with open(with_mark, "wb") as f:
        f.write(b"\xef\xbb\xbf" + changed()().encode("utf-8"))
    code, output = configure(with_mark)
    check(code == 0, f"a description that starts with a byte-order mark configures: {output[-2000:]}")

    # A file that no row names: a warning that names it.
    with open(os.path.join(payload, "stray.txt"), "w") as f:
        f.write("stray")
    code, output = configure(good)
    # Whatever the width of the lines CMake prints, the warning reads as one.
    flat = " ".join(output.split())
    check(code == 0 and "no row of" in flat and '"stray.txt"' in flat,
          f"a stray file gives a warning that names it: {output[-2000:]}")
    os.remove(os.path.join(payload, "stray.txt"))

    for number, (case, make, reason) in enumerate(CASES, 1):
        path = os.path.join(cases, f"case{number}.json")
        text = make()
        with open(path, "wb") as f:
            f.write(text.encode("latin-1") if case == "not UTF-8" else text.encode("utf-8"))
        code, output = configure(path)
        lines = [line.strip() for line in output.splitlines()]
        message = next((line for line in lines if line.startswith("launcher description refused")),
                       "")
        check(code != 0 and message.startswith(f"launcher description refused: {path}: ")
              and reason in message, f"{case}: refused with {reason!r}: {message or output[-1500:]}")
        print(f"{case}: {message.replace(path, 'D.json')}")

    # A build over the folder that the last bad description left: it stops
    # at the configuration, and no launcher is made.
    result = subprocess.run([cmake, "--build", build, "--target", "Setup_Velmora9_Win64"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors="replace", timeout=600)
    check(result.returncode != 0 and "launcher description refused" in result.stdout + result.stderr
          and not os.path.exists(os.path.join(build, "launcher", BASE["title"])),
          f"a build after a bad description stops without a launcher: {result.stdout[-1500:]}")

    # And the good one configures again afterwards.
    code, output = configure(good)
    check(code == 0, f"the good description configures after the bad ones: {output[-2000:]}")
    checks.finish()


if __name__ == "__main__":
    main(sys.argv[1:])
