#!/usr/bin/env python3
"""Lists a built launcher's payload from its own file and checks it, without
running it.

usage: check_product.py [--x64] [--description DESCRIPTION] PRODUCT [RESOURCE_SCRIPT]

It prints every payload row (its resource, size and CRC-32, and its file
name where the launcher's payload digest or its description gives it) and
the next stage. When the launcher carries a payload digest (built with
"check_payload": true), every row must have the digest's size and CRC-32,
and the digest must be whole: a row that does not is DAMAGED, as the
launcher itself would report it.

A Windows launcher (PE) is read with an independent PE reader (pefile) and
checked as a product: an i386 PE32 GUI program (--x64: AMD64, PE32+) that
imports only system DLLs and carries no debug sections or symbols, its
resources under the neutral language. A native launcher of this project
(Linux) is read through its linked resource table; only its payload is
listed and checked.

--description DESCRIPTION  also checks the launcher against its description:
    one resource of type FILE per row under the row's resource name, the
    payload digest exactly when the description asks for one (naming the
    description's rows and next stage), and for a PE the application
    manifest (resource 1 of type 24: execution level, title) and a version
    resource and an icon exactly when the description has them.
RESOURCE_SCRIPT  the build's resource script over the staged payload
    (build/<preset>/payload/launcher.rc): every row must be byte-equal to
    the file it names. With it the description is payload/launcher.json
    unless --description names another.

Exit code: 0 when every check passed, 1 when one failed (a damaged row
among them), 2 when the command line, a file or the description cannot be
used (one line on standard error says why).
"""
import argparse
import os
import re
import signal
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "payload"))
import payload_digest  # noqa: E402
from describe import DescriptionError, load  # noqa: E402
from wine_checks import Checks  # noqa: E402

PROGRAM = "check_product.py"
DEFAULT_DESCRIPTION = os.path.join(HERE, "..", "..", "payload", "launcher.json")
CONTAINER_MAGIC = b"!HZL"

# What a static MinGW build of the launcher imports: the system's kernel32,
# user32 and advapi32, and msvcrt.dll for the C run time under the static
# C++ run time (taken from a build). All four are DLLs that Windows maps from
# its own folder whatever lies beside the program (known DLLs), so they are
# loaded before the program can restrict the DLL search; anything else (shell32
# among them, whose own imports would be searched for beside the program) is
# loaded at run time once the search is restricted. Anything not on this
# list would have to ship beside the product.
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll"}
# Looked up at run time: the restriction of the DLL search, and the shell's
# call in shell32 (wide-character names for the DLL).
LOOKED_UP = [b"SetDefaultDllDirectories\0", b"ShellExecuteW\0",
             "shell32.dll\0".encode("utf-16-le")]

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Windows Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}


class Refused(Exception):
    """A command line, file or description that cannot be used (exit 2)."""


class Resource:
    """One resource of a launcher file: type and name (strings, or numbers
    for the PE's standard types and numbered names), language (PE only),
    where its bytes lie in the file, and where the little-endian field of
    size_width bytes that gives its size lies. damage says why its bytes
    cannot be taken (they lie outside the resource directory or the file),
    else None; fields are the (what, file offset, width) of every field of
    the directory that its lookup reads, in the order it reads them."""

    def __init__(self, kind, name, language, offset, size, size_offset, size_width):
        self.kind, self.name, self.language = kind, name, language
        self.offset, self.size = offset, size
        self.size_offset, self.size_width = size_offset, size_width
        self.damage = None
        self.fields = []

    def key(self):
        return f"{self.kind}/{self.name}" + (f" (language {self.language})"
                                             if self.language is not None else "")


HIGH = 0x80000000


class DirectoryFault(Exception):
    """A table, entry or name of the resource directory that lies outside it."""


def pe_resources(pe, data):
    """Walks the whole resource directory the way the launcher reads it
    (platform/resource_directory.h): every table, entry, name and data entry
    must lie within the directory (its data directory entry), and so must
    every resource's bytes; the file must hold them. Returns (resources,
    faults): a Resource for each leaf (with .damage when its bytes cannot be
    taken), and a line naming each table, entry or name that lies outside."""
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    base, size = directory.VirtualAddress, directory.Size
    resources, faults = [], []
    if size == 0:
        return resources, faults
    start = None
    for section in pe.sections:
        if section.VirtualAddress <= base < section.VirtualAddress + section.SizeOfRawData:
            start = section.PointerToRawData + base - section.VirtualAddress
    if start is None:
        return resources, [f"the resource directory at RVA {base:#x} lies in no section's data"]

    def field(at, width, what):
        if at + width > size:
            raise DirectoryFault(f"{what} at directory offset {at:#x} lies outside the "
                                 f"{size}-byte resource directory")
        if start + at + width > len(data):
            raise DirectoryFault(f"{what} at file offset {start + at:#x} lies beyond the "
                                 f"file's end ({len(data)} bytes)")
        return int.from_bytes(data[start + at:start + at + width], "little")

    def entries(table, what):
        """(key, target, fields) of each entry of the table at offset table
        that can be read (a line in faults for each that cannot); fields
        are those that the launcher reads to take that entry. The first
        entries, as many as the table counts named ones, are found by their
        names, the others by their numbers."""
        named = field(table + 12, 2, f"{what}'s count of named entries")
        numbered = field(table + 14, 2, f"{what}'s count of numbered entries")
        found = []
        for i in range(named + numbered):
            at = table + 16 + 8 * i
            entry = f"entry {i + 1} of {what}"
            try:
                name = field(at, 4, entry)
                target = field(at + 4, 4, entry)
                if i < named:
                    if not name & HIGH:
                        raise DirectoryFault(f"{entry} is counted as named, but has a number")
                    text_at = name & ~HIGH
                    length = field(text_at, 2, f"the name of {entry}")
                    field(text_at + 2, 2 * length, f"the name of {entry}")
                    key = data[start + text_at + 2:start + text_at + 2 + 2 * length].decode(
                        "utf-16-le", "replace")
                    fields = [(f"{what}'s count of named entries", start + table + 12, 2, "count"),
                              (f"the name's offset in {entry}", start + at, 4, "offset"),
                              (f"the length of the name of {entry}", start + text_at, 2, "count")]
                else:
                    if name & HIGH:
                        raise DirectoryFault(f"{entry} is counted as numbered, but has a name")
                    key = name & 0xFFFF
                    fields = [(f"{what}'s count of numbered entries", start + table + 14, 2,
                               "count")]
            except DirectoryFault as fault:
                faults.append(str(fault))
                continue
            fields.append((f"the target of {entry}", start + at + 4, 4, "offset"))
            found.append((key, target, fields))
        return found

    def subtable(target, what):
        if not target & HIGH:
            raise DirectoryFault(f"{what}: its entry gives a data entry, not a table")
        return target & ~HIGH

    try:
        kinds = entries(0, "the table of types")
    except DirectoryFault as fault:
        return resources, [str(fault)]
    for kind, kind_target, kind_fields in kinds:
        try:
            names = entries(subtable(kind_target, f"type {kind}"), f"the table of type {kind}")
        except DirectoryFault as fault:
            faults.append(f"type {kind}: {fault}")
            continue
        if not names:
            faults.append(f"type {kind}: its table of names has no entry")
        for name, name_target, name_fields in names:
            path = f"{kind}/{name}"
            try:
                languages = entries(subtable(name_target, path), f"the languages of {path}")
            except DirectoryFault as fault:
                faults.append(f"{path}: {fault}")
                continue
            if not languages:
                faults.append(f"{path}: its table of languages has no entry")
            for language, target, language_fields in languages:
                resource = Resource(kind, name, language, None, 0, start + target + 4, 4)
                resource.fields = kind_fields + name_fields + language_fields + [
                    (f"the RVA in the data entry of {resource.key()}", start + target, 4,
                     "offset"),
                    (f"the size in the data entry of {resource.key()}", start + target + 4, 4,
                     "size")]
                try:
                    if target & HIGH:
                        raise DirectoryFault("its entry gives a table, not a data entry")
                    rva = field(target, 4, "its data entry")
                    resource.size = field(target + 4, 4, "its data entry")
                except DirectoryFault as fault:
                    resource.damage = str(fault)
                else:
                    where = f"its data entry (file offset {start + target:#x}) gives " \
                            f"{resource.size} bytes at RVA {rva:#x}"
                    if rva < base or rva - base + resource.size > size:
                        resource.damage = (f"{where}, outside the resource directory (RVA "
                                           f"{base:#x} to {base + size:#x})")
                    elif start + rva - base + resource.size > len(data):
                        resource.damage = (f"{where}, beyond the file's end ({len(data)} "
                                           "bytes)")
                    else:
                        resource.offset = start + rva - base
                if resource.damage:
                    faults.append(f"{resource.key()}: {resource.damage}")
                resources.append(resource)
    return resources, faults


def resource_leaves(launcher):
    """{(type, name): [(language id, bytes)]} of the resource directory's
    leaves whose bytes can be taken."""
    leaves = {}
    for resource in launcher.resources:
        if resource.damage is None:
            leaves.setdefault((resource.kind, resource.name), []).append(
                (resource.language, launcher.bytes_of(resource)))
    return leaves


def elf_table(data):
    """(file offset, size) of a native launcher's resource table
    (platform/resource_table.h: from launcher_resources to
    launcher_resources_end), found through the symbol table."""
    if data[4:6] != b"\x02\x01":
        raise Refused("an ELF file, but not a 64-bit little-endian one")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQII", data, shoff + i * shentsize) for i in range(shnum)]

    def offset(address):
        for _, kind, _, start, at, size, _, _ in sections:
            if kind != 8 and start and start <= address < start + size:  # 8: no bytes in the file
                return at + address - start
        raise Refused(f"an ELF file whose resource table lies outside it ({address:#x})")

    symbols = {}
    for _, kind, _, _, at, size, link, _ in sections:
        if kind != 2:  # the symbol table
            continue
        strings = sections[link][4]
        for i in range(size // 24):
            name, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", data, at + 24 * i)
            text = data[strings + name:data.index(b"\0", strings + name)]
            symbols[text] = value
    start, end = symbols.get(b"launcher_resources"), symbols.get(b"launcher_resources_end")
    if not start or not end or end < start:
        raise Refused("an ELF file without a launcher's resource table (not a launcher of this "
                      "project, or stripped)")
    table = offset(start)
    if table + end - start > len(data):
        raise Refused(f"an ELF file cut short in its resource table ({len(data)} bytes, the "
                      f"table ends at {table + end - start})")
    return table, end - start


def elf_resources(data):
    """The resources of a native launcher and the faults of its table."""
    return table_resources(data, *elf_table(data))


def table_resources(data, table, size):
    """The rows of the resource table of size bytes at offset table of data;
    a row that points outside the table is a Resource with its damage."""
    count, = struct.unpack_from("<I", data, table)
    resources = []

    def text(at):
        end = data.find(b"\0", table + at, table + size)
        return None if at >= size or end < 0 else data[table + at:end].decode("utf-8", "replace")

    for i in range(min(count, (size - 4) // 16)):
        row = table + 4 + 16 * i
        kind, name, start, length = struct.unpack_from("<4I", data, row)
        resource = Resource(text(kind), text(name), None, table + start, length, row + 12, 4)
        resource.fields = [("the count of rows", table, 4, "count")] + [
            (f"the {what} of row {i + 1}", row + 4 * n, 4, "size" if n == 3 else "offset")
            for n, what in enumerate(["type's offset", "name's offset", "bytes' offset", "size"])]
        if resource.kind is None or resource.name is None:
            resource.damage = (f"row {i + 1}: its type or name (at offset {kind:#x} or {name:#x}) "
                               f"lies outside the {size}-byte table")
        elif start > size or length > size - start:
            resource.damage = (f"row {i + 1}: its {length} bytes at offset {start:#x} lie outside "
                               f"the {size}-byte table")
        resources.append(resource)
    faults = [r.damage for r in resources if r.damage]
    if count > len(resources):
        faults.append(f"{count} rows, but only {len(resources)} fit in its {size} bytes")
    return [r for r in resources if r.kind is not None and r.name is not None], faults


def pe_parts(pe):
    """(what, first byte, end) of every part of the file that a PE's headers
    describe: the headers, each section's raw data, the certificate table."""
    parts = [("the headers", 0, pe.OPTIONAL_HEADER.SizeOfHeaders)]
    for section in pe.sections:
        if section.SizeOfRawData:
            name = section.Name.rstrip(b"\0").decode("latin-1")
            parts.append((f"the raw data of section {name}", section.PointerToRawData,
                          section.PointerToRawData + section.SizeOfRawData))
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]  # a file offset, not an RVA
    if security.VirtualAddress and security.Size:
        parts.append(("the certificate table", security.VirtualAddress,
                      security.VirtualAddress + security.Size))
    return parts


def elf_parts(data):
    """(what, first byte, end) of every part of the file that an ELF's
    headers describe: the header, each section's bytes, the section table."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    parts = [("the header", 0, 64), ("the section table", shoff, shoff + shentsize * shnum)]
    for i in range(shnum):
        if shoff + (i + 1) * shentsize > len(data):
            break
        _, kind, _, _, at, size, _, _ = struct.unpack_from("<IIQQQQII", data, shoff + i * shentsize)
        if kind != 8 and size:  # 8: a section with no bytes in the file
            parts.append((f"section {i}", at, at + size))
    return parts


class Launcher:
    """A launcher file: its bytes, its kind ("PE32", "PE32+" or "ELF"), its
    resources, the faults of its resource directory or table, the parts of
    the file that its headers describe, and for a PE the pefile object."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, "rb") as f:
                self.data = f.read()
        except OSError as error:
            raise Refused(f"{path}: cannot be read ({error.strerror})") from None
        self.pe = None
        if self.data[:2] == b"MZ":
            try:
                import pefile
            except ImportError:
                raise Refused("reading a Windows program needs the PE reader pefile (Debian: "
                              "apt-get install python3-pefile)") from None
            try:
                self.pe = pefile.PE(data=self.data, fast_load=True)
                entry = pefile.DIRECTORY_ENTRY
                self.pe.parse_data_directories(directories=[
                    entry["IMAGE_DIRECTORY_ENTRY_IMPORT"], entry["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
                try:
                    # For the version resource; pe_resources below says
                    # what is damaged in the resource directory.
                    self.pe.parse_data_directories(
                        directories=[entry["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
                except pefile.PEFormatError:
                    pass
                self.parts = pe_parts(self.pe)
                self.resources, self.faults = pe_resources(self.pe, self.data)
            except pefile.PEFormatError as error:
                raise Refused(f"{path}: not a Windows program ({error.value})") from None
            except Exception as error:  # pefile's own faults on a damaged file
                raise Refused(f"{path}: a Windows program that cannot be read ({error})") from None
            wide = self.pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
            self.kind = "PE32+" if wide else "PE32"
        elif self.data[:4] == b"\x7fELF":
            self.kind = "ELF"
            try:
                self.parts = elf_parts(self.data)
            except struct.error:
                raise Refused(f"{path}: an ELF file whose header cannot be read") from None
            try:
                self.resources, self.faults = elf_resources(self.data)
            except (struct.error, ValueError, IndexError, UnicodeDecodeError, Refused) as error:
                if not self.cut():
                    if isinstance(error, Refused):
                        raise Refused(f"{path}: {error}") from None
                    raise Refused(f"{path}: an ELF file whose resource table cannot be "
                                  "read") from None
                # Cut short: the file's check says where, and nothing is listed.
                self.resources, self.faults = [], ["the resource table cannot be read"]
        else:
            raise Refused(f"{path}: not a launcher (neither a Windows program nor an ELF file)")

    def cut(self):
        """[(what, first byte, end)] of the parts that the file does not hold
        whole."""
        return [part for part in self.parts if part[2] > len(self.data)]

    def find(self, kind, name):
        """The resources of that type and name (case ignored, as Windows and
        the native table match them)."""
        def same(a, b):
            return a.upper() == b.upper() if isinstance(a, str) and isinstance(b, str) else a == b
        return [r for r in self.resources if same(r.kind, kind) and same(r.name, name)]

    def bytes_of(self, resource):
        """The resource's bytes, None when they cannot be taken."""
        if resource.damage:
            return None
        return self.data[resource.offset:resource.offset + resource.size]


# The resources that a launcher of this project carries: its rows, its
# payload digest, and in a Windows program its manifest, version and icon.
LAUNCHER_TYPES = {"FILE", payload_digest.TYPE, RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST}


def check_file(check, launcher):
    """The file holds every part that its headers describe (a download cut
    short does not), and nothing after them."""
    size = len(launcher.data)
    what, _, end = max(launcher.parts, key=lambda part: part[2])
    cut = launcher.cut()
    if cut:
        missing = "; ".join(f"{what} runs from {first} to {last}, {last - max(first, size)} "
                            "bytes of it missing" for what, first, last in cut)
        print(f"file: DAMAGED: it ends after {size} bytes, {end - size} bytes short of what its "
              f"headers describe: {missing}")
    elif size == end:
        print(f"file: {size} bytes, as its headers describe")
    if size > end:
        print(f"file: EXTENDED: {size - end} bytes after its last part ({what}), from offset "
              f"{end}")
    check(not cut, "the file holds every part that its headers describe")
    check(size <= end, "no bytes after the parts that its headers describe")


def check_directory(check, launcher):
    """Every table, entry and name of the resource directory (or the native
    table) lies within it, and so do the resources' bytes; every resource
    is one that a launcher carries."""
    where = "resource directory" if launcher.pe else "resource table"
    faults = list(launcher.faults)
    faults += [f"{r.key()} is not a resource that a launcher carries" for r in launcher.resources
               if r.kind not in LAUNCHER_TYPES or
               (r.kind == payload_digest.TYPE and r.name != payload_digest.NAME)]
    if not any(r.kind == "FILE" for r in launcher.resources):
        faults.append("no resource of type FILE: a launcher carries at least one")
    for fault in faults:
        print(f"{where}: DAMAGED: {fault}")
    if not faults:
        print(f"{where}: whole, {len(launcher.resources)} resources")
    check(not faults, f"the {where} is whole")


def payload_rows(launcher, digest, d):
    """[(number, resource name, file name or None)] in staging order: the
    digest's rows, else the description's, else the FILE resources (TEST<n>
    by n, then by name)."""
    if digest:
        return [(i, resource, name) for i, (resource, name, _, _) in enumerate(digest.rows, 1)]
    if d:
        return [(row.number, row.resource.upper(), row.name) for row in d.rows]
    names = sorted({r.name for r in launcher.resources if r.kind == "FILE"},
                   key=lambda n: (0, int(n[4:]), "") if re.fullmatch(r"TEST[0-9]+", str(n)) else
                   (1, 0, str(n)))
    return [(i, name, None) for i, name in enumerate(names, 1)]


def list_and_check_payload(check, launcher, d):
    """Prints the rows and the next stage; checks them against the digest,
    when there is one, and against the description's rows."""
    digests = launcher.find(payload_digest.TYPE, payload_digest.NAME)
    files = len([r for r in launcher.resources if r.kind == "FILE"])
    digest = None
    status = "none"
    if digests and digests[0].damage:
        status = f"DAMAGED: {digests[0].damage}"
        check(False, f"the payload digest is whole: {status}")
    elif digests:
        try:
            digest = payload_digest.parse(launcher.bytes_of(digests[0]))
            status = f"whole, {len(digest.rows)} rows"
            if len(digest.rows) != files:
                status = f"DAMAGED: {len(digest.rows)} rows for {files} resources of type FILE"
        except payload_digest.DigestError as error:
            status = f"DAMAGED: {error}"
        check(status.startswith("whole"), f"the payload digest is whole: {status}")
    print(f"payload digest: {status}")
    if d:
        check(bool(digests) == d.check_payload, "a payload digest exactly when the description "
              f"asks for one (check_payload {'true' if d.check_payload else 'false'})")
        if digest:
            check([(r, n) for r, n, _, _ in digest.rows] ==
                  [(row.resource.upper(), row.name) for row in d.rows] and
                  (digest.container, digest.program) == (d.container, d.program),
                  "the payload digest names the description's rows and next stage")

    rows = payload_rows(launcher, digest, d)
    check(rows, "payload rows (resources of type FILE)")
    width = max([len(str(name)) for _, name, _ in rows] + [8])
    print(f"{'row':>4}  {'resource':<{width}}  {'bytes':>10}  {'CRC-32':<8}  "
          + ("digest   " if digest else "") + "file")
    contents = {}
    row_checks = []
    for number, name, file_name in rows:
        found = launcher.find("FILE", name)
        data = launcher.bytes_of(found[0]) if found else None
        damage = (found[0].damage if found else f"no resource {name} of type FILE") or ""
        contents[number] = data
        line = (f"{number:>4}  {name:<{width}}  " +
                (f"{len(data):>10}  {zlib.crc32(data):08x}  " if data is not None else
                 f"{'damaged' if found else 'missing':>10}  {'':8}  "))
        matches = True
        why = ""
        if digest:
            _, _, size, crc = digest.rows[number - 1]
            matches = data is not None and len(data) == size and zlib.crc32(data) == crc
            line += "ok       " if matches else "DAMAGED  "
            why = "" if matches else (f" ({damage})" if damage else
                                      f" (the digest has {size} bytes, CRC-32 {crc:08x})")
        elif damage:
            why = f" ({damage})"
        print(f"{line}{file_name or '-'}{why}")
        # Checked once the table stands, so that a failure does not break it.
        row_checks.append((data is not None, f"row {number}: a resource {name} of type FILE"))
        row_checks.append((matches, f"row {number} {name} ({file_name}) has the digest's size "
                                    "and CRC-32"))

    stage = ((digest.container, digest.program) if digest else
             (d.container, d.program) if d else None)
    if stage is None:
        print("next stage: not known (no payload digest; --description names it)")
    else:
        check_next_stage(check, stage, rows, contents)
    for condition, what in row_checks:
        check(condition, what)


def check_next_stage(check, stage, rows, contents):
    """Prints the next stage, stage (container, program); its row must be a
    compressed file container."""
    numbers = [number for number, _, file_name in rows if file_name == stage[0]]
    data = contents.get(numbers[0]) if numbers else None
    if data is not None and len(data) >= 8 and data[:4] == CONTAINER_MAGIC:
        declared, = struct.unpack_from("<i", data, 4)
        print(f"next stage: {stage[0]} (row {numbers[0]}), a container that declares {declared} "
              f"bytes, becomes {stage[1]}")
    else:
        print(f"next stage: {stage[0]} becomes {stage[1]}")
    check(data is not None and data[:4] == CONTAINER_MAGIC,
          f"the next stage's row {stage[0]} is a compressed file container")


def check_manifest(check, text, d):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        check(False, f"the manifest is well-formed XML ({error})")
        return
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    check(level is not None and level.get("level") == d.execution_level,
          f"the manifest asks for the execution level {d.execution_level}")
    description = root.find(f"{ASM_V1}description")
    check(description is not None and description.text == d.title,
          f"the manifest's description is the title {d.title!r}")
    check(level is not None and level.get("uiAccess") == "false", "the manifest has uiAccess false")
    controls = [identity for identity in root.iterfind(
        f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
        if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0" and
          controls[0].get("type") == "win32" and
          controls[0].get("publicKeyToken") == "6595b64144ccf1df",
          "the manifest depends on the common controls 6.0.0.0")
    systems = {os_entry.get("Id") for os_entry in root.iterfind(
        f"{COMPAT}compatibility/{COMPAT}application/{COMPAT}supportedOS")}
    check(systems == SUPPORTED_OS,
          f"the manifest names Windows Vista, 7, 8, 8.1, 10 and 11 as supported: {sorted(systems)}")


def check_version(check, pe, d):
    """The version resource as the file's properties show it."""
    v = d.version
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    numbers = [int(n) for n in v["version"].split(".")]
    packed = ((numbers[0] << 16 | numbers[1]), (numbers[2] << 16 | numbers[3]))
    check(fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS) == packed and
          (fixed.ProductVersionMS, fixed.ProductVersionLS) == packed,
          f"the version resource's numbers are {v['version']}")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({key.decode("utf-8"): value.decode("utf-8")
                                for key, value in table.entries.items()})
    wanted = {"CompanyName": v.get("company"), "FileDescription": v.get("description"),
              "FileVersion": v["version"], "LegalCopyright": v.get("copyright"),
              "ProductName": v.get("product"), "ProductVersion": v["version"],
              "OriginalFilename": d.title + ".exe"}
    for key, value in wanted.items():
        if value is not None:
            check(strings.get(key) == value, f"version {key} {value!r} (found {strings.get(key)!r})")


def check_icon(check, leaves, d):
    """The icon group and its images equal the description's .ico file."""
    data = open(d.icon, "rb").read()
    count = int.from_bytes(data[4:6], "little")
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = int.from_bytes(entry[8:12], "little"), int.from_bytes(entry[12:16], "little")
        images.append(data[offset:offset + size])
    groups = [key for key in leaves if key[0] == RT_GROUP_ICON]
    check(len(groups) == 1, f"one icon group: {groups}")
    found = sorted(payload for (kind, _), entries in leaves.items() if kind == RT_ICON
                   for _, payload in entries)
    check(found == sorted(images), f"the icon's {count} image(s) byte for byte")


def check_program(check, launcher, wide):
    """The PE as a product: machine, subsystem, imports, flags, no debug
    information."""
    import pefile
    pe = launcher.pe
    machine, magic = (("AMD64", pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS) if wide else
                      ("I386", pefile.OPTIONAL_HEADER_MAGIC_PE))
    check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE[f"IMAGE_FILE_MACHINE_{machine}"],
          f"machine {machine} (found {pe.FILE_HEADER.Machine:#x})")
    check(pe.OPTIONAL_HEADER.Magic == magic, f"a {'PE32+' if wide else 'PE32'} optional header")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          f"GUI subsystem (found {pe.OPTIONAL_HEADER.Subsystem})")
    check(not pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"],
          "a program, not a DLL")

    dlls = {entry.dll.decode("ascii").lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    check(dlls and dlls <= ALLOWED_DLLS, f"system DLLs only: {sorted(dlls - ALLOWED_DLLS)} beyond them")
    check(not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "no delay-loaded DLLs")
    for name in LOOKED_UP:
        check(name in launcher.data, f"{name!r} is looked up at run time")

    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wanted = ["DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"] + (
        ["HIGH_ENTROPY_VA"] if wide else [])
    for flag in wanted:
        check(flags & pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{flag}"],
              f"header flag {flag}")

    names = [section.Name.rstrip(b"\0").decode("latin-1") for section in pe.sections]
    # Long section names (/4, /29, ...) are the DWARF sections' names in the
    # symbol string table.
    debug = [name for name in names if name.startswith((".debug", ".zdebug", "/"))]
    check(not debug, f"no debug sections: {debug}")
    check(pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0,
          f"no symbol table ({pe.FILE_HEADER.NumberOfSymbols} symbols)")
    languages = sorted({r.language for r in launcher.resources if r.language != 0})
    check(not languages, f"every resource under the neutral language (0): {languages} beyond it")


def check_against_description(check, launcher, d):
    wanted = [row.resource.upper() for row in d.rows]
    files = {r.name for r in launcher.resources if r.kind == "FILE"}
    check(files == set(wanted), f"the FILE resources are the rows': {sorted(map(str, files))}")
    for name in wanted:
        count = len(launcher.find("FILE", name))
        check(count == 1, f"{name} once ({count} found)")
    if not launcher.pe:
        return
    leaves = resource_leaves(launcher)
    manifest = leaves.get((RT_MANIFEST, 1), [])
    check([entry[0] for entry in manifest] == [0],
          "the application manifest is resource 1 of type 24, neutral language")
    kinds = {kind for kind, _ in leaves}
    expected = ({"FILE", RT_MANIFEST} | ({RT_VERSION} if d.version else set()) |
                ({RT_ICON, RT_GROUP_ICON} if d.icon else set()) |
                ({payload_digest.TYPE} if d.check_payload else set()))
    check(kinds == expected, f"no other resources: {sorted(map(str, kinds))}")
    if manifest:
        check_manifest(check, manifest[0][1], d)
    if d.version:
        check_version(check, launcher.pe, d)
    if d.icon:
        check_icon(check, leaves, d)


def check_staged_files(check, launcher, d, rc_path):
    rows = payload_digest.script_rows(rc_path)
    wanted = [row.resource.upper() for row in d.rows]
    check([name for name, _ in rows] == wanted,
          f"the resource script lists the description's {len(wanted)} rows: {wanted}")
    for name, path in rows:
        try:
            with open(path, "rb") as f:
                payload = f.read()
        except OSError as error:
            raise Refused(f"{rc_path}: {path}: cannot be read ({error.strerror})") from None
        found = launcher.find("FILE", name)
        check(len(found) == 1 and launcher.bytes_of(found[0]) == payload,
              f"{name} byte-equal to {os.path.basename(path)} ({len(payload)} bytes)")


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Refused(f"{message} (--help shows how it is used)")


def parse_arguments(args):
    parser = Parser(prog=PROGRAM, description=__doc__.split("\n\n")[0].replace("\n", " "),
                    epilog=__doc__.split("\n\n", 2)[2], add_help=True,
                    usage="%(prog)s [--x64] [--description DESCRIPTION] PRODUCT [RESOURCE_SCRIPT]",
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--x64", action="store_true",
                        help="the launcher is the 64-bit Windows build (AMD64, PE32+)")
    parser.add_argument("--description", help="the launcher's description to check it against")
    parser.add_argument("product", metavar="PRODUCT", help="the launcher's file")
    parser.add_argument("resource_script", metavar="RESOURCE_SCRIPT", nargs="?",
                        help="the build's resource script over the staged payload")
    return parser.parse_args(args)


def run(args):
    options = parse_arguments(args)
    description = options.description
    if description is None and options.resource_script:
        description = DEFAULT_DESCRIPTION
    try:
        d = load(description) if description else None
    except DescriptionError as error:
        raise Refused(f"description refused: {error}") from None
    launcher = Launcher(options.product)
    checks = Checks()
    check = checks.check

    if launcher.pe:
        kind = f"{launcher.kind} {'AMD64' if options.x64 else 'i386'} GUI program"
        check_program(check, launcher, options.x64)
    else:
        kind = "native launcher (ELF)"
    print(f"{options.product}: {kind}, {len(launcher.data)} bytes")
    check_file(check, launcher)
    check_directory(check, launcher)
    list_and_check_payload(check, launcher, d)
    if d:
        check_against_description(check, launcher, d)
    if options.resource_script:
        check_staged_files(check, launcher, d, options.resource_script)
    return checks


def main():
    # Like any command-line tool: a reader that goes away (| head) ends it.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    try:
        try:
            run(sys.argv[1:]).finish()  # exits, as --help does
        finally:
            sys.stdout.flush()
    except Refused as refusal:
        print(f"{PROGRAM}: {refusal}", file=sys.stderr)
        sys.exit(2)
    except OSError as error:  # standard output cannot be written
        print(f"{PROGRAM}: standard output: {error.strerror}", file=sys.stderr)
        sys.stderr.flush()
        os._exit(2)  # without a second try to write what is left


if __name__ == "__main__":
    main()
