#!/usr/bin/env python3
"""Reads and checks a launcher description (payload/launcher.json is the
default one) and writes what the build makes from it.

A description is one JSON object:
  title            the application window's title and the program's name
  files            the payload rows in staging order: a file name, or
                   {"name": ..., "resource": ...}; row n is resource TEST<n>
                   unless it names its own
  next_stage       {"container": row expanded, "program": what it becomes}
  staging_folder   optional; Inst-<title> when absent
  execution_level  optional; requireAdministrator (default), highestAvailable
                   or asInvoker
  version          optional; {"version": "a.b.c.d", "company", "product",
                   "description", "copyright"}: a version resource
  icon             optional; an .ico file, relative to the description
  arguments        optional; "forward": the launcher's command line after its
                   own name goes on to the next stage
  wait             optional; true: the launcher waits for the next stage and
                   every process it starts, and ends with its exit code
  remove_after     optional, only with "wait": true; true: the files of the
                   run are removed once the wait is over
  check_payload    optional; true: the build adds a digest of every row
                   (resource PAYLOAD of type DIGEST), which the launcher
                   checks each row against while it stages it
  languages        optional; the languages of the report, BCP 47 tags, the
                   first one used when none of the user's is among them
  reports          optional, only with "languages"; {tag: {text: wording}}:
                   the vendor's texts of a language (TEXTS lists them), all
                   of them for a language without built-in texts

Every name is checked as Windows would create it in the staging folder, and
a bad description is refused with one message naming the file, the row or
key, and the reason.

usage: describe.py DESCRIPTION PAYLOAD_DIR OUT_DIR
  checks DESCRIPTION against the files of PAYLOAD_DIR and writes into OUT_DIR:
  launcher/description.h and launcher/manifest_rows.inc (the C++ constants
  and rows), with "languages" launcher/report_texts.h (the report's texts
  in each language), launcher.manifest and manifest.rc (the application manifest,
  version and icon), and description.cmake (what the build needs). Prints
  warnings on standard output; exits with 1 and the message on standard
  error when the description is refused.
Other scripts import load() to read a description the same way.
"""
import json
import os
import re
import sys

KEYS = {"title", "files", "next_stage", "staging_folder", "execution_level", "version", "icon",
        "arguments", "wait", "remove_after", "check_payload", "languages", "reports"}
REQUIRED = ["title", "files", "next_stage"]
EXECUTION_LEVELS = ["requireAdministrator", "highestAvailable", "asInvoker"]
VERSION_KEYS = {"version", "company", "product", "description", "copyright"}
DEVICES = ({"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} |
           {f"{kind}{digit}" for kind in ("COM", "LPT") for digit in "123456789\u00b9\u00b2\u00b3"})
FORBIDDEN = set('\\/:*?"<>|')
# Characters that the build's lists cannot carry in a file name.
BUILD_FORBIDDEN = set(";[]")
# Words of the resource compiler that cannot name a resource.
RC_KEYWORDS = {
    "ACCELERATORS", "BEGIN", "BITMAP", "CHARACTERISTICS", "CURSOR", "DIALOG", "DIALOGEX",
    "DLGINCLUDE", "END", "FONT", "FONTDIR", "HTML", "ICON", "LANGUAGE", "MANIFEST", "MENU",
    "MENUEX", "MESSAGETABLE", "PLUGPLAY", "RCDATA", "STRINGTABLE", "TOOLBAR", "VERSION",
    "VERSIONINFO", "VXD", "ANICURSOR", "ANIICON", "DLGINIT",
}
RESOURCE_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]{0,63}\Z", re.ASCII)

# The report's texts: (key, its placeholders in the order the launcher gives
# their values, whether it must be one line, German, English). The German
# wording is the class library's, exactly as a launcher without "languages"
# shows it; the report shows a message as it stands here (with its full
# stop).
TEXTS = [
    ("title", [], True, "Anwendungsfehler", "Application Error"),
    ("exception", ["class", "module", "address"], True,
     "Exception {class} im Modul {module} bei {address}.",
     "Exception {class} in module {module} at {address}."),
    ("temp_folder_missing", [], False, "Temporaeres Verzeichnis nicht gefunden.",
     "Temporary folder not found."),
    ("create_failed", ["path"], False, "Kann Datei {path} nicht erstellen.",
     "Cannot create file {path}."),
    ("write_failed", [], False, "Stream-Write-Fehler .", "Stream write error."),
    ("resource_missing", ["name"], False, "Ressource {name} nicht gefunden.",
     "Resource {name} not found."),
    ("file_damaged", ["name"], False,
     "Die Datei {name} im Installationsprogramm ist beschädigt. Bitte laden Sie das "
     "Installationsprogramm erneut herunter.",
     "The file {name} in the installation program is damaged. Please download the "
     "installation program again."),
    ("checksums_damaged", [], False,
     "Die Prüfsummen im Installationsprogramm sind beschädigt. Bitte laden Sie das "
     "Installationsprogramm erneut herunter.",
     "The checksums in the installation program are damaged. Please download the "
     "installation program again."),
    ("out_of_memory", [], False, "Speicher reicht nicht aus.", "Out of memory."),
    ("execute_failed", ["path"], False, "Kann Datei {path} nicht ausführen.",
     "Cannot run file {path}."),
    ("wait_failed", ["path"], False, "Kann nicht auf {path} warten.", "Cannot wait for {path}."),
    ("command_line_too_long", ["program", "length", "limit"], False,
     "Die Befehlszeile für {program} ist zu lang: {length} Zeichen, höchstens {limit}.",
     "The command line for {program} is too long: {length} characters, at most {limit}."),
]
TEXT_KEYS = [key for key, *_ in TEXTS]
BUILT_IN = {"de": {key: de for key, _, _, de, _ in TEXTS},
            "en": {key: en for key, _, _, _, en in TEXTS}}
PLACEHOLDERS = {key: names for key, names, *_ in TEXTS}
ONE_LINE = {key for key, _, one_line, *_ in TEXTS if one_line}
# Languages written right to left, and the scripts that are.
RIGHT_TO_LEFT = {"ar", "he", "iw", "fa", "ur", "ps", "yi", "dv", "ug", "ckb", "sd"}
RIGHT_TO_LEFT_SCRIPTS = {"arab", "hebr", "syrc", "thaa", "nkoo", "adlm", "rohg"}
# A well-formed language tag (BCP 47: language, extended language, script,
# region, variants, extensions, private use; or private use alone).
_ALNUM = "[a-z0-9]"
LANGUAGE_TAG = re.compile(
    r"(?:(?:[a-z]{2,3}(?:-[a-z]{3}){0,3}|[a-z]{4}|[a-z]{5,8})"
    r"(?:-[a-z]{4})?"
    r"(?:-(?:[a-z]{2}|[0-9]{3}))?"
    rf"(?:-(?:{_ALNUM}{{5,8}}|[0-9]{_ALNUM}{{3}}))*"
    rf"(?:-[0-9a-wy-z](?:-{_ALNUM}{{2,8}})+)*"
    rf"(?:-x(?:-{_ALNUM}{{1,8}})+)?"
    rf"|x(?:-{_ALNUM}{{1,8}})+)\Z", re.ASCII | re.IGNORECASE)
PLACEHOLDER = re.compile(r"\{([^{}]*)\}")


class DescriptionError(Exception):
    pass


def fold(name):
    """The name as Windows compares names in a folder: each character
    upper-cased on its own (no expansions such as the German sharp s)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def name_fault(name):
    """Why Windows cannot create a file of this name, or None."""
    if not isinstance(name, str):
        return "not a string"
    if name == "":
        return "empty"
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        return "not valid Unicode (a lone surrogate)"
    bad = sorted({c for c in name if c in FORBIDDEN or ord(c) < 32})
    if bad:
        shown = ", ".join(repr(c) if ord(c) >= 32 else f"U+{ord(c):04X}" for c in bad)
        return f"holds {shown}, which Windows does not allow in a file name"
    if name[-1] in ". ":
        return "ends in a dot or a space, which Windows drops"
    stem = name.split(".")[0].rstrip(" ")
    if stem.upper() in DEVICES:
        return f"is the device name {stem.upper()}, which Windows cannot create as a file"
    if len(name.encode("utf-16-le")) // 2 > 255:
        return "longer than the 255 characters of a Windows file name"
    bad = sorted({c for c in name if c in BUILD_FORBIDDEN})
    if bad:
        return f"holds {', '.join(map(repr, bad))}, which the build cannot carry in a file name"
    return None


class Row:
    def __init__(self, number, name, resource):
        self.number = number
        self.name = name
        self.resource = resource


class Description:
    pass


def _object_pairs(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise DescriptionError(f"key {key!r} given twice")
        seen[key] = value
    return seen


def _check_keys(obj, known, required, where):
    if not isinstance(obj, dict):
        raise DescriptionError(f"{where}: not a JSON object")
    unknown = sorted(set(obj) - known)
    if unknown:
        raise DescriptionError(f"{where}: unknown key {unknown[0]!r} "
                               f"(known: {', '.join(sorted(known))})")
    for key in required:
        if key not in obj:
            raise DescriptionError(f"{where}: missing key {key!r}")


def _checked_name(value, where):
    fault = name_fault(value)
    if fault:
        raise DescriptionError(f"{where} {json.dumps(value, ensure_ascii=False)}: {fault}")
    return value


def _parse(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as error:
        raise DescriptionError(f"cannot be read ({error.strerror})")
    # A byte-order mark, as some editors write, is no part of the JSON.
    raw = raw.removeprefix(b"\xef\xbb\xbf")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        line_start = raw.rfind(b"\n", 0, error.start) + 1
        column = len(raw[line_start:error.start].decode("utf-8")) + 1
        line = raw.count(b"\n", 0, error.start) + 1
        raise DescriptionError(f"not UTF-8: line {line} column {column} "
                               f"(byte 0x{raw[error.start]:02X}); save it as UTF-8")
    try:
        return json.loads(text, object_pairs_hook=_object_pairs)
    except json.JSONDecodeError as error:
        raise DescriptionError(f"not JSON: {error.msg} at line {error.lineno} column {error.colno}")


def _load(path):
    data = _parse(path)
    _check_keys(data, KEYS, REQUIRED, "the description")
    d = Description()
    d.path = path
    d.title = _checked_name(data["title"], "title")
    d.staging_folder = _checked_name(data.get("staging_folder", "Inst-" + d.title),
                                     "staging_folder")
    files = data["files"]
    if not isinstance(files, list):
        raise DescriptionError("files: not a list")
    if not files:
        raise DescriptionError("files: no rows")
    d.rows = []
    names = {}
    exact = {}
    resources = {}
    for number, entry in enumerate(files, 1):
        where = f"row {number}"
        if isinstance(entry, dict):
            _check_keys(entry, {"name", "resource"}, ["name", "resource"], where)
            name, resource = entry["name"], entry["resource"]
            if not isinstance(resource, str) or not RESOURCE_NAME.match(resource):
                raise DescriptionError(
                    f"{where}: resource {json.dumps(resource, ensure_ascii=False)}: not a resource "
                    "name (a letter or _, then letters, digits or _, at most 64)")
            if resource.upper() in RC_KEYWORDS:
                raise DescriptionError(f"{where}: resource {resource!r}: a word of the resource "
                                       "compiler")
        else:
            name, resource = entry, f"Test{number}"
        _checked_name(name, f"{where}: name")
        if name in exact:
            raise DescriptionError(f"{where}: the same name as row {exact[name]} "
                                   f"({json.dumps(name, ensure_ascii=False)})")
        if fold(name) in names:
            raise DescriptionError(f"{where}: name {json.dumps(name, ensure_ascii=False)}: the same "
                                   f"file as row {names[fold(name)]} in the staging folder "
                                   "(Windows ignores case)")
        if resource.upper() in resources:
            raise DescriptionError(f"{where}: resource {resource!r}: already the resource of row "
                                   f"{resources[resource.upper()]}")
        names[fold(name)] = number
        exact[name] = number
        resources[resource.upper()] = number
        d.rows.append(Row(number, name, resource))

    stage = data["next_stage"]
    _check_keys(stage, {"container", "program"}, ["container", "program"], "next_stage")
    d.container = _checked_name(stage["container"], "next_stage: container")
    d.program = _checked_name(stage["program"], "next_stage: program")
    if d.container not in [row.name for row in d.rows]:
        raise DescriptionError(f"next_stage: container {json.dumps(d.container, ensure_ascii=False)}"
                               ": not the name of a row")
    if not d.container.endswith("_"):
        raise DescriptionError(f"next_stage: container {json.dumps(d.container, ensure_ascii=False)}"
                               ": does not end in _ (a compressed file container)")
    if fold(d.program) in names:
        raise DescriptionError(f"next_stage: program {json.dumps(d.program, ensure_ascii=False)}: "
                               f"the name of row {names[fold(d.program)]}")

    d.execution_level = data.get("execution_level", "requireAdministrator")
    if d.execution_level not in EXECUTION_LEVELS:
        raise DescriptionError(f"execution_level {json.dumps(d.execution_level)}: not one of "
                               f"{', '.join(EXECUTION_LEVELS)}")

    d.version = None
    if "version" in data:
        version = data["version"]
        _check_keys(version, VERSION_KEYS, ["version"], "version")
        for key, value in version.items():
            if not isinstance(value, str) or any(ord(c) < 32 for c in value):
                raise DescriptionError(f"version: {key}: not a string of one line")
        numbers = version["version"].split(".")
        if (len(numbers) != 4 or not all(re.fullmatch(r"[0-9]{1,5}", n, re.ASCII)
                                         for n in numbers)
                or any(int(n) > 65535 for n in numbers)):
            raise DescriptionError(f"version: version {json.dumps(version['version'])}: not four "
                                   "numbers a.b.c.d, each at most 65535")
        d.version = version

    d.icon = None
    if "icon" in data:
        icon = data["icon"]
        if not isinstance(icon, str) or icon == "":
            raise DescriptionError("icon: not a file name")
        icon_path = os.path.join(os.path.dirname(os.path.abspath(path)), icon)
        fault = icon_fault(icon_path)
        if fault:
            raise DescriptionError(f"icon {json.dumps(icon, ensure_ascii=False)}: {fault}")
        d.icon = icon_path

    d.forward_arguments = False
    if "arguments" in data:
        if data["arguments"] != "forward":
            raise DescriptionError(f"arguments {json.dumps(data['arguments'], ensure_ascii=False)}"
                                   ': not "forward" (the one thing the launcher does with its '
                                   "command line)")
        d.forward_arguments = True
    for key in ("wait", "remove_after"):
        if not isinstance(data.get(key, False), bool):
            raise DescriptionError(f"{key} {json.dumps(data[key], ensure_ascii=False)}: not true "
                                   "or false")
    d.wait = data.get("wait", False)
    d.remove_after = data.get("remove_after", False)
    if d.remove_after and not d.wait:
        raise DescriptionError('remove_after: only together with "wait": true (the files are '
                               "removed once the next stage has ended)")
    d.check_payload = data.get("check_payload", False)
    if not isinstance(d.check_payload, bool):
        raise DescriptionError(f"check_payload {json.dumps(d.check_payload, ensure_ascii=False)}: "
                               "not true or false")
    d.languages = _languages(data)
    return d


def built_in(tag):
    """The built-in texts for a language tag (de, en, and their regional
    forms such as de-AT or en-GB), or None."""
    return BUILT_IN.get(tag.split("-")[0].lower())


def right_to_left(tag):
    """Whether a language is written right to left: its script when the tag
    names one, else its language."""
    subtags = tag.lower().split("-")
    scripts = [s for s in subtags[1:] if len(s) == 4 and s.isalpha()]
    if scripts:
        return scripts[0] in RIGHT_TO_LEFT_SCRIPTS
    return subtags[0] in RIGHT_TO_LEFT


def placeholder_fault(key, text):
    """Why the text's placeholders are not those of the built-in text, or None."""
    if PLACEHOLDER.sub("", text).count("{") or PLACEHOLDER.sub("", text).count("}"):
        return "a { or } outside a placeholder"
    used = PLACEHOLDER.findall(text)
    expected = PLACEHOLDERS[key]
    shown = ", ".join("{" + name + "}" for name in expected) or "none"
    for name in used:
        if name not in expected:
            return f"placeholder {{{name}}} is not one of this text's ({shown})"
        if used.count(name) > 1:
            return f"placeholder {{{name}}} given twice"
    for name in expected:
        if name not in used:
            return f"placeholder {{{name}}} is missing (this text has {shown})"
    return None


def _languages(data):
    """The description's languages, each (tag, right to left, texts by key),
    or None without the key."""
    if "reports" in data and "languages" not in data:
        raise DescriptionError('reports: only together with "languages"')
    if "languages" not in data:
        return None
    tags = data["languages"]
    if not isinstance(tags, list):
        raise DescriptionError("languages: not a list of language tags")
    if not tags:
        raise DescriptionError("languages: empty (name at least one language)")
    seen = {}
    for tag in tags:
        shown = json.dumps(tag, ensure_ascii=False)
        if not isinstance(tag, str) or not LANGUAGE_TAG.match(tag):
            raise DescriptionError(f"languages: {shown}: not a language tag (BCP 47, such as de, "
                                   "en, pt-BR or zh-Hans)")
        if tag.lower() in seen:
            raise DescriptionError(f"languages: {shown}: given twice (as "
                                   f"{json.dumps(seen[tag.lower()])})")
        seen[tag.lower()] = tag
    reports = data.get("reports", {})
    if not isinstance(reports, dict):
        raise DescriptionError("reports: not an object of languages")
    for tag, texts in reports.items():
        if tag.lower() not in seen:
            raise DescriptionError(f"reports: {json.dumps(tag, ensure_ascii=False)}: not one of "
                                   f"the languages ({', '.join(tags)})")
        where = f"reports: {tag}"
        if not isinstance(texts, dict):
            raise DescriptionError(f"{where}: not an object of texts")
        for key, text in texts.items():
            if key not in TEXT_KEYS:
                raise DescriptionError(f"{where}: {json.dumps(key, ensure_ascii=False)}: no such "
                                       f"text (known: {', '.join(TEXT_KEYS)})")
            if not isinstance(text, str) or text.strip() == "":
                raise DescriptionError(f"{where}: {key}: not a text")
            try:
                text.encode("utf-8")
            except UnicodeEncodeError:
                raise DescriptionError(f"{where}: {key}: not valid Unicode (a lone surrogate)")
            allowed = "" if key in ONE_LINE else "\n"
            bad = sorted({c for c in text if (ord(c) < 32 or ord(c) == 127) and c not in allowed})
            if bad:
                what = ("not one line" if key in ONE_LINE and "\n" in bad else
                        "holds " + ", ".join(f"U+{ord(c):04X}" for c in bad))
                raise DescriptionError(f"{where}: {key}: {what}")
            fault = placeholder_fault(key, text)
            if fault:
                raise DescriptionError(f"{where}: {key}: {fault}")
    by_tag = {tag.lower(): texts for tag, texts in reports.items()}
    languages = []
    for tag in tags:
        texts = dict(built_in(tag) or {})
        texts.update(by_tag.get(tag.lower(), {}))
        missing = [key for key in TEXT_KEYS if key not in texts]
        if missing:
            raise DescriptionError(f"reports: {tag}: no text {missing[0]!r} (a language without "
                                   f"built-in texts needs all {len(TEXT_KEYS)}: "
                                   f"{', '.join(TEXT_KEYS)})")
        languages.append((tag, right_to_left(tag), texts))
    return languages


def icon_fault(path):
    """Why the file is not an icon file (.ico), or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        return f"cannot be read ({error.strerror})"
    if len(data) < 6 or data[0:4] != b"\0\0\1\0":
        return "not an icon file (no icon header)"
    count = int.from_bytes(data[4:6], "little")
    if count == 0 or len(data) < 6 + 16 * count:
        return "not an icon file (no images)"
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size = int.from_bytes(entry[8:12], "little")
        offset = int.from_bytes(entry[12:16], "little")
        if size == 0 or offset < 6 + 16 * count or offset + size > len(data):
            return f"not an icon file (image {i + 1} lies outside the file)"
    return None


def load(path):
    """The checked description; raises DescriptionError with the message."""
    try:
        return _load(path)
    except DescriptionError as error:
        raise DescriptionError(f"{path}: {error}") from None


def check_payload(d, payload_dir):
    """Every row needs its file in payload_dir (the next stage's container
    may be missing: the build makes it). Returns the warnings."""
    if not os.path.isdir(payload_dir):
        raise DescriptionError(f"{d.path}: the payload folder {payload_dir} is not a folder")
    missing = [row.name for row in d.rows
               if row.name != d.container and not os.path.isfile(os.path.join(payload_dir, row.name))]
    if missing:
        raise DescriptionError(f"{d.path}: {len(missing)} row(s) without a file in {payload_dir}: "
                               + ", ".join(json.dumps(n, ensure_ascii=False) for n in missing))
    known = {row.name for row in d.rows}
    extra = sorted(n for n in os.listdir(payload_dir) if n not in known)
    if extra:
        return [f"{len(extra)} file(s) in {payload_dir} that no row of {d.path} names (not "
                "carried): " + ", ".join(json.dumps(n, ensure_ascii=False) for n in extra)]
    return []


# What is made from it.

def c_string(text):
    """A C++ string literal; every byte outside printable ASCII in octal."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if 32 <= byte < 127 and c not in '"\\?':
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def description_header(d):
    name = os.path.basename(d.path)
    folder = (f"constexpr const char kStagingFolderPrefix[] = \"Inst-\";\n"
              f"static constexpr const auto& kStagingFolderTitle = kApplicationTitle;\n"
              if d.staging_folder == "Inst-" + d.title else
              f"constexpr const char kStagingFolderPrefix[] = \"\";\n"
              f"constexpr const char kStagingFolderTitle[] = {c_string(d.staging_folder)};\n")
    return (f"// Generated from {name} by payload/describe.py: do not edit.\n"
            "// The launcher's title, staging folder (the prefix and then the title, or\n"
            "// the name the description gives), the resource type of every row, the\n"
            "// next stage, the count of rows, whether they are checked and whether the\n"
            "// report speaks the user's language, in this order.\n"
            "#pragma once\n\n#include <cstddef>\n\nnamespace launcher {\n\n"
            f"constexpr const char kApplicationTitle[] = {c_string(d.title)};\n"
            f"{folder}"
            "constexpr const char kPayloadResourceType[] = \"FILE\";\n"
            f"constexpr const char kSetupContainerName[] = {c_string(d.container)};\n"
            f"constexpr const char kSetupProgramName[] = {c_string(d.program)};\n"
            f"constexpr std::size_t kPayloadRowCount = {len(d.rows)};\n"
            "// Whether every row is checked against the payload digest while it is staged.\n"
            f"constexpr bool kCheckPayload = {'true' if d.check_payload else 'false'};\n"
            "// Whether the report speaks the user's language: a failure then carries its\n"
            "// text's key and values (launcher/keyed_failure.h), not the German text.\n"
            f"constexpr bool kReportLanguages = {'true' if d.languages else 'false'};\n\n"
            "}  // namespace launcher\n")


def report_texts_header(d):
    """The report's texts in each language of the description, for
    launcher/report_language.h."""
    name = os.path.basename(d.path)
    lines = [f"// Generated from {name} by payload/describe.py: do not edit.",
             "// The report's texts in each language of the launcher, the first one used",
             "// when none of the user's languages is among them.",
             "#pragma once", "", '#include "launcher/report_language.h"', "",
             "namespace launcher {", "", "namespace report_texts {", "",
             "constexpr const char* kNames[] = {"]
    lines += [f"    {c_string(key)}," for key in TEXT_KEYS]
    lines += ["};", "// Each text's placeholders, in the order the launcher gives their values.",
              "constexpr const char* kPlaceholders[] = {"]
    lines += [f"    {c_string(' '.join(PLACEHOLDERS[key]))}," for key in TEXT_KEYS]
    lines.append("};")
    for number, (tag, _, texts) in enumerate(d.languages):
        lines += ["", f"// {tag}", f"constexpr const char* kTexts{number}[] = {{"]
        lines += [f"    {c_string(texts[key])}," for key in TEXT_KEYS]
        lines.append("};")
    lines += ["", "constexpr ReportLanguage kLanguages[] = {"]
    lines += [f"    {{{c_string(tag)}, {'true' if rtl else 'false'}, kTexts{number}}},"
              for number, (tag, rtl, _) in enumerate(d.languages)]
    lines += ["};", "", "}  // namespace report_texts", "",
              "constexpr ReportTexts kReportTexts = {",
              "    report_texts::kNames, report_texts::kPlaceholders, "
              f"{len(TEXT_KEYS)}, report_texts::kLanguages, {len(d.languages)}}};",
              "", "}  // namespace launcher"]
    return "\n".join(lines) + "\n"


def unattended(d):
    """Whether the description has any of the keys of an unattended run."""
    return d.forward_arguments or d.wait or d.remove_after


def unattended_keys_header(d):
    flag = {True: "true", False: "false"}
    return (f"// Generated from {os.path.basename(d.path)} by payload/describe.py: do not edit.\n"
            "// What a launcher built for unattended runs does with its command line and\n"
            "// its next stage (launcher/unattended.h).\n"
            "#pragma once\n\n"
            '#include "launcher/unattended.h"\n\n'
            "namespace launcher {\n\n"
            "constexpr UnattendedKeys kUnattendedKeys = {\n"
            f"    /*forward_arguments=*/{flag[d.forward_arguments]},\n"
            f"    /*wait=*/{flag[d.wait]},\n"
            f"    /*remove_after=*/{flag[d.remove_after]},\n"
            "};\n\n"
            "}  // namespace launcher\n")


def manifest_rows(d):
    lines = [f"// Generated from {os.path.basename(d.path)} by payload/describe.py: do not edit."]
    lines += [f"    {{{c_string(row.resource)}, {c_string(row.name)}}}," for row in d.rows]
    return "\n".join(lines) + "\n"


def xml_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def assembly_name(text):
    return re.sub(r"[^A-Za-z0-9_.-]", "_", text, flags=re.ASCII)


def application_manifest(d, template):
    company = (d.version or {}).get("company", "Velmora")
    return (template
            .replace("@ASSEMBLY_NAME@", assembly_name(company) + "." + assembly_name(d.title))
            .replace("@ASSEMBLY_VERSION@", (d.version or {}).get("version", "9.0.0.0"))
            .replace("@TITLE@", xml_text(d.title))
            .replace("@EXECUTION_LEVEL@", d.execution_level))


def rc_string(text):
    """A resource-script string: UTF-8 (the script is compiled as such), a
    backslash escaped, a quote doubled."""
    return '"' + text.replace("\\", "\\\\").replace('"', '""') + '"'


def resource_script(d, manifest_path):
    lines = ["// Generated by payload/describe.py: do not edit.",
             "// The application manifest (resource 1 of type 24, RT_MANIFEST).",
             f"1 24 {rc_string(manifest_path)}"]
    if d.icon:
        lines += ["// The program's icon.", f"1 ICON {rc_string(d.icon)}"]
    if d.version:
        v = d.version
        numbers = v["version"].replace(".", ",")
        lines += ["// The version resource that Windows shows in the file's properties.",
                  "#pragma code_page(65001)",
                  "1 VERSIONINFO", f"FILEVERSION {numbers}", f"PRODUCTVERSION {numbers}",
                  "FILEOS 0x40004", "FILETYPE 0x1", "BEGIN",
                  '  BLOCK "StringFileInfo"', "  BEGIN", '    BLOCK "000004B0"', "    BEGIN"]
        fields = [("CompanyName", v.get("company")), ("FileDescription", v.get("description")),
                  ("FileVersion", v["version"]), ("InternalName", d.title),
                  ("LegalCopyright", v.get("copyright")),
                  ("OriginalFilename", d.title + ".exe"), ("ProductName", v.get("product")),
                  ("ProductVersion", v["version"])]
        lines += [f"      VALUE {rc_string(key)}, {rc_string(value)}"
                  for key, value in fields if value is not None]
        lines += ["    END", "  END", '  BLOCK "VarFileInfo"', "  BEGIN",
                  '    VALUE "Translation", 0x0, 1200', "  END", "END"]
    return "\n".join(lines) + "\n"


def cmake_value(text):
    level = 1
    while f"]{'=' * level}]" in text:
        level += 1
    return f"[{'=' * level}[{text}]{'=' * level}]"


def cmake_variables(d):
    lines = ["# Generated by payload/describe.py: do not edit."]
    values = [("TITLE", d.title), ("CONTAINER", d.container), ("PROGRAM", d.program),
              ("ROW_COUNT", str(len(d.rows))), ("ICON", d.icon or ""),
              ("CHECK_PAYLOAD", "ON" if d.check_payload else "OFF")]
    values += [(f"FILE_{row.number}", row.name) for row in d.rows]
    values += [(f"RESOURCE_{row.number}", row.resource.upper()) for row in d.rows]
    lines += [f"set(DESCRIPTION_{key} {cmake_value(value)})" for key, value in values]
    if unattended(d):
        lines.append("set(DESCRIPTION_UNATTENDED ON)")
    if d.languages:
        lines.append("set(DESCRIPTION_LANGUAGES ON)")
    return "\n".join(lines) + "\n"


def write_if_changed(path, content):
    """Leaves a file that already holds content (text, as UTF-8, or bytes)
    alone, so that a build over the folder has nothing to redo."""
    data = content.encode("utf-8") if isinstance(content, str) else content
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(args):
    if len(args) != 3:
        sys.exit(__doc__)
    description, payload_dir, out = args
    try:
        d = load(description)
        warnings = check_payload(d, payload_dir)
    except DescriptionError as error:
        print(error, file=sys.stderr)
        return 1
    for warning in warnings:
        print(warning)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "launcher.manifest.in"), encoding="utf-8") as f:
        template = f.read()
    manifest = os.path.join(out, "launcher.manifest")
    write_if_changed(os.path.join(out, "launcher", "description.h"), description_header(d))
    write_if_changed(os.path.join(out, "launcher", "manifest_rows.inc"), manifest_rows(d))
    write_if_changed(manifest, application_manifest(d, template))
    write_if_changed(os.path.join(out, "manifest.rc"), resource_script(d, manifest))
    write_if_changed(os.path.join(out, "description.cmake"), cmake_variables(d))
    keys = os.path.join(out, "launcher", "unattended_keys.h")
    if unattended(d):
        write_if_changed(keys, unattended_keys_header(d))
    elif os.path.exists(keys):
        os.remove(keys)
    texts = os.path.join(out, "launcher", "report_texts.h")
    if d.languages:
        write_if_changed(texts, report_texts_header(d))
    elif os.path.exists(texts):
        os.remove(texts)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
