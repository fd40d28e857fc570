#!/usr/bin/env python3
"""Turns MANUAL.md into the manual page fbf2csv.1 (man(7) macros, tables for tbl).

    generate_manual_page.py MANUAL.md --output FILE --version VERSION --date YYYY-MM-DD [--gzip]

MANUAL.md is written in a small part of Markdown, and anything outside it is
refused rather than passed on half-converted:

- the first line, "# name — one-line description", gives the title and NAME;
- "## Heading" starts a section (upper-cased, as man pages have them), and
  "### Heading" a subsection;
- paragraphs; fenced code blocks; tables whose second line is the |---| rule;
- list items "- text" and "1. text", continued by lines indented by two
  blanks or more; a blank line followed by an indented line starts another
  paragraph of the same item;
- a list item whose first line ends with a backslash (a Markdown line break)
  becomes a tagged paragraph: that line is the tag, the rest its text;
- inline `code` (bold, as man pages show literal text), **strong** (bold) and
  *emphasis* (italic).

With --gzip the page is written compressed, as Debian installs manual pages,
with no time stamp in the gzip header so that a build is reproducible.
"""

import argparse
import gzip
import re
import sys

SPECIAL_CHARACTERS = {"\u2014": r"\(em", "\u2013": r"\(en"}

# Table cells up to this length stay on one line; tables are laid out for an
# 80-column terminal, which leaves PAGE_WIDTH columns beside the indentation.
SHORT_CELL = 24
PAGE_WIDTH = 71


class ManualError(Exception):
    pass


def escape(text):
    """Plain text as roff text: backslashes escaped, known non-ASCII
    characters as named glyphs, anything else outside ASCII refused."""
    out = []
    for char in text.replace("\\", r"\e"):
        if char in SPECIAL_CHARACTERS:
            out.append(SPECIAL_CHARACTERS[char])
        elif ord(char) > 0x7E or (ord(char) < 0x20 and char not in "\t\n"):
            raise ManualError("character %r has no roff form here" % char)
        else:
            out.append(char)
    return "".join(out)


def escape_literal(text):
    """Literal text (commands, paths, messages): every hyphen a minus sign,
    so that it can be copied from the rendered page, and no word hyphenated
    at a line end."""
    words = re.split(r"([ \n]+)", escape(text).replace("-", r"\-"))
    return "".join(word if not word.strip() else r"\%" + word for word in words)


INLINE = re.compile(r"`([^`]+)`|\*\*(.+?)\*\*|\*([^*\s][^*]*)\*")


def inline(text):
    """Markdown inline markup as font changes."""
    if "](" in text:
        raise ManualError("links are not supported: %r" % text)
    out = []
    position = 0
    for match in INLINE.finditer(text):
        out.append(escape(text[position:match.start()]))
        code, strong, emphasis = match.groups()
        if code is not None:
            # "\%" keeps a word from being hyphenated only at its start, so it
            # goes in front of any text glued to the code, as in "(`-x`)".
            glued = re.search(r"\S*\Z", out[-1]).group()
            if glued:
                out[-1] = out[-1][:-len(glued)] + r"\%" + glued
            out.append(r"\fB" + escape_literal(code).removeprefix(r"\%" if glued else "") + r"\fR")
        elif strong is not None:
            out.append(r"\fB" + inline(strong) + r"\fR")
        else:
            out.append(r"\fI" + inline(emphasis) + r"\fR")
        position = match.end()
    out.append(escape(text[position:]))
    return "".join(out)


def text_lines(text):
    """Filled text as roff input lines, one per line of the Markdown, none
    that begins with a control character."""
    lines = []
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith((".", "'")):
            line = r"\&" + line
        lines.append(line)
    return lines


def table(rows):
    """A Markdown table as a tbl table with a box around every cell and a
    bold header row."""
    header, rule, *body = [split_row(row) for row in rows]
    if not all(re.fullmatch(r":?-{3,}:?", cell) for cell in rule):
        raise ManualError("table without its rule line: %r" % rows[1])
    width = len(header)
    for row in body:
        if len(row) != width:
            raise ManualError("table row with %d cells, header with %d: %r" % (len(row), width, row))
    # Columns of short cells keep their cells on one line; the others share
    # the rest of a page of PAGE_WIDTH columns and wrap their cells. (The
    # widths are given in full, since tbl's expanding columns do not allow
    # for the indentation of a manual page's text.)
    shown = [[visible(row[column]) for row in [header] + body] for column in range(width)]
    wide = [max(map(len, texts)) > SHORT_CELL for texts in shown]
    widths = column_widths(shown, wide)
    out = [".TS", "allbox;", " ".join(["lb"] * width),
           " ".join("lw(%dn)" % n if wrap else "l" for n, wrap in zip(widths, wide)) + "."]
    for row in [header] + body:
        out.append("\t".join(text_block(cell) if wrap else inline(cell)
                             for cell, wrap in zip(row, wide)))
    out += [".TE", ".sp"]
    return out


def column_widths(shown, wide):
    """Widths of the wrapping columns: each at least its longest word, the
    rest of the page shared out evenly."""
    free = PAGE_WIDTH - 2 - 3 * (len(shown) - 1)
    free -= sum(max(map(len, texts)) for texts, wrap in zip(shown, wide) if not wrap)
    longest_word = [max(len(word) for text in texts for word in text.split() or [""])
                    for texts in shown]
    widths = [0] * len(shown)
    open_columns = [column for column, wrap in enumerate(wide) if wrap]
    while open_columns:
        share = free // len(open_columns)
        fixed = [column for column in open_columns if longest_word[column] > share]
        if not fixed:
            for column in open_columns:
                widths[column] = share
            break
        for column in fixed:
            widths[column] = longest_word[column]
            free -= longest_word[column]
            open_columns.remove(column)
    return widths


def visible(cell):
    """The width of a cell's text once its markup is gone."""
    return re.sub(r"`|\*\*|\*", "", cell)


def text_block(cell):
    return "T{\n" + "\n".join(text_lines(inline(cell))) + "\nT}" if cell else ""


def split_row(row):
    row = row.strip()
    if not (row.startswith("|") and row.endswith("|")):
        raise ManualError("table row must begin and end with |: %r" % row)
    return [cell.strip().replace(r"\|", "|") for cell in re.split(r"(?<!\\)\|", row[1:-1])]


LIST_ITEM = re.compile(r"(- |\d+\. )(.*)")


def list_item(marker, paragraphs):
    """One list item: a bullet, a number, or (first line ending in a
    backslash) a tag of its own."""
    first = paragraphs[0]
    out = []
    if first[0].endswith("\\"):
        out += [".TP", *text_lines(inline(first[0][:-1].rstrip()))]
        first = first[1:]
        if not first:
            raise ManualError("a tagged item needs text after its tag: %r" % paragraphs)
    elif marker == "- ":
        out.append(r".IP \(bu 2")
    else:
        out.append(".IP %s 4" % marker.strip())
    out += text_lines(inline("\n".join(first)))
    for paragraph in paragraphs[1:]:
        out += [".IP", *text_lines(inline("\n".join(paragraph)))]
    return out


def convert(markdown, version, date):
    lines = markdown.split("\n")
    title = re.fullmatch(r"# (\S+) \u2014 (.+)", lines[0])
    if title is None:
        raise ManualError("the first line must be '# name \u2014 description'")
    name, description = title.groups()
    out = [
        r"'\" t",
        '.TH %s 1 "%s" "%s %s" "User Commands"' % (name.upper(), date, name, version),
        ".SH NAME",
        r"%s \- %s" % (escape(name), escape(description)),
    ]
    index = 1
    count = len(lines)
    while index < count:
        line = lines[index]
        if not line.strip():
            index += 1
        elif line.startswith("## "):
            out.append(".SH " + escape(line[3:].strip().upper()))
            index += 1
        elif line.startswith("### "):
            out.append('.SS "%s"' % escape(line[4:].strip()))
            index += 1
        elif line.startswith("#"):
            raise ManualError("heading level not supported: %r" % line)
        elif line.startswith("```"):
            end = index + 1
            while end < count and not lines[end].startswith("```"):
                end += 1
            if end == count:
                raise ManualError("code block without its end, from line %d" % (index + 1))
            out += [".PP", ".RS 4", ".EX"]
            for code in lines[index + 1:end]:
                code = escape(code).replace("-", r"\-")
                out.append(r"\&" + code if code.startswith((".", "'")) else code)
            out += [".EE", ".RE"]
            index = end + 1
        elif line.startswith("|"):
            end = index
            while end < count and lines[end].startswith("|"):
                end += 1
            out += table(lines[index:end])
            index = end
        elif LIST_ITEM.fullmatch(line):
            marker, first = LIST_ITEM.fullmatch(line).groups()
            paragraphs = [[first]]
            index += 1
            while index < count:
                if lines[index].startswith("  ") and lines[index].strip():
                    paragraphs[-1].append(lines[index])
                    index += 1
                elif (not lines[index].strip() and index + 1 < count
                      and lines[index + 1].startswith("  ") and lines[index + 1].strip()):
                    paragraphs.append([])
                    index += 1
                else:
                    break
            out += list_item(marker, paragraphs)
        elif line.startswith(" "):
            raise ManualError("indented line outside a list, line %d: %r" % (index + 1, line))
        else:
            end = index
            while end < count and lines[end].strip() and not lines[end].startswith(("#", "```", "|")) \
                    and not LIST_ITEM.fullmatch(lines[end]):
                end += 1
            out += [".PP", *text_lines(inline("\n".join(lines[index:end])))]
            index = end
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("manual")
    parser.add_argument("--output", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--gzip", action="store_true")
    options = parser.parse_args()
    with open(options.manual, encoding="utf-8") as f:
        markdown = f.read()
    try:
        page = convert(markdown, options.version, options.date).encode("ascii")
    except ManualError as error:
        sys.exit("%s: %s" % (options.manual, error))
    if options.gzip:
        page = gzip.compress(page, compresslevel=9, mtime=0)
    with open(options.output, "wb") as f:
        f.write(page)


if __name__ == "__main__":
    main()
