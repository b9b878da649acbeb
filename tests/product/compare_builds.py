#!/usr/bin/env python3
"""Compares executables of two builds byte for byte. When two differ, says
where: for a PE file the header fields, sections and resources (type, name,
language) that differ, for an ELF file the sections; then the first
differing offsets.

usage: compare_builds.py FILE_A FILE_B [FILE_A FILE_B ...]
"""
import os
import struct
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
from check_product import pe_resources  # noqa: E402
from wine_checks import Checks  # noqa: E402


def pe_parts(data):
    """{place: bytes or value} of a PE file: header fields, sections, resource
    leaves and what follows the last section."""
    pe = pefile.PE(data=data)
    parts = {}
    for header in (pe.DOS_HEADER, pe.FILE_HEADER, pe.OPTIONAL_HEADER):
        for field in header.__keys__:
            parts[f"{header.name}.{field[0]}"] = getattr(header, field[0])
    for directory in pe.OPTIONAL_HEADER.DATA_DIRECTORY:
        parts[f"data directory {directory.name}"] = (directory.VirtualAddress, directory.Size)
    end = pe.OPTIONAL_HEADER.SizeOfHeaders
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("latin-1")
        parts[f"section {name} header"] = section.__pack__()
        parts[f"section {name}"] = section.get_data()
        end = max(end, section.PointerToRawData + section.SizeOfRawData)
    for resource in pe_resources(pe, data)[0]:
        parts[f"resource {resource.key()}"] = (
            resource.damage or data[resource.offset:resource.offset + resource.size])
    parts["bytes after the last section"] = data[end:]
    return parts


def elf_parts(data):
    """{place: bytes} of a 64-bit little-endian ELF file: the file header and
    each section by name."""
    parts = {"ELF header": data[:64]}
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    for name_index, kind, _, _, offset, size, *_ in headers:
        name = data[names_offset + name_index:data.index(b"\0", names_offset + name_index)].decode()
        parts[f"section {name}"] = data[offset:offset + size] if kind != 8 else size  # 8: NOBITS
    return parts


def places(data):
    if data[:2] == b"MZ":
        return pe_parts(data)
    if data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1:
        return elf_parts(data)
    return {"file": data}


def where(a, b):
    """Lines that say where a and b differ."""
    lines = []
    if len(a) != len(b):
        lines.append(f"sizes differ: {len(a)} and {len(b)} bytes")
    parts_a, parts_b = places(a), places(b)
    for name in sorted(parts_a.keys() | parts_b.keys()):
        if name not in parts_a or name not in parts_b:
            lines.append(f"{name}: only in {'the first' if name in parts_a else 'the second'}")
        elif parts_a[name] != parts_b[name]:
            value_a, value_b = parts_a[name], parts_b[name]
            if isinstance(value_a, bytes) and isinstance(value_b, bytes):
                first = next((i for i, (x, y) in enumerate(zip(value_a, value_b)) if x != y),
                             min(len(value_a), len(value_b)))
                lines.append(f"{name} differs ({len(value_a)} and {len(value_b)} bytes, "
                             f"first at +{first:#x})")
            else:
                lines.append(f"{name} differs: {value_a!r} and {value_b!r}")
    offsets = [i for i, (x, y) in enumerate(zip(a, b)) if x != y]
    if offsets:
        lines.append(f"{len(offsets)} bytes differ, the first at offsets "
                     + ", ".join(f"{o:#x}" for o in offsets[:8]))
    return lines


def main():
    files = sys.argv[1:]
    if not files or len(files) % 2:
        sys.exit(__doc__)
    checks = Checks()
    for path_a, path_b in zip(files[0::2], files[1::2]):
        with open(path_a, "rb") as f:
            a = f.read()
        with open(path_b, "rb") as f:
            b = f.read()
        same = a == b
        checks.check(same, f"{path_a} and {path_b} are equal")
        if not same:
            for line in where(a, b):
                print("   ", line)
        else:
            print(f"equal: {path_a} and {path_b} ({len(a)} bytes)")
    checks.finish()


if __name__ == "__main__":
    main()
