#!/usr/bin/env python3
"""Checks the manual against the program and the manual page against the manual.

    check_manual.py --manual MANUAL.md --page fbf2csv.1 --sources src [unittest options]

- Every text that the program can write for a person to read stands in its
  table of words (src/util/words.h; the CSV file's header in the record
  layout's table, src/convert/csv_layout.h), and every text of the tables
  appears in MANUAL.md, so that no message goes undocumented. No other source
  of src/ holds a text, but for a short list of literals that are no words
  for anyone.
- The manual page renders with `man -l` without a warning, has the sections of
  MANUAL.md, and holds the same messages as MANUAL.md, every message that
  MANUAL.md explains included.
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import unittest


class _Settings:
    manual = ""
    page = ""
    sources = ""


SETTINGS = _Settings()

# The tables of the words a person reads, below src/.
TABLES = (os.path.join("util", "words.h"), os.path.join("convert", "csv_layout.h"))

# Literals of the sources outside the tables that are no words for anyone,
# with the reason.
NOT_WORDS = {
    "false": "a default text for which the option list would show no default note",
    "0123456789abcdef": "the hexadecimal digits of the quoted form",
    "the option list is shown in the order of this table": "a compile-time check",
    "avx2": "the processor feature asked of the C runtime (__builtin_cpu_supports), and a lane "
            "set's name in the tests and benchmarks",
    "sse2": "a lane set's name in the tests and benchmarks",
    "bmi": "a processor feature asked of the C runtime beside avx2",
    "bmi2": "a processor feature asked of the C runtime beside avx2",
    "avx2,bmi,bmi2": "the instructions a function of the widest lane set is compiled for",
    "words": "a lane set's name in the tests and benchmarks",
    ".dat": "the extension of the names the program converts",
    ".csv": "the extension of the names the program writes",
    ".archiving": "the end of the name of the run's own folder, which is made of a tag",
    "/dev/null": "the file a closed standard stream is opened on",
    "/proc/self/fd": "the folder of the process's descriptors",
    "\\\\?\\UNC": "the extended-length form of a network path for the Windows calls",
    "\\\\?\\UNC\\": "the extended-length form of a network path for the Windows calls",
    **{escape: "an escape of the quoted form of a text"
       for escape in ("\\a", "\\b", "\\f", "\\n", "\\r", "\\t", "\\v", "\\x", "\\u", "\\U")},
}

GENERATED_SOURCES = {"unicode_printable.cpp"}

PLACEHOLDER = re.compile(r"%[sdqv]")
C_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0",
             "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def string_literals(code):
    """The string literals of a C++ source, adjacent ones joined; comments,
    preprocessor lines and character literals skipped. Wide literals are left out: the program uses
    them only to talk to the operating system."""
    literals = []
    index, length = 0, len(code)
    joining = False  # the last token was a narrow string literal
    while index < length:
        if code.startswith("//", index) or (code[index] == "#" and at_line_start(code, index)):
            # Comments and preprocessor lines (the names of included headers).
            index = code.find("\n", index)
            index = length if index < 0 else index
        elif code.startswith("/*", index):
            index = code.index("*/", index) + 2
        elif code[index] == "'" and in_number(code, index):
            pass  # a digit separator, as in 1'000
        elif code[index] in "\"'":
            quote = code[index]
            wide = index > 0 and (code[index - 1].isalnum() or code[index - 1] == "_")
            end = index + 1
            text = []
            while code[end] != quote:
                if code[end] == "\\":
                    text.append(C_ESCAPES.get(code[end + 1], "\\" + code[end + 1]))
                    end += 2
                else:
                    text.append(code[end])
                    end += 1
            if quote == '"' and not wide:
                if joining:
                    literals[-1] += "".join(text)
                else:
                    literals.append("".join(text))
                joining = True
            else:
                joining = False
            index = end + 1
            continue
        elif not code[index].isspace():
            joining = False
        index += 1
    return literals


def in_number(code, index):
    start = index
    while start > 0 and (code[start - 1].isalnum() or code[start - 1] in "_'"):
        start -= 1
    return start < index and code[start].isdigit()


def at_line_start(code, index):
    return code[code.rfind("\n", 0, index) + 1:index].strip() == ""


def has_letter(text):
    return re.search(r"[A-Za-z]", text) is not None


def literals_of(relative_path):
    with open(os.path.join(SETTINGS.sources, relative_path), encoding="utf-8") as f:
        return string_literals(f.read())


def program_texts():
    """Every piece of text the program can write: the literals of its tables
    with a letter in them, cut at their format placeholders."""
    texts = set()
    for table in TABLES:
        for literal in literals_of(table):
            for piece in PLACEHOLDER.split(literal):
                piece = normalise(piece)
                if has_letter(piece):
                    texts.add(piece)
    return texts


def texts_outside_the_tables():
    """The literals with a letter in the sources other than the tables, each
    with its file, less those that are no words for anyone."""
    found = []
    for folder, _, names in os.walk(SETTINGS.sources):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), SETTINGS.sources)
            if not name.endswith((".cpp", ".h")) or name in GENERATED_SOURCES or path in TABLES:
                continue
            found += [(path, literal) for literal in literals_of(path)
                      if has_letter(literal) and literal not in NOT_WORDS]
    return sorted(found)


def normalise(text):
    return " ".join(text.split())


def manual_markdown():
    with open(SETTINGS.manual, encoding="utf-8") as f:
        return f.read()


def manual_text():
    """MANUAL.md as a reader sees it: without markup and line breaks."""
    text = re.sub(r"\\$", "", manual_markdown(), flags=re.MULTILINE)
    return normalise(re.sub(r"`|\*\*", "", text))


def explained_messages():
    """The messages that MANUAL.md explains: the tags of its tagged items."""
    tags = re.findall(r"^- (.*)\\$", manual_markdown(), flags=re.MULTILINE)
    return [normalise(re.sub(r"`", "", tag)) for tag in tags]


def render_page(width=80, hyphenate=True):
    environment = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
    if not hyphenate:
        environment["MANROFFOPT"] = "-rHY=0"
    return subprocess.run(["man", "--warnings", "-l", SETTINGS.page], env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)


def page_text(rendered):
    """The rendered page as one line of text: words broken at a line end
    joined again, runs of white space one blank."""
    text = re.sub(r"\u2010\n\s*", "", rendered)
    text = re.sub(r"(?<=\w-)\n\s*", "", text)
    return normalise(text)


class ManualTest(unittest.TestCase):
    maxDiff = None

    def test_every_text_of_the_program_is_in_the_manual(self):
        texts = program_texts()
        self.assertIn("error trying to open input file:", texts, "the words were not read")
        self.assertIn("meterstate", texts, "the CSV header was not read")
        manual = manual_text()
        missing = sorted(text for text in texts if text not in manual)
        self.assertEqual(missing, [], "texts of the program that MANUAL.md does not show")

    def test_every_text_of_the_program_stands_in_its_table(self):
        self.assertEqual(texts_outside_the_tables(), [],
                         "texts outside src/util/words.h: put them in the table of words")


class ManualPageTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.rendered = render_page()
        self.assertEqual(self.rendered.returncode, 0, self.rendered.stderr)

    def test_renders_without_warnings(self):
        self.assertEqual(self.rendered.stderr, "")
        first_line = self.rendered.stdout.splitlines()[0]
        self.assertRegex(first_line, r"^FBF2CSV\(1\)\s+User Commands\s+FBF2CSV\(1\)$")

    def test_has_the_sections_of_the_manual(self):
        headings = re.findall(r"^## (.*)$", manual_markdown(), flags=re.MULTILINE)
        sections = re.findall(r"^([A-Z][A-Z ]+)$", self.rendered.stdout, flags=re.MULTILINE)
        self.assertEqual(sections, ["NAME"] + [heading.upper() for heading in headings])

    def test_shows_every_word_of_the_manual(self):
        # Word for word, in any order (the cells of a table are interleaved
        # line by line): nothing lost, doubled or glued together.
        def words(text):
            return collections.Counter(re.findall(r"[a-z0-9]+", text.lower()))

        lines = render_page(hyphenate=False).stdout.splitlines()
        page = words("\n".join(lines[1:-1]))  # less the header and footer lines
        manual = words(manual_markdown()) + collections.Counter(["name"])
        self.assertEqual((page - manual, manual - page), ({}, {}),
                         "words only on the page, words only in MANUAL.md")

    def test_holds_the_messages_of_the_manual(self):
        page = page_text(self.rendered.stdout)
        self.assertEqual(sorted(text for text in program_texts() if text not in page), [],
                         "texts of the program that the manual page does not show")
        for message in explained_messages():
            with self.subTest(message=message):
                self.assertIn(message, page)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--manual", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--sources", required=True)
    options, rest = parser.parse_known_args()
    SETTINGS.manual, SETTINGS.page, SETTINGS.sources = options.manual, options.page, options.sources
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
