#!/usr/bin/env python3
"""Writes a demo payload: one small, real file per row of a launcher
description, of the kind that the row's name suggests. Without arguments it
writes payload/demo/ for payload/launcher.json.

usage: make_demo_payload.py [DESCRIPTION OUT_DIR]

The twelve container rows hold their original, uncompressed files: the build
compresses each into a container (a file that already is one is taken as
it is). The next stage's container is not written: the build makes it from
the demo next-stage program (next_stage/), unless the payload folder has one.
A "Setup.lst" row lists every row under [Files], which the demo next stage
checks. Run it again only to change the demo payload; payload/demo/ is kept
in the repo.
"""
import io
import os
import random
import struct
import sys
import zipfile
import zlib

from describe import DescriptionError, load

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "demo")

FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def zip_archive(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


def report_layout(name, bands):
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             f'<TfrxReport Version="6.0" ReportOptions.Name="{name}">',
             '  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">']
    for band in bands:
        lines.append(f'    <TfrxMasterData Name="{band}" Height="18.9">')
        lines.append(f'      <TfrxMemoView Name="{band}Memo" Text="[{band}]"/>')
        lines.append('    </TfrxMasterData>')
    lines += ['  </TfrxReportPage>', '</TfrxReport>']
    return crlf(lines)


def contacts(edition, rows):
    text = crlf([f"; Velmora contacts, {edition}", "Name;Street;City"] +
                [f"Contact {i};Street {i};City {i}" for i in range(1, rows + 1)])
    return zlib.compress(text, 9)


def windows_program(name, machine, size):
    """A stand-in for a Windows program: an MZ/PE header, code-like bytes
    with repeats, and a string table, deterministic per name."""
    rng = random.Random(name)
    header = bytearray(b"MZ" + b"\x90\x00" * 29 + struct.pack("<I", 0x80))
    header += b"\x00" * (0x80 - len(header))
    header += b"PE\0\0" + struct.pack("<HH", machine, 3) + b"\x00" * 16
    body = bytearray()
    snippets = [bytes(rng.randrange(256) for _ in range(rng.randrange(4, 24))) for _ in range(40)]
    while len(body) < size // 2:
        body += rng.choice(snippets) if rng.random() < 0.7 else bytes([rng.randrange(256)])
    strings = " ".join(f"{name}:Resource{i}" for i in range(size // 64)).encode("ascii")
    return bytes(header + body + b"\x00" * 64 + strings)[:size]


def postal_codes(country, count, digits):
    rng = random.Random(country)
    towns = ["Neustadt", "Altdorf", "Bergheim", "Lindau", "Rosenthal", "Mühlbach", "Zürichsee",
             "Saint-Léger", "Bruxelles", "Graz"]
    lines = [f"{rng.randrange(10 ** (digits - 1), 10 ** digits)};{rng.choice(towns)}"
             for _ in range(count)]
    return ("\r\n".join(sorted(lines)) + "\r\n").encode("utf-8")


def content(name, rows):
    if name in ("Velmora.ex_", "HelpView.ex_", "ScanLink.ex_", "SheetImport.ex_", "Twain32.dl_"):
        return windows_program(name, 0x8664 if name == "Velmora.ex_" else 0x14C, 24000)
    if name == "Velmora.cHel_":
        pages = [f"<h1>Velmora 9 – Hilfe, Seite {i}</h1>\r\n<p>Diese Seite erklärt Schritt {i}.</p>"
                 for i in range(1, 60)]
        return "\ufeff".encode("utf-8") + "\r\n".join(pages).encode("utf-8")
    if name.startswith("post-"):
        country = name[5:7]
        return postal_codes(country, 600, 5 if country == "de" else 4)
    if name == "Firstnames.tx_":
        rng = random.Random(name)
        names = ["Anna", "Jörg", "Lukas", "Marie", "Sophie", "Élise", "Noah", "Ben", "Lea",
                 "Zoë", "Matthias", "Fritz", "Hanna", "Jonas"]
        return ("\r\n".join(f"{rng.choice(names)}{i % 7 or ''}" for i in range(1500)) +
                "\r\n").encode("utf-8")
    if name == "Readme.txt":
        return crlf(["Velmora 9 (demo payload)", "", "Thank you for installing Velmora 9.",
                     "This file stands in for the product's read-me."])
    if name == "Terms.txt":
        return crlf(["Velmora 9 licence terms (demo payload)", "",
                     "1. This demo text stands in for the licence terms."])
    if name == "Letter.dotx":
        return zip_archive([("[Content_Types].xml", '<?xml version="1.0"?><Types/>'),
                            ("word/document.xml", '<?xml version="1.0"?><document/>')])
    if name == "Letter.ott":
        return zip_archive([("mimetype", "application/vnd.oasis.opendocument.text-template"),
                            ("content.xml", '<?xml version="1.0"?><office:document-content/>')])
    if name.endswith(".dbvelm"):
        return contacts(name[2:-7], 3 + len(name) % 5)
    if name.endswith(".fr3"):
        return report_layout(name[:-4], ["Header", "Line"])
    if name == "Setup.lst":
        lines = ["[Setup]", "Product=Velmora 9", "Version=9.0", "",
                 "[Files]"]
        lines += [f"File{i}={file_name}" for i, file_name in enumerate(rows, 1)]
        return "".join(line + "\r\n" for line in lines).encode("utf-8")
    # Any other name: a short text of its own, or program-like bytes.
    if name.endswith("_") or name.lower().endswith((".exe", ".dll")):
        return windows_program(name, 0x14C, 8000)
    return f"{name} (demo payload)\r\n".encode("utf-8") * 20


def main(args):
    if args and len(args) != 2:
        sys.exit(__doc__)
    description, out = args or (os.path.join(HERE, "launcher.json"), DEMO)
    try:
        d = load(description)
    except DescriptionError as error:
        sys.exit(str(error))
    rows = [row.name for row in d.rows]
    os.makedirs(out, exist_ok=True)
    for name in rows:
        if name == d.container:
            continue
        path, data = os.path.join(out, name), content(name, rows)
        # A file that already holds its bytes is left alone: nothing to rebuild.
        if os.path.isfile(path) and open(path, "rb").read() == data:
            continue
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
