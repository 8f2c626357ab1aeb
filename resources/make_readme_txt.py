#!/usr/bin/env python3
"""Writes the release's README.txt: the user's guide parts of README.md.

The parts are the lines between "<!-- user-guide:begin -->" and
"<!-- user-guide:end -->" marker lines, in file order, one blank line
between parts, with Windows line endings (Notepad of older Windows shows
nothing else right). Typographic dashes and quotes become their ASCII
forms, which every console code page shows; should any other non-ASCII
character remain, the file starts with a UTF-8 byte order mark, so that
Windows does not read it in the ANSI code page.

Usage: make_readme_txt.py README.md README.txt
"""
import sys

BEGIN = "<!-- user-guide:begin -->"
END = "<!-- user-guide:end -->"
ASCII_FORMS = {"\u2014": "-", "\u2013": "-", "\u2018": "'", "\u2019": "'",
               "\u201c": '"', "\u201d": '"', "\u2026": "...", "\u00a0": " "}


def user_parts(lines):
    parts, current = [], None
    for number, line in enumerate(lines, 1):
        marker = line.strip()
        if marker == BEGIN:
            if current is not None:
                raise ValueError("line %d: begin marker inside a user-guide part" % number)
            current = []
        elif marker == END:
            if current is None:
                raise ValueError("line %d: end marker outside a user-guide part" % number)
            parts.append(current)
            current = None
        elif current is not None:
            current.append(line)
    if current is not None:
        raise ValueError("a user-guide part is not closed")
    if not parts:
        raise ValueError("no user-guide part")
    return ["\n".join(part).strip("\n") for part in parts]


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        parts = user_parts(lines)
    except ValueError as e:
        sys.exit("%s: %s" % (source, e))
    text = "\n\n".join(parts) + "\n"
    for typographic, ascii_form in ASCII_FORMS.items():
        text = text.replace(typographic, ascii_form)
    data = text.replace("\n", "\r\n").encode("utf-8")
    if not text.isascii():
        data = b"\xef\xbb\xbf" + data
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
