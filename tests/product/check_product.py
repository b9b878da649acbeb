#!/usr/bin/env python3
"""Checks the product, the 32-bit Windows launcher, from its own file with an
independent PE reader (pefile) against its description: an i386 PE32 GUI
program that imports only system DLLs, carries no debug sections or symbols,
holds one resource of type FILE per row under the row's resource name
(TEST<n> unless the row names one) and the neutral language, each byte-equal
to its payload file, the application manifest as resource 1 of type 24 with
the description's execution level and title, and a version resource and an
icon exactly when the description has them.

usage: check_product.py [--x64] [--description DESCRIPTION] PRODUCT RESOURCE_SCRIPT
RESOURCE_SCRIPT is the build's resource script over the staged payload
(build/<preset>/payload/launcher.rc): it names the file of every row.
DESCRIPTION is the launcher's description (default: payload/launcher.json).
--x64 checks the 64-bit build of the same sources instead (AMD64, PE32+).
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "payload"))
from describe import load  # noqa: E402
from wine_checks import Checks  # noqa: E402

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


def resource_leaves(pe):
    """{(type, name): [(language id, bytes)]} of the resource table, type and
    name as strings or numbers."""
    leaves = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return leaves
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        for name in kind.directory.entries:
            name_key = str(name.name) if name.name is not None else name.id
            for language in name.directory.entries:
                data = language.data.struct
                leaves.setdefault((kind_key, name_key), []).append(
                    (language.id, pe.get_data(data.OffsetToData, data.Size)))
    return leaves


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


def main():
    args = sys.argv[1:]
    wide = args[:1] == ["--x64"]
    args = args[wide:]
    description = os.path.join(HERE, "..", "..", "payload", "launcher.json")
    if args[:1] == ["--description"]:
        description, args = args[1], args[2:]
    product, rc_path = args
    d = load(description)
    checks = Checks()
    check = checks.check
    pe = pefile.PE(product)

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
    image = open(product, "rb").read()
    for name in LOOKED_UP:
        check(name in image, f"{name!r} is looked up at run time")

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

    rows = re.findall(r'^(\S+) FILE "(.*)"$', open(rc_path, encoding="utf-8").read(), re.M)
    wanted = [row.resource.upper() for row in d.rows]
    check([name for name, _ in rows] == wanted,
          f"the resource script lists the description's {len(wanted)} rows: {wanted}")
    leaves = resource_leaves(pe)
    files = {name for kind, name in leaves if kind == "FILE"}
    check(files == set(wanted), f"the FILE resources are the rows': {sorted(files)}")
    for name, path in rows:
        entries = leaves.get(("FILE", name), [])
        check([entry[0] for entry in entries] == [0],
              f"{name} under the neutral language only: {[entry[0] for entry in entries]}")
        with open(path, "rb") as f:
            payload = f.read()
        check(len(entries) == 1 and entries[0][1] == payload,
              f"{name} byte-equal to {os.path.basename(path)} ({len(payload)} bytes)")

    manifest = leaves.get((RT_MANIFEST, 1), [])
    check([entry[0] for entry in manifest] == [0],
          "the application manifest is resource 1 of type 24, neutral language")
    kinds = {kind for kind, _ in leaves}
    expected = ({"FILE", RT_MANIFEST} | ({RT_VERSION} if d.version else set()) |
                ({RT_ICON, RT_GROUP_ICON} if d.icon else set()))
    check(kinds == expected, f"no other resources: {sorted(map(str, kinds))}")
    if manifest:
        check_manifest(check, manifest[0][1], d)
    if d.version:
        check_version(check, pe, d)
    if d.icon:
        check_icon(check, leaves, d)

    print(f"{product}: {'PE32+ AMD64' if wide else 'PE32 i386'} GUI program, "
          f"{os.path.getsize(product)} bytes")
    checks.finish()


if __name__ == "__main__":
    main()
