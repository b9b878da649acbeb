#!/usr/bin/env python3
"""Writes a full-size payload: one file per row of the launcher's
description, at the sizes of Velmora 9's files as shipped, with content of
the kind that the row names.

  make_full_payload.py [--description DESCRIPTION] OUT_DIR
      The rows of DESCRIPTION (payload/launcher.json by default) other than
      the next stage's container. Velmora 9's rows: the eleven container rows hold
      their original files at their declared output sizes (programs and
      libraries as program-like bytes, word lists, a compressed help file);
      the build compresses each into a container with lzhpack. The plain
      rows hold ZIP archives, zlib streams, XML, CR LF text and the setup
      list at their table sizes. A row that Velmora 9 does not have gets
      program-like bytes (a name ending in "_") or text, of a size of its
      kind.

  make_full_payload.py --extend PROGRAM OUT SIZE
      PROGRAM followed by program-like bytes up to SIZE: a next-stage
      program at its declared size that still runs (loaders ignore bytes
      after the last section of a PE or ELF file). The build makes "Setup.ex_"
      from it when PAYLOAD_SETUP_SIZE is set.

Deterministic: every random source is seeded from the row's name, nothing is
read from the machine, and the output does not depend on hash seeds. The
content is tuned so that lzhpack --best gives containers near the table's
resource sizes (row 1: 24914952 bytes into about 9.6 MB).
"""
import io
import os
import random
import struct
import sys
import zipfile
import zlib

from describe import DescriptionError, load, write_if_changed

HERE = os.path.dirname(os.path.abspath(__file__))

# Velmora 9's files as shipped: (file name, content, table resource bytes,
# declared output bytes or None). Which of them a payload holds, and in which
# order, the description says.
SIZES = [
    ("Velmora.ex_", "program64", 9569827, 24914952),
    ("Velmora.cHel_", "help", 764232, 768099),
    ("Twain32.dl_", "program32", 31191, 63488),
    ("Readme.txt", "text", 6002, None),
    ("Letter.dotx", "dotx", 13578, None),
    ("Letter.ott", "ott", 14882, None),
    ("post-de.tx_", "postal", 203488, 694417),
    ("post-at.tx_", "postal", 19928, 48990),
    ("post-ch.tx_", "postal", 36107, 85835),
    ("post-be.tx_", "postal", 21923, 55068),
    ("Terms.txt", "text", 6111, None),
    ("01Contacts-Home-Basic.dbvelm", "zlib", 2045, None),
    ("02Contacts-Home-Standard.dbvelm", "zlib", 2087, None),
    ("03Contacts-Business-Privacy.dbvelm", "zlib", 2860, None),
    ("AddressList.fr3", "xml", 4265, None),
    ("RecipientList.fr3", "xml", 4195, None),
    ("RecipientsAndContacts.fr3", "xml", 3753, None),
    ("Labels_105x41.fr3", "xml", 4140, None),
    ("LabelsContinuous.fr3", "xml", 3915, None),
    ("Calendar80x140.fr3", "xml", 4744, None),
    ("IndexCardsA4-Basic.fr3", "xml", 5941, None),
    ("IndexCardsA4-Extended.fr3", "xml", 8581, None),
    ("IndexCardsA5-Basic.fr3", "xml", 5964, None),
    ("PhoneList.fr3", "xml", 3745, None),
    ("Envelope_DL.fr3", "xml", 1895, None),
    ("Letter_Standard.fr3", "xml", 9451, None),
    ("BirthdayList.fr3", "xml", 7143, None),
    ("Firstnames.tx_", "firstnames", 114666, 374586),
    ("HelpView.ex_", "program32", 1090973, 2167096),
    ("ScanLink.ex_", "program32", 192798, 335840),
    ("SheetImport.ex_", "program32", 1221198, 2589264),
    ("Setup.ex_", "setup", 301440, 556008),
    ("Setup.lst", "setup_list", 1207, None),
]

# Share of stored, incompressible bytes (compressed images and archives in
# the resource section) that brings each program to its table ratio.
PROGRAM_BLOB_SHARE = {
    "Velmora.ex_": 0.027,
    "Twain32.dl_": 0.081,
    "HelpView.ex_": 0.165,
    "ScanLink.ex_": 0.262,
    "SheetImport.ex_": 0.114,
    "Setup.exe": 0.37,
}
# A row that Velmora 9 does not have.
OTHER_CONTAINER = ("program32", 150000, 300000)
OTHER_FILE = ("text", 6000, None)

SYLLABLES = ["ber", "gen", "dorf", "heim", "bach", "stein", "feld", "burg", "hau", "sen", "wal",
             "lin", "de", "ro", "sa", "mar", "kir", "chen", "hof", "tal", "bruck", "au", "ne",
             "tz", "ler", "ach", "furt", "wald", "rod", "ling", "ham", "stadt", "ingen", "ow",
             "lau", "mel", "sch", "wei", "ner", "ster", "bo", "li", "ka", "ven", "mont", "ville"]
WORDS = ("the a to of and in is for on with as by this that you your can be will are from "
         "or not all at if may it any its an use setup program file files folder data "
         "install installation version licence license terms agreement user users rights "
         "software product company service support contact address letter template report "
         "list print page window menu option options settings default new open save close "
         "help read write copy update system computer windows network server database record "
         "records field fields name names date time number value values text document "
         "documents label labels card cards calendar phone envelope recipient recipients "
         "please note following before after when where which must should shall only each "
         "other such without within under these those any more most also than then there "
         "information personal business home standard basic extended privacy protection "
         "liability warranty damages limited granted provided distribution modification "
         "Velmora contacts birthday import export scan sheet view").split()
API_NAMES = ("GetProcAddress LoadLibraryA GetModuleHandleA CreateFileA ReadFile WriteFile "
             "CloseHandle GetLastError SetLastError HeapAlloc HeapFree GetProcessHeap "
             "VirtualAlloc VirtualFree GetTickCount QueryPerformanceCounter Sleep ExitProcess "
             "GetCommandLineA GetStartupInfoA GetModuleFileNameA FindResourceA LoadResource "
             "SizeofResource LockResource MessageBoxA SetWindowTextA CreateWindowExA "
             "DefWindowProcA RegisterClassA ShowWindow UpdateWindow GetMessageA DispatchMessageA "
             "TranslateMessage PostQuitMessage SendMessageA GetDC ReleaseDC BitBlt SelectObject "
             "DeleteObject CreateFontA RegOpenKeyExA RegQueryValueExA RegCloseKey "
             "ShellExecuteA SHGetFolderPathA CoInitialize CoCreateInstance").split()


# ---------------------------------------------------------------- programs

def little(value, size):
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def code_tokens(wide):
    """Instruction patterns with their operand kinds and weights."""
    rex = b"\x48" if wide else b""
    return [
        (b"\x55", None, 3), (b"\x48\x89\xe5" if wide else b"\x8b\xec", None, 3),
        (rex + b"\x83\xec", "i8", 3), (b"\x89\x45", "d8", 8), (b"\x8b\x45", "d8", 10),
        (b"\x8b\x4d", "d8", 6), (b"\x8b\x55", "d8", 5), (rex + b"\x89\x4d", "d8", 4),
        (b"\xe8", "rel32", 9), (b"\xff\x15", "abs32", 4), (b"\xc3", None, 2),
        (b"\x5d", None, 3), (b"\x85\xc0", None, 6), (b"\x74", "rel8", 6), (b"\x75", "rel8", 5),
        (b"\xeb", "rel8", 3), (b"\x0f\x84", "rel32s", 2), (b"\xe9", "rel32s", 1),
        (b"\x6a", "i8", 5), (b"\x68", "abs32", 3), (b"\x8d\x4d", "d8", 4),
        (b"\x8d\x45", "d8", 3), (b"\x33\xc0", None, 3), (b"\xc7\x45", "d8i32", 3),
        (b"\x8b\x0d", "abs32", 2), (b"\xa1", "abs32", 2), (rex + b"\x83\xc4", "i8", 3),
        (b"\x50", None, 4), (b"\x51", None, 2), (b"\x56", None, 2), (b"\x57", None, 2),
        (b"\x5e", None, 2), (b"\x5f", None, 2), (b"\x8b\xf0", None, 2), (b"\x8b\xc8", None, 2),
        (b"\x3b\xc1", None, 1), (b"\x83\xf8", "i8", 3), (b"\x0f\xb6\x45", "d8", 1),
        (b"\x8b\x40", "i8", 3), (b"\x8b\x48", "i8", 2), (b"\x89\x41", "i8", 2),
        (b"\xff\x50", "i8", 2), (b"\xb8", "i32", 2), (b"\x40", None, 1), (b"\x48", None, 1),
        (b"\xf7\xd8", None, 1), (b"\x1b\xc0", None, 1), (b"\xc1\xe0", "i8", 1),
    ]


def program_bytes(seed, size, wide, blob_share, idiom_share=0.85):
    """Program-like bytes: headers, code of many functions, read-only data
    (strings, import names, pointer tables), data, resources (UTF-16 texts
    and stored images) and relocations, in proportions like a program's."""
    rng = random.Random(seed)
    base = 0x140000000 if wide else 0x400000
    header = bytearray(b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00")
    header += b"\xb8" + b"\x00" * 7 + b"\x40" + b"\x00" * 35 + struct.pack("<I", 0x80)
    header += b"\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x01\x4c\xcd\x21"
    header += b"This program cannot be run in DOS mode.\r\r\n$" + b"\x00" * 7
    header += b"PE\0\0" + struct.pack("<HH", 0x8664 if wide else 0x14C, 5)
    header += b"\x00" * (0x400 - len(header))

    blob = int(size * blob_share)
    rest = size - len(header) - blob
    parts = [bytes(header), code(rng, int(rest * 0.55), wide, base, idiom_share),
             read_only_data(rng, int(rest * 0.20), wide, base),
             data_section(rng, int(rest * 0.08), wide, base),
             resources(rng, int(rest * 0.10), blob)]
    used = sum(len(p) for p in parts)
    parts.append(relocations(rng, max(0, size - used)))
    return b"".join(parts)[:size].ljust(size, b"\x00")


def code(rng, size, wide, base, idiom_share):
    """Functions: a prologue, a body of single instructions and of idioms
    (short instruction sequences that recur, with their operands, across
    the program, the most common ones most often), an epilogue, and int3
    padding to 16 bytes."""
    tokens = code_tokens(wide)
    weights = [t[2] for t in tokens]
    frame = [bytes([v]) for v in range(0x80, 0x100, 4)] + [bytes([v]) for v in range(8, 0x40, 4)]
    small = [bytes([v]) for v in (0, 1, 2, 4, 8, 0x0c, 0x10, 0x14, 0x18, 0x20, 0x28, 0x30, 0xff)]
    globals_ = [little(base + 0x1000 + rng.randrange(0x40000) * 4, 4) for _ in range(1500)]

    def instruction():
        pattern, kind, _ = rng.choices(tokens, weights)[0]
        if kind is None:
            return pattern
        if kind == "d8":
            return pattern + rng.choice(frame)
        if kind == "i8":
            return pattern + rng.choice(small)
        if kind == "rel8":
            return pattern + bytes([rng.randrange(2, 0x40)])
        if kind == "rel32":
            return pattern + little(rng.randrange(-0x200000, 0x200000), 4)
        if kind == "rel32s":
            return pattern + little(rng.randrange(0x10, 0x400), 4)
        if kind == "abs32":
            return pattern + rng.choice(globals_)
        if kind == "i32":
            return pattern + little(rng.choice((0, 1, 0x100, 0x8000, 0xffffffff, rng.randrange(0x10000))), 4)
        return pattern + rng.choice(frame) + little(rng.choice((0, 1, -1, 0x10)), 4)  # d8i32

    idioms = [b"".join(instruction() for _ in range(rng.randrange(3, 9))) for _ in range(600)]
    idiom_weights = [1.0 / (i + 4) for i in range(len(idioms))]
    singles = [instruction() for _ in range(20000)]
    prologue = b"\x55\x48\x89\xe5" if wide else b"\x55\x8b\xec"
    out = []
    length = 0
    while length < size:
        count = rng.randrange(6, 80)
        from_idioms = sum(1 for _ in range(count) if rng.random() < idiom_share)
        body = rng.choices(idioms, idiom_weights, k=from_idioms) + rng.choices(singles, k=count - from_idioms)
        rng.shuffle(body)
        function = prologue + b"".join(body) + b"\x5d\xc3"
        function += b"\xcc" * (-len(function) % 16)
        out.append(function)
        length += len(function)
    return section(b"".join(out), size)


def read_only_data(rng, size, wide, base):
    out = []
    length = 0
    while length < size:
        choice = rng.random()
        if choice < 0.35:  # messages and format strings
            words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(2, 12)))
            piece = (words[0].upper() + words[1:] + rng.choice(("", ": %s", " (%d)", ".\n"))).encode() + b"\x00"
        elif choice < 0.55:  # import names with their hints
            api = rng.randrange(len(API_NAMES))
            piece = little(api * 7, 2) + API_NAMES[api].encode() + b"\x00"
        elif choice < 0.85:  # tables of pointers (virtual tables, jump tables)
            address = base + 0x1000 + rng.randrange(0x30000) * 16
            entries = []
            for _ in range(rng.randrange(2, 24)):
                address += rng.choice((0x10, 0x20, 0x30, 0x40, 0x60, 0x90, 0x100))
                entries.append(little(address, 8 if wide else 4))
            piece = b"".join(entries)
        else:  # constants
            piece = b"".join(struct.pack("<d", rng.choice((0.5, 1.0, 2.0, 10.0, 100.0, 1e-6, 3.14159)))
                             for _ in range(rng.randrange(1, 6)))
        piece += b"\x00" * (-len(piece) % 4)
        out.append(piece)
        length += len(piece)
    return section(b"".join(out), size)


def data_section(rng, size, wide, base):
    out = bytearray(size)
    for _ in range(size // 48):
        at = rng.randrange(0, max(1, size - 8)) & ~3
        out[at:at + 4] = little(rng.choice((1, 0xffffffff, base + rng.randrange(0x100000))), 4)
    return bytes(out)


def resources(rng, size, blob):
    out = []
    length = 0
    while length < size:
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(1, 10)))
        piece = struct.pack("<H", len(words)) + words.encode("utf-16-le")
        out.append(piece)
        length += len(piece)
    # Stored images and archives: as good as incompressible.
    return section(b"".join(out), size) + rng.randbytes(blob)


def relocations(rng, size):
    """Base relocation blocks: a page, its size, then the page's fix-ups in
    rising order a few instructions apart."""
    out = []
    length = 0
    page = 0x1000
    while length < size:
        offsets = []
        offset = rng.randrange(0, 0x40)
        while offset < 0x1000:
            offsets.append(offset)
            offset += rng.choice((4, 5, 6, 8, 8, 12, 16, 24, 40))
        block = b"".join(little(0x3000 | o, 2) for o in offsets)
        out.append(struct.pack("<II", page, 8 + len(block)) + block)
        length += 8 + len(block)
        page += 0x1000
    return b"".join(out)[:size]


def section(data, size):
    """data cut or padded with zeros to size."""
    return data[:size].ljust(size, b"\x00")


# ---------------------------------------------------------------- texts

def prose(rng, words_count):
    sentences = []
    remaining = words_count
    while remaining > 0:
        n = min(remaining, rng.randrange(5, 18))
        words = [rng.choice(WORDS) for _ in range(n)]
        sentence = " ".join(words)
        sentences.append(sentence[0].upper() + sentence[1:] + rng.choice((".", ".", ".", ",", ":")))
        remaining -= n
    return " ".join(sentences)


def wrap(text, width=76):
    lines, line = [], ""
    for word in text.split(" "):
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    if line:
        lines.append(line)
    return lines


def fit_lines(lines, size, tail=()):
    """CR LF lines, as many as fit, then the tail lines, padded with blanks
    before the last line break to exactly size bytes."""
    tail_bytes = "".join(line + "\r\n" for line in tail).encode("utf-8")
    out = bytearray()
    for line in lines:
        encoded = (line + "\r\n").encode("utf-8")
        if len(out) + len(encoded) + len(tail_bytes) > size:
            break
        out += encoded
    out += tail_bytes
    missing = size - len(out)
    if missing < 0:
        raise ValueError("tail does not fit")
    return bytes(out[:-2] + b" " * missing + b"\r\n") if len(out) >= 2 else b" " * size


def plain_text(name, size):
    rng = random.Random(name)
    title = "Velmora 9 - Read me" if name == "Readme.txt" else "Velmora 9 - Licence terms"
    lines = [title, "=" * len(title), ""]
    section_number = 1
    while lines_size(lines) < size:
        lines += [f"{section_number}. {prose(rng, 4).rstrip('.,:')}", ""]
        for _ in range(rng.randrange(1, 4)):
            lines += wrap(prose(rng, rng.randrange(30, 90))) + [""]
        section_number += 1
    return fit_lines(lines, size)


def lines_size(lines):
    return sum(len(line) + 2 for line in lines)


def place_names(rng, count):
    names = set()
    while len(names) < count:
        name = "".join(rng.choice(SYLLABLES) for _ in range(rng.randrange(2, 4)))
        names.add(name[0].upper() + name[1:])
    return sorted(names)


def postal_list(name, size):
    """Postal codes with place, district, region and the place's position,
    sorted by code."""
    country = name[5:7]
    rng = random.Random(name)
    digits = 5 if country == "de" else 4
    regions = {"de": ["Bayern", "Baden-Württemberg", "Hessen", "Niedersachsen", "Sachsen",
                      "Nordrhein-Westfalen", "Thüringen", "Brandenburg", "Rheinland-Pfalz"],
               "at": ["Wien", "Tirol", "Steiermark", "Kärnten", "Salzburg", "Vorarlberg"],
               "ch": ["Zürich", "Bern", "Luzern", "Graubünden", "Wallis", "Aargau", "Vaud"],
               "be": ["Bruxelles", "Antwerpen", "Liège", "Namur", "Hainaut", "Limburg"]}[country]
    places = place_names(rng, 4000 if country == "de" else 900)
    code = 10 ** (digits - 1)
    decimals = 5 if country == "de" else 7
    lines = ["PLZ;Ort;Kreis;Land;Breite;Länge" + (";Gemeinde;Höhe" if country != "de" else "")]
    length = 0
    while length < size:
        place = rng.choice(places)
        district = rng.choice(places)
        region = regions[min(len(regions) - 1, (code * len(regions)) // 10 ** digits)]
        latitude, longitude = rng.uniform(46, 55), rng.uniform(3, 17)
        for _ in range(rng.randrange(1, 4)):
            code += rng.randrange(1, 4)
            latitude += rng.uniform(-0.01, 0.01)
            longitude += rng.uniform(-0.01, 0.01)
            line = (f"{code:0{digits}d};{place};{district};{region};"
                    f"{latitude:.{decimals}f};{longitude:.{decimals}f}")
            if country != "de":  # municipality number and altitude
                line += f";{rng.randrange(10000, 99999)};{rng.randrange(100, 2500)}"
            lines.append(line)
            length += len(lines[-1]) + 2
    return fit_lines(lines, size)


def first_names(name, size):
    rng = random.Random(name)
    origins = ["deutsch", "englisch", "französisch", "italienisch", "skandinavisch",
               "slawisch", "hebräisch", "griechisch", "lateinisch", "spanisch"]
    names = place_names(rng, 16000)
    lines = ["; Vornamen: Name;Geschlecht;Herkunft;Häufigkeit;Namenstag;belegt seit"]
    for first in names:
        lines.append(f"{first};{rng.choice('mwu')};{rng.choice(origins)};{rng.randrange(1, 250000)};"
                     f"{rng.randrange(1, 29):02d}.{rng.randrange(1, 13):02d}.;{rng.randrange(1850, 2020)}")
    return fit_lines(lines, size)


def help_file(name, size):
    """A compiled help file: a topic index, then compressed pages."""
    rng = random.Random(name)
    index = bytearray(b"ITSF\x03\x00\x00\x00")
    pages = bytearray()
    topic = 0
    while len(index) + len(pages) < size:
        topic += 1
        title = prose(rng, 4).rstrip(".,:")
        page = (f"<html><head><title>{title}</title></head><body><h1>{title}</h1><p>"
                f"{prose(rng, rng.randrange(260, 1300))}</p></body></html>").encode("utf-8")
        packed = zlib.compress(page, 9)
        index += f"/html/topic{topic:04d}.htm\x00".encode() + struct.pack("<II", len(pages), len(packed))
        pages += packed
    return (bytes(index) + bytes(pages))[:size].ljust(size, b"\x00")


# ---------------------------------------------------------------- documents

FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def zip_exact(members, size):
    """A ZIP archive of the members (deflated, or stored when a member says
    so), its comment filling it up to exactly size bytes."""
    def build(comment):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as archive:
            for member_name, data, stored in members:
                info = zipfile.ZipInfo(member_name, FIXED_TIME)
                info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
                info.create_system = 0
                archive.writestr(info, data, compresslevel=9)
            archive.comment = comment
        return out.getvalue()
    bare = build(b"")
    if len(bare) > size or size - len(bare) > 0xFFFF:
        raise ValueError(f"members make {len(bare)} bytes, not near {size}")
    return build(filler(random.Random(size), size - len(bare)))


def filler(rng, size):
    """size bytes of words."""
    words = []
    length = 0
    while length <= size:
        words.append(rng.choice(WORDS))
        length += len(words[-1]) + 1
    return " ".join(words).encode()[:size]


def document_xml(rng, paragraphs, open_tag, close_tag, para):
    body = "".join(para.format(text=prose(rng, rng.randrange(20, 80))) for _ in range(paragraphs))
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n{open_tag}{body}{close_tag}'


def fill_members(name, size, make):
    """The archive of make's members with as many paragraphs as fit in size."""
    paragraphs = 1
    while zip_exact_or_none(make(random.Random(name), paragraphs + 1), size) is not None:
        paragraphs += 1
    return zip_exact(make(random.Random(name), paragraphs), size)


def zip_exact_or_none(members, size):
    try:
        return zip_exact(members, size)
    except ValueError:
        return None


def word_template(name, size):
    def make(rng, paragraphs):
        document = document_xml(
            rng, paragraphs,
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>',
            "</w:body></w:document>", "<w:p><w:r><w:t>{text}</w:t></w:r></w:p>")
        return [("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://'
                 'schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" '
                 'ContentType="application/xml"/></Types>', False),
                ("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships/>', False),
                ("word/document.xml", document, False),
                ("word/styles.xml", '<?xml version="1.0"?><w:styles/>', False)]
    return fill_members(name, size, make)


def office_template(name, size):
    def make(rng, paragraphs):
        content = document_xml(
            rng, paragraphs,
            '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>',
            "</office:text></office:body></office:document-content>", "<text:p>{text}</text:p>")
        return [("mimetype", "application/vnd.oasis.opendocument.text-template", True),
                ("content.xml", content, False),
                ("styles.xml", '<?xml version="1.0"?><office:document-styles/>', False),
                ("META-INF/manifest.xml", '<?xml version="1.0"?><manifest:manifest/>', False)]
    return fill_members(name, size, make)


def zlib_exact(text, size):
    """A zlib stream of exactly size bytes: the longest prefix of text that
    fits deflated, then a final stored block of line breaks that makes up
    the size."""
    def deflated(length):
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        return packer.compress(text[:length]) + packer.flush(zlib.Z_FULL_FLUSH)
    room = size - 2 - 5 - 4  # header, stored block header, checksum
    low, high = 0, len(text)
    while low < high:
        middle = (low + high + 1) // 2
        if len(deflated(middle)) <= room:
            low = middle
        else:
            high = middle - 1
    raw = deflated(low)
    stored = room - len(raw)
    tail = (b"\r\n" * stored)[:stored]
    block = b"\x01" + struct.pack("<HH", stored, stored ^ 0xFFFF) + tail
    return b"\x78\xda" + raw + block + struct.pack(">I", zlib.adler32(text[:low] + tail))


def contacts(name, size):
    rng = random.Random(name)
    places = place_names(rng, 60)
    lines = [f"; Velmora contacts, {name[2:-7]}", "Name;Street;Postal code;City;Phone;Birthday"]
    for _ in range(size // 8):
        lines.append(f"{rng.choice(places)} {rng.choice(places)};{rng.choice(places)}str. {rng.randrange(1, 120)};"
                     f"{rng.randrange(10000, 99999)};{rng.choice(places)};0{rng.randrange(10**9)};"
                     f"{rng.randrange(1, 29):02d}.{rng.randrange(1, 13):02d}.{rng.randrange(1940, 2005)}")
    return zlib_exact("\r\n".join(lines).encode("utf-8"), size)


def report_layout(name, size):
    rng = random.Random(name)
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             f'<TfrxReport Version="6.0" ReportOptions.Name="{name[:-4]}">',
             '  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" Orientation="poPortrait">']
    band = 0
    while lines_size(lines) < size:
        band += 1
        field = rng.choice(("Name", "Street", "City", "PostalCode", "Phone", "Birthday", "Email"))
        # One band as one piece, so that fitting the size never cuts it.
        lines.append("\r\n".join((
            f'    <TfrxMasterData Name="Band{band}" Height="{rng.randrange(10, 40)}.9" '
            f'Top="{rng.randrange(0, 900)}" Width="718.1">',
            f'      <TfrxMemoView Name="Memo{band}" Left="{rng.randrange(0, 600)}" '
            f'Width="{rng.randrange(40, 300)}" Height="18.9" Font.Name="Arial" '
            f'Font.Height="-{rng.choice((11, 13, 16))}" Text="[Contacts.&#34;{field}&#34;]"/>',
            '    </TfrxMasterData>')))
    return fit_lines(lines, size, tail=("  </TfrxReportPage>", "</TfrxReport>"))


def setup_list(name, size, d):
    files = [row.name for row in d.rows]
    lines = ["[Setup]", "Product=Velmora 9", "Version=9.0", f"Title={d.title}", "",
             "[Files]"] + [f"File{i}={file_name}" for i, file_name in enumerate(files, 1)]
    lines += ["", "[Options]", "Language=German", "Shortcut=1", "Readme=Readme.txt"]
    return fit_lines(lines, size)


def content(name, kind, size, d):
    if kind == "program64":
        return program_bytes(name, size, True, PROGRAM_BLOB_SHARE[name])
    if kind == "program32":
        return program_bytes(name, size, False, PROGRAM_BLOB_SHARE.get(name, 0.1))
    if kind == "setup_list":
        return setup_list(name, size, d)
    return {"help": help_file, "text": plain_text, "dotx": word_template, "ott": office_template,
            "postal": postal_list, "firstnames": first_names, "zlib": contacts,
            "xml": report_layout}[kind](name, size)


def main(args):
    if len(args) == 4 and args[0] == "--extend":
        program, out, size = args[1], args[2], int(args[3])
        with open(program, "rb") as f:
            data = f.read()
        if len(data) > size:
            sys.exit(f"{program}: {len(data)} bytes, more than {size}")
        overlay = program_bytes("Setup.exe", size - len(data), False, PROGRAM_BLOB_SHARE["Setup.exe"])
        with open(out, "wb") as f:
            f.write(data + overlay)
        return
    description = os.path.join(HERE, "launcher.json")
    if args[:1] == ["--description"] and len(args) == 3:
        description, args = args[1], args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    try:
        d = load(description)
    except DescriptionError as error:
        sys.exit(str(error))
    out_dir = args[0]
    os.makedirs(out_dir, exist_ok=True)
    sizes = {name: (kind, table_size, declared) for name, kind, table_size, declared in SIZES}
    for row in d.rows:
        name = row.name
        if name == d.container:
            continue
        kind, table_size, declared = sizes.get(
            name, OTHER_CONTAINER if name.endswith("_") else OTHER_FILE)
        data = content(name, kind, declared or table_size, d)
        assert len(data) == (declared or table_size), (name, len(data))
        write_if_changed(os.path.join(out_dir, name), data)


if __name__ == "__main__":
    main(sys.argv[1:])
