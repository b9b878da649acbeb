#!/usr/bin/env python3
"""Checks the project's documents (README.md, CHANGELOG.md, docs/*.md):

- every relative link and image ([text](path), [text](path#anchor),
  [text](#anchor)) leads to a file that exists and, with an anchor, to a
  heading of that file (anchors as GitHub makes them from headings);
- no paragraph stands in two documents: prose (outside fenced blocks and
  tables) that shares 20 words in a row with another document's is text
  to keep in one place and link to;
- the front page stays one: README.md at most 150 lines, the two commands
  within its first 40 lines and its own-launcher example within its first
  100.

Links inside fenced blocks and inline code are not links. Prints every
fault, one line each, and ends with 1 when there is one.

usage: check_documents.py SOURCE_DIR
"""
import glob
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(`{3,}|~{3,})")
# Words in a row that two documents may not share: a sentence and more.
RUN_WORDS = 20


def outside_fences(path):
    """(line number, line) of every line, the line None inside a fenced
    block and on its fences."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    for number, line in enumerate(lines, 1):
        opening = FENCE.match(line)
        if fence:
            if opening and opening[1][0] == fence[0] and len(opening[1]) >= len(fence):
                fence = None
            yield number, None
        elif opening:
            fence = opening[1]
            yield number, None
        else:
            yield number, line


def prose(path):
    """(line number, text) of the lines outside fenced blocks, inline code
    taken out."""
    for number, line in outside_fences(path):
        if line is not None:
            yield number, re.sub(r"`[^`]*`", "", line)


def slug(heading):
    """The anchor GitHub gives a heading: its text without formatting, in
    lower case, without punctuation but - and _, spaces as -."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    for _, line in outside_fences(path):
        heading = HEADING.match(line or "")
        if heading:
            base = slug(heading[2])
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def check_links(source, document):
    faults = []
    folder = os.path.dirname(document)
    for number, line in prose(document):
        for target in LINK.findall(line):
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # https:, mailto:
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(folder, path)) if path else document
            where = f"{os.path.relpath(document, source)}:{number}: {target}"
            if not os.path.exists(full):
                faults.append(f"{where}: no such file")
            elif anchor and (not full.endswith(".md") or anchor not in anchors(full)):
                faults.append(f"{where}: no heading with that anchor in "
                              f"{os.path.relpath(full, source)}")
    return faults


def paragraphs(path):
    """The paragraphs of prose: runs of lines outside fenced blocks, split
    at blank lines, headings, list items and tables, whitespace made one."""
    found = []
    current = []

    def end():
        if current:
            found.append(" ".join(" ".join(current).split()))
            current.clear()
    for _, line in outside_fences(path):
        stripped = (line or "").strip()
        if not stripped or HEADING.match(line) or stripped.startswith(("|", "<!--")):
            end()
            continue
        if re.match(r"([-*]|\d+\.)\s", stripped):
            end()
        current.append(stripped)
    end()
    return found


def check_repeats(source, documents):
    """A run of RUN_WORDS words of prose that two documents share."""
    where = {}
    faults = []
    for document in documents:
        name = os.path.relpath(document, source)
        reported = set()
        for text in paragraphs(document):
            words = text.split()
            for i in range(len(words) - RUN_WORDS + 1):
                run = " ".join(words[i:i + RUN_WORDS])
                other = where.setdefault(run, name)
                if other != name and (other, text) not in reported:
                    reported.add((other, text))
                    faults.append(f"{name}: a paragraph shares {RUN_WORDS} words and more with "
                                  f"{other}: ...{run}...")
    return faults


def check_front_page(readme):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    faults = []
    if len(lines) > 151:  # the last line's end gives one empty line more
        faults.append(f"README.md: {len(lines) - 1} lines; a front page has at most 150")

    def first(text):
        return next((n for n, line in enumerate(lines, 1) if text in line), None)
    for what, text, within in (("the test command", "bash scripts/test.sh", 40),
                               ("the demo command", "bash scripts/demo.sh", 40),
                               ("the own launcher's build", "cmake --build ", 100)):
        line = first(text)
        if line is None or line > within:
            faults.append(f"README.md: {what} ({text}) not within the first {within} lines "
                          f"({'missing' if line is None else f'line {line}'})")
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = os.path.abspath(sys.argv[1])
    documents = [os.path.join(source, name) for name in ("README.md", "CHANGELOG.md")]
    documents += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    faults = []
    for document in documents:
        if not os.path.isfile(document):
            faults.append(f"{os.path.relpath(document, source)}: missing")
            continue
        faults += check_links(source, document)
    faults += check_repeats(source, [d for d in documents if os.path.isfile(d)])
    faults += check_front_page(os.path.join(source, "README.md"))
    for fault in faults:
        print(f"FAILED: {fault}")
    print(f"{len(documents)} documents, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
