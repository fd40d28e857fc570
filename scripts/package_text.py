#!/usr/bin/env python3
"""Writes a text file of the project in the form a release package needs.

    package_text.py SOURCE OUTPUT --gzip | --utf16 | --copyright PACKAGE CHANGELOG

--gzip       compressed at the highest level and without a time stamp in the
             gzip header, as Debian installs changelogs (the build stays
             reproducible);
--utf16      UTF-16 (little-endian, with a byte-order mark) with CR LF line
             ends, the form of the task files that the Windows Task Scheduler
             exports and imports;
--copyright  the MIT licence as a machine-readable Debian copyright file, its
             text taken over word for word, with the years of the releases
             in the Debian changelog CHANGELOG as the years of the copyright.
"""

import argparse
import codecs
import email.utils
import gzip
import re
import sys

COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def release_years(changelog):
    """"2026" or "2026-2028": the first and last year of the entries of a
    Debian changelog, from their trailer lines " -- NAME <ADDRESS>  DATE"."""
    dates = re.findall(r"^ -- .+?  (.+)$", changelog, flags=re.MULTILINE)
    if not dates:
        raise ValueError("a changelog without an entry")
    years = sorted({email.utils.parsedate_to_datetime(date).year for date in dates})
    return "%d-%d" % (years[0], years[-1]) if len(years) > 1 else str(years[0])


def debian_copyright(licence, name, years):
    """The licence file "MIT License", "Copyright (c) HOLDERS", text as a
    copyright file whose one Files paragraph carries the text as the Expat
    licence (Debian's name for it)."""
    title, blank, notice, *text = licence.rstrip("\n").split("\n")
    holders = re.fullmatch(r"Copyright \(c\) (.+)", notice)
    if title != "MIT License" or blank or holders is None:
        raise ValueError("not an MIT licence with its copyright line: %r" % [title, notice])
    while text and not text[0].strip():
        text.pop(0)
    body = [" " + line if line.strip() else " ." for line in text]
    return "\n".join(["Format: " + COPYRIGHT_FORMAT, "Upstream-Name: " + name, "",
                      "Files: *", "Copyright: %s %s" % (years, holders.group(1)), "License: Expat", *body]) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("output")
    form = parser.add_mutually_exclusive_group(required=True)
    form.add_argument("--gzip", action="store_true")
    form.add_argument("--utf16", action="store_true")
    form.add_argument("--copyright", nargs=2, metavar=("PACKAGE", "CHANGELOG"))
    options = parser.parse_args()
    with open(options.source, encoding="utf-8", newline="") as f:
        text = f.read().replace("\r\n", "\n")
    if options.gzip:
        data = gzip.compress(text.encode("utf-8"), compresslevel=9, mtime=0)
    elif options.utf16:
        data = codecs.BOM_UTF16_LE + text.replace("\n", "\r\n").encode("utf-16-le")
    else:
        name, changelog = options.copyright
        try:
            with open(changelog, encoding="utf-8") as f:
                years = release_years(f.read())
            data = debian_copyright(text, name, years).encode("utf-8")
        except ValueError as error:
            sys.exit("%s: %s" % (options.source, error))
    with open(options.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
