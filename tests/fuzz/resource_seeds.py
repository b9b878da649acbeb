#!/usr/bin/env python3
"""Writes the seeds of fuzz_resources from built launchers: of a Windows
program its resource directory as the loader maps it (the data directory's
RVA, 4 bytes little-endian, then its bytes), of a native launcher its
resource table, each into OUT_DIR under NAME.

usage: resource_seeds.py OUT_DIR NAME=LAUNCHER...
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "product"))
from check_product import elf_table  # noqa: E402


def seed(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] == b"\x7fELF":
        at, size = elf_table(data)
        return data[at:at + size]
    import pefile
    pe = pefile.PE(data=data, fast_load=True)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    return struct.pack("<I", directory.VirtualAddress) + pe.get_data(directory.VirtualAddress,
                                                                     directory.Size)


def main(out, *pairs):
    os.makedirs(out, exist_ok=True)
    for pair in pairs:
        name, path = pair.split("=", 1)
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed(path))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
