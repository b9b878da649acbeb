#!/usr/bin/env python3
"""The payload digest that a launcher described with "check_payload": true
carries as resource PAYLOAD of type DIGEST, and that it checks every row
against while it stages it (launcher/payload_digest.h has the layout):
"CRC1", the count of rows, each row's size and CRC-32 (zlib's), the rows'
resource and file names and the next stage, and the CRC-32 of all that.

usage: payload_digest.py DESCRIPTION RESOURCE_SCRIPT OUT
  writes the digest of the rows of RESOURCE_SCRIPT (the build's resource
  script over the staged payload: one line NAME FILE "path" per row, in the
  description's order) to OUT. Exits with 1 and one line on standard error
  when the script's rows are not the description's or a file cannot be read
  or written.
Other scripts import digest(), pack() and parse().
"""
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from describe import DescriptionError, load  # noqa: E402

TYPE = "DIGEST"
NAME = "PAYLOAD"
MAGIC = b"CRC1"


class DigestError(Exception):
    pass


class Digest:
    """rows: [(resource, file name, size, crc)]; container, program: the
    next stage."""

    def __init__(self, rows, container, program):
        self.rows = rows
        self.container = container
        self.program = program


def pack(rows, container, program):
    """The resource's bytes for rows [(resource, file name, size, crc)]."""
    out = MAGIC + struct.pack("<I", len(rows))
    out += b"".join(struct.pack("<II", size, crc) for _, _, size, crc in rows)
    names = [text for resource, name, _, _ in rows for text in (resource, name)]
    out += b"".join(text.encode("utf-8") + b"\0" for text in names + [container, program])
    return out + struct.pack("<I", zlib.crc32(out))


def digest(rows, container, program):
    """The resource's bytes for rows [(resource, file name, data)]."""
    return pack([(resource, name, len(data), zlib.crc32(data)) for resource, name, data in rows],
                container, program)


def parse(data):
    """The Digest of the resource's bytes; DigestError says what is wrong."""
    if len(data) < 12 or data[:4] != MAGIC:
        raise DigestError(f"not a payload digest ({len(data)} bytes, starting {data[:4]!r})")
    (count,) = struct.unpack_from("<I", data, 4)
    (crc,) = struct.unpack_from("<I", data, len(data) - 4)
    if 12 + 8 * count > len(data):
        raise DigestError(f"{len(data)} bytes: too short for its {count} rows")
    if zlib.crc32(data[:-4]) != crc:
        raise DigestError(f"its own CRC-32 is {zlib.crc32(data[:-4]):08x}, it records {crc:08x}")
    entries = [struct.unpack_from("<II", data, 8 + 8 * i) for i in range(count)]
    texts = data[8 + 8 * count:-4].split(b"\0")
    if len(texts) != 2 * count + 3 or texts[-1] != b"":
        raise DigestError(f"names for {(len(texts) - 3) / 2:g} rows, not {count}")
    try:
        texts = [text.decode("utf-8") for text in texts[:-1]]
    except UnicodeDecodeError:
        raise DigestError("names that are not UTF-8") from None
    rows = [(texts[2 * i], texts[2 * i + 1], size, crc)
            for i, (size, crc) in enumerate(entries)]
    return Digest(rows, texts[-2], texts[-1])


def script_rows(path):
    """[(resource name, file)] of the FILE lines of a resource script."""
    with open(path, encoding="utf-8") as f:
        return re.findall(r'^(\S+) FILE "(.*)"$', f.read(), re.M)


def main(args):
    if len(args) != 3:
        sys.exit(__doc__)
    description, script, out = args
    try:
        d = load(description)
    except DescriptionError as error:
        sys.exit(f"payload_digest.py: {error}")
    lines = script_rows(script)
    wanted = [row.resource.upper() for row in d.rows]
    if [name for name, _ in lines] != wanted:
        sys.exit(f"payload_digest.py: {script}: the rows {[name for name, _ in lines]} are not "
                 f"the description's {wanted}")
    rows = []
    try:
        for row, (name, path) in zip(d.rows, lines):
            with open(path, "rb") as f:
                rows.append((name, row.name, f.read()))
        with open(out, "wb") as f:
            f.write(digest(rows, d.container, d.program))
    except OSError as error:
        sys.exit(f"payload_digest.py: {error.filename}: {error.strerror}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
