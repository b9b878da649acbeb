#!/usr/bin/env python3
"""The listing command as a command: --help prints its use and ends with 0;
a command line, file or description that cannot be used ends it with 2 and
one line on standard error that names it, never a traceback; output that
cannot be written fails it too. Damaged copies of the product, as a
customer may send one back, end it with 1 and a line that names the
damage: the file cut short (in its last section, in its resources, in a
certificate table), bytes after its last part, and a resource's data entry
that points outside the resource directory (a bit flipped).

usage: check_product_test.py [--x64] PRODUCT
PRODUCT is a launcher that the command lists (exit code 0); --x64 for the
64-bit build.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from wine_checks import Checks  # noqa: E402

COMMAND = [sys.executable, "-B", os.path.join(HERE, "check_product.py")]


def main(product, wide=False):
    checks = Checks()
    check = checks.check

    def run(*args, stdout=subprocess.PIPE):
        return subprocess.run(COMMAND + list(args), stdout=stdout, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, timeout=60)

    result = run("--help")
    check(result.returncode == 0 and result.stdout.startswith("usage: check_product.py ") and
          "Exit code" in result.stdout and result.stderr == "",
          f"--help: exit code {result.returncode}, {result.stdout[:200]!r} {result.stderr!r}")
    result = run(*(["--x64"] if wide else []), product)
    check(result.returncode == 0 and "next stage: " in result.stdout,
          f"{product} lists with exit code 0: {result.returncode} {result.stdout[-300:]!r}")

    with tempfile.TemporaryDirectory() as scratch:
        text = os.path.join(scratch, "notes.txt")
        with open(text, "w") as f:
            f.write("not a launcher\n")
        bad_description = os.path.join(scratch, "launcher.json")
        with open(bad_description, "w") as f:
            f.write('{"title": "A",')
        cases = [
            ("no product", [], "the following arguments are required: PRODUCT"),
            ("an unknown option", ["--verbose", product], "unrecognized arguments: --verbose"),
            ("an operand too many", [product, text, "extra"], "unrecognized arguments: extra"),
            ("a missing file", [os.path.join(scratch, "missing.exe")],
             "missing.exe: cannot be read (No such file or directory)"),
            ("a folder", [scratch], f"{scratch}: cannot be read (Is a directory)"),
            ("a text file", [text], "notes.txt: not a launcher"),
            ("a refused description", ["--description", bad_description, product],
             "description refused: "),
        ]
        for what, args, says in cases:
            result = run(*args)
            lines = result.stderr.splitlines()
            check(result.returncode == 2 and len(lines) == 1 and
                  lines[0].startswith("check_product.py: ") and says in lines[0],
                  f"{what}: exit code 2 and one line saying {says!r}: {result.returncode} "
                  f"{result.stderr[-600:]!r}")

    with open("/dev/full", "w") as full:
        for args in (["--help"], [product]):
            result = run(*args, stdout=full)
            check(result.returncode == 2 and result.stderr ==
                  "check_product.py: standard output: No space left on device\n",
                  f"{args} > /dev/full: {result.returncode} {result.stderr[-600:]!r}")
    damaged_copies(check, run, product, wide)
    checks.finish()


def damaged_copies(check, run, product, wide):
    """A table of damaged copies: each must end with 1 and the lines that
    name the damage."""
    sys.path.insert(0, HERE)
    import pefile
    from check_product import Launcher
    launcher = Launcher(product)
    data = launcher.data
    pe = launcher.pe
    size = len(data)
    last = max(pe.sections, key=lambda section: section.PointerToRawData + section.SizeOfRawData)
    last_name = last.Name.rstrip(b"\0").decode()
    rsrc = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc")
    middle = rsrc.PointerToRawData + rsrc.SizeOfRawData // 2
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].get_file_offset()
    row = next(r for r in launcher.resources if r.kind == "FILE")
    rva_field = row.fields[-2][1]

    def certificate(length, given):
        """A certificate table of `length` bytes named after the image, of
        which `given` bytes follow it."""
        copy = bytearray(data)
        copy[security:security + 8] = size.to_bytes(4, "little") + length.to_bytes(4, "little")
        return bytes(copy) + bytes(given)

    def flipped():
        copy = bytearray(data)
        copy[rva_field + 3] ^= 0x01
        return bytes(copy)

    cases = [
        ("cut by 1000 bytes", data[:-1000],
         [f"file: DAMAGED: it ends after {size - 1000} bytes, 1000 bytes short",
          f"the raw data of section {last_name} runs from"]),
        ("cut in the middle of its resources", data[:middle],
         [f"file: DAMAGED: it ends after {middle} bytes", "the raw data of section .rsrc runs",
          "beyond the file's end"]),
        ("with 100 bytes after its last part", data + bytes(100),
         [f"file: EXTENDED: 100 bytes after its last part (the raw data of section {last_name}), "
          f"from offset {size}"]),
        ("with a certificate table cut short", certificate(256, 128),
         [f"file: DAMAGED: it ends after {size + 128} bytes, 128 bytes short",
          f"the certificate table runs from {size} to {size + 256}, 128 bytes of it missing"]),
        ("with 72 bytes after its certificate table", certificate(128, 200),
         [f"file: EXTENDED: 72 bytes after its last part (the certificate table), from offset "
          f"{size + 128}"]),
        (f"with bit 24 of {row.key()}'s RVA flipped", flipped(),
         [f"resource directory: DAMAGED: {row.key()}: its data entry (file offset "
          f"{rva_field:#x}) gives {row.size} bytes at RVA"]),
    ]
    with tempfile.TemporaryDirectory() as scratch:
        for what, content, says in cases:
            path = os.path.join(scratch, "damaged.exe")
            with open(path, "wb") as f:
                f.write(content)
            result = run(*(["--x64"] if wide else []), path)
            check(result.returncode == 1 and all(line in result.stdout for line in says),
                  f"a copy {what}: exit code 1 and {says}: {result.returncode} "
                  f"{result.stdout[-1200:]!r} {result.stderr[-300:]!r}")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    wide = arguments[:1] == ["--x64"]
    main(*arguments[wide:], wide=wide)
