#!/usr/bin/env python3
"""Writes a release text file from Markdown: README.txt from the user's
guide parts of README.md, or CHANGELOG.txt from the whole change log.

The parts are the lines between "<!-- user-guide:begin -->" and
"<!-- user-guide:end -->" marker lines, in file order, one blank line
between parts (--whole: the whole file). The Markdown becomes plain text
for Notepad: headings underlined, paragraphs and list items wrapped at 79
columns, code blocks indented, tables laid out in columns (the last column
wrapped) or, where the columns do not fit, as a list of rows. Code marks
and emphasis go. Lines end in CR LF (Notepad of older Windows shows
nothing else right). Typographic dashes and quotes become their ASCII
forms, which every console code page shows; should any other non-ASCII
character remain, the file starts with a UTF-8 byte order mark, so that
Windows does not read it in the ANSI code page. A line that cannot be
kept within 79 columns (a long code line or word) is an error.

Usage: make_readme_txt.py [--whole] SOURCE.md TARGET.txt
"""
import re
import sys
import textwrap

BEGIN = "<!-- user-guide:begin -->"
END = "<!-- user-guide:end -->"
WIDTH = 79
ASCII_FORMS = {"\u2014": "-", "\u2013": "-", "\u2018": "'", "\u2019": "'",
               "\u201c": '"', "\u201d": '"', "\u2026": "...", "\u00a0": " ",
               "\u2212": "-", "\u2192": "->"}
UNDERLINE = {1: "=", 2: "-", 3: "~"}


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
    return parts


# Stands for a blank inside a code span until the text is wrapped, so that a
# line never breaks inside one.
KEEP_TOGETHER = "\x00"


def inline(text):
    """Markdown inline marks to plain text: code spans keep their content."""
    spans = []

    def hide(match):
        spans.append(match.group(0)[1:-1].replace(" ", KEEP_TOGETHER))
        return "\x01%d\x01" % (len(spans) - 1)

    text = re.sub(r"`[^`]*`", hide, text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*([^*\s](?:[^*]*[^*\s])?)\*(?![\w*])", r"\1", text)
    return re.sub(r"\x01(\d+)\x01", lambda m: spans[int(m.group(1))], text)


def wrap(text, first, rest, width=WIDTH):
    return textwrap.wrap(inline(text), width=width, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def table_cells(line):
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|"):
        line = line[:-1]
    return [inline(cell.strip()) for cell in line.split("|")]


def render_table(rows):
    header, body = rows[0], rows[2:]
    count = len(header)
    widths = [max(len(row[i]) if i < len(row) else 0 for row in [header] + body) for i in range(count)]
    indent, gap = "  ", "  "
    fixed = len(indent) + sum(widths[:-1]) + len(gap) * (count - 1)
    last_room = WIDTH - fixed
    if last_room >= min(widths[-1], 24):
        # Columns; the last one wraps within what is left of the line.
        out = []
        for number, row in enumerate([header] + body):
            row = row + [""] * (count - len(row))
            lead = indent + gap.join(row[i].ljust(widths[i]) for i in range(count - 1))
            lead = lead + gap if count > 1 else lead
            last = textwrap.wrap(row[-1], width=last_room, break_long_words=False,
                                 break_on_hyphens=False) or [""]
            out.append((lead + last[0]).rstrip())
            out.extend((" " * len(lead) + piece).rstrip() for piece in last[1:])
            if number == 0:
                rules = widths[:-1] + [min(widths[-1], last_room)]
                out.append((indent + gap.join("-" * width for width in rules)).rstrip())
        return out
    # A list of rows: the first cell, then each other cell under its heading.
    out = []
    for row in body:
        row = row + [""] * (count - len(row))
        out.extend(textwrap.wrap(row[0], width=WIDTH, initial_indent="  * ", subsequent_indent="    ",
                                 break_long_words=False, break_on_hyphens=False))
        for i in range(1, count):
            if not row[i]:
                continue
            out.extend(textwrap.wrap("%s: %s" % (header[i], row[i]), width=WIDTH, initial_indent="    ",
                                     subsequent_indent="      ", break_long_words=False,
                                     break_on_hyphens=False))
    return out


LIST_ITEM = re.compile(r"^(\s*)([-*]|\d+\.)\s+(.*)$")


def render(lines):
    """Markdown lines to plain text lines (blocks separated by one blank line)."""
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped:
            i += 1
            continue
        if stripped.startswith("```"):
            code = []
            i += 1
            while i < len(lines) and not lines[i].strip().startswith("```"):
                code.append("    " + lines[i] if lines[i].strip() else "")
                i += 1
            i += 1
            blocks.append(code)
            continue
        heading = re.match(r"^(#{1,3})\s+(.*)$", stripped)
        if heading:
            title = inline(heading.group(2))
            blocks.append([title, UNDERLINE[len(heading.group(1))] * len(title)])
            i += 1
            continue
        if stripped.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(table_cells(lines[i]))
                i += 1
            blocks.append(render_table(rows))
            continue
        item = LIST_ITEM.match(line)
        if item:
            out = []
            while i < len(lines) and lines[i].strip():
                item = LIST_ITEM.match(lines[i])
                if not item:
                    break
                marker = item.group(2)
                text = [item.group(3)]
                i += 1
                while i < len(lines) and lines[i].strip() and not LIST_ITEM.match(lines[i]) \
                        and lines[i].startswith(" "):
                    text.append(lines[i].strip())
                    i += 1
                first = "  %s " % ("-" if marker in "-*" else marker)
                out.extend(wrap(" ".join(text), first, " " * len(first)))
            blocks.append(out)
            continue
        paragraph = []
        while i < len(lines) and lines[i].strip() and not lines[i].strip().startswith(("```", "|", "#")) \
                and not (paragraph and LIST_ITEM.match(lines[i])):
            paragraph.append(lines[i].strip())
            i += 1
        blocks.append(wrap(" ".join(paragraph), "", ""))
    text = []
    for block in blocks:
        if text:
            text.append("")
        text.extend(block)
    return text


def main():
    args = sys.argv[1:]
    whole = bool(args) and args[0] == "--whole"
    if whole:
        args = args[1:]
    source, target = args
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        parts = [lines] if whole else user_parts(lines)
    except ValueError as e:
        sys.exit("%s: %s" % (source, e))
    out = []
    for part in parts:
        if out:
            out.append("")
        out.extend(render(part))
    text = "\n".join(out).replace(KEEP_TOGETHER, " ") + "\n"
    for typographic, ascii_form in ASCII_FORMS.items():
        text = text.replace(typographic, ascii_form)
    too_wide = [line for line in text.split("\n") if len(line) > WIDTH]
    if too_wide:
        sys.exit("%s: %d line(s) wider than %d columns, the first: %s" % (source, len(too_wide), WIDTH, too_wide[0]))
    data = text.replace("\n", "\r\n").encode("utf-8")
    if not text.isascii():
        data = b"\xef\xbb\xbf" + data
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
