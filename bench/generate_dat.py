#!/usr/bin/env python3
"""Writes realistic FBF DAT files for the benchmarks, the same bytes for the same options.

Every file has a header line, meter-read records (lines that start with "RD|") mixed with
about 8 % other record types ("EV|", "HD|", "AL|", "CM|"), and a trailer line; every line
ends with CR LF. A meter-read record has 12 to 16 "|"-separated fields and is about 110 to
160 bytes long; it carries the read timestamp in field 6 ("MM-DD-YYYY hh:mm:ss", a valid
date, one- or two-digit hour, now and then several spaces before the hour or a fraction
of a second), the meter serial number in field 9 (now and then holding a comma or a double
quote) and the read value in field 12. Some fields have spaces around them.

Examples:
  bench/generate_dat.py --mb 200 --out /tmp/one             # one file of about 200 MB
  bench/generate_dat.py --mb 0.1 --files 1000 --out /tmp/k  # 1,000 files of about 100 KB
  bench/generate_dat.py --records 50 --seed 7 --out /tmp/s  # one file of 50 RD records

MB means 1,000,000 bytes. File i of a run is seeded from the seed and i alone, so it comes
out the same whatever the number of files.
"""

import argparse
import os
import random
import sys

DAYS_IN_MONTH = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)
STREETS = ("OAK", "MAPLE", "PINE", "CEDAR", "ELM", "WASHINGTON", "LAKE", "HILL", "MAIN",
           "PARK", "SUNSET", "RIVERSIDE", "MEADOWBROOK", "CHESTNUT", "WILLOW", "HIGHLAND")
STREET_KINDS = ("ST", "AVE", "RD", "BLVD", "LN", "DR", "CT", "WAY", "PKWY")
CITIES = ("SPRINGFIELD IL 62704", "MADISON WI 53703", "FRANKLIN TN 37064",
          "GREENVILLE SC 29601", "BRISTOL CT 06010", "CLINTON IA 52732",
          "SALEM OR 97301", "FAIRVIEW NJ 07022", "GEORGETOWN TX 78626")
UNITS = ("KWH", "KWH", "KWH", "KVARH", "KW", "CCF", "GAL")
READ_KINDS = ("A", "A", "A", "A", "E", "M", "C")
STATUSES = ("N", "N", "N", "N", "E", "S", "T")
REMARKS = ("", "", "ESTIMATED", "DOG ON PREMISES", "GATE LOCKED", "METER CHANGED",
           "CUSTOMER READ", "NO ACCESS")
OTHER_TAGS = ("EV", "EV", "EV", "HD", "AL", "CM")
EVENTS = ("POWER OUTAGE", "POWER RESTORED", "TAMPER ALERT", "REVERSE ROTATION",
          "LOW BATTERY", "COVER REMOVED", "CLOCK SYNC", "DEMAND RESET")


def is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


class FileWriter:
    """Makes the lines of one DAT file from its own random generator."""

    def __init__(self, rng, file_number):
        self.rng = rng
        self.file_number = file_number
        self.sequence = 0

    def timestamp(self):
        r = self.rng
        year = r.randint(2019, 2025)
        month = r.randint(1, 12)
        days = 29 if month == 2 and is_leap(year) else DAYS_IN_MONTH[month - 1]
        day = r.randint(1, days)
        hour = r.randrange(24)
        minute = r.randrange(60)
        second = r.randrange(60)
        hour_text = str(hour) if hour < 10 and r.random() < 0.4 else f"{hour:02d}"
        gap = " " * r.choice((2, 3, 4)) if r.random() < 0.06 else " "
        fraction = ""
        if r.random() < 0.05:
            digits = r.randint(1, 9)
            fraction = f".{r.randrange(10**digits):0{digits}d}"
        return f"{month:02d}-{day:02d}-{year:04d}{gap}{hour_text}:{minute:02d}:{second:02d}{fraction}"

    def serial_number(self):
        r = self.rng
        roll = r.random()
        if roll < 0.001:
            return f"K{r.randrange(100):02d},{r.randrange(10**6):06d}"
        if roll < 0.002:
            return f'AMR"{r.randrange(10**7):07d}"'
        kind = r.randrange(4)
        if kind == 0:
            return f"K{r.randrange(100):02d}-{r.randrange(10**6):06d}"
        if kind == 1:
            return f"AMR{r.randrange(10**8):08d}"
        if kind == 2:
            return f"E3M {r.randrange(10**6):06d}"
        return f"{r.randrange(10**9):09d}"

    def address(self):
        r = self.rng
        return (f"{r.randint(1, 9999)} {r.choice(('N ', 'S ', 'E ', 'W ', '', ''))}"
                f"{r.choice(STREETS)} {r.choice(STREET_KINDS)} {r.choice(CITIES)}")

    def padded(self, text):
        """Spaces around some fields, as fixed-width exports leave them."""
        roll = self.rng.random()
        if roll < 0.12:
            return " " * self.rng.randint(1, 3) + text
        if roll < 0.24:
            return text + " " * self.rng.randint(1, 4)
        return text

    def read_record(self):
        r = self.rng
        self.sequence += 1
        count = r.randint(12, 16)
        target = r.randint(110, 160)
        value = r.randrange(10**7) / 100
        fields = [
            "RD",
            f"{self.sequence:09d}",
            f"ACCT-{r.randrange(10**8):08d}",
            "",  # the premise address, sized below so the line hits its target length
            r.choice(UNITS),
            self.padded(self.timestamp()),
            r.choice(READ_KINDS),
            f"{r.randint(1, 8):02d}",
            self.padded(self.serial_number()),
            f"RT{r.randrange(10**4):04d}",
            r.choice(("4", "5", "5", "6")),
            self.padded(f"{value:.2f}" if r.random() < 0.8 else f"{value:011.3f}"),
            f"{r.randrange(10**5) / 1000:.3f}",
            r.choice(STATUSES),
            f"HH{r.randrange(10**4):04d}",
            r.choice(REMARKS),
        ][:count]
        room = target - (sum(len(f) for f in fields) + count - 1)
        address = self.address()[:max(room, 0)]
        fields[3] = address.ljust(room) if r.random() < 0.5 else address
        return "|".join(fields)

    def other_record(self):
        r = self.rng
        tag = r.choice(OTHER_TAGS)
        text = (f"{tag}|{self.sequence:09d}|ACCT-{r.randrange(10**8):08d}|"
                f"{r.randrange(1000):03d}|{self.timestamp()}|{r.choice(EVENTS)}|"
                f"{self.serial_number()}|{r.randrange(10**6)}")
        return text[:r.randint(60, 140)]

    def header(self):
        return (f"HDR|FBF|02.10|NORTHERN PLAINS ELECTRIC COOP|"
                f"{20240301 + self.file_number % 28}|{self.file_number:06d}|AMR EXPORT")

    def trailer(self):
        return f"TRL|{self.sequence:09d}|END OF FILE"


def write_file(path, seed, file_number, size_bytes, records):
    rng = random.Random(seed * 1_000_003 + file_number)
    maker = FileWriter(rng, file_number)
    lines = [maker.header()]
    written = len(lines[0]) + 2
    with open(path, "wb") as out:
        while True:
            if records is not None:
                if maker.sequence >= records:
                    break
            elif written >= size_bytes:
                break
            line = maker.other_record() if rng.random() < 0.08 else maker.read_record()
            lines.append(line)
            written += len(line) + 2
            if len(lines) >= 4096:
                out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
                lines.clear()
        lines.append(maker.trailer())
        out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    amount = parser.add_mutually_exclusive_group()
    amount.add_argument("--mb", type=float, default=1.0,
                        help="size of each file in MB (1,000,000 bytes), default 1")
    amount.add_argument("--records", type=int, help="number of RD records in each file")
    parser.add_argument("--files", type=int, default=1, help="number of files, default 1")
    parser.add_argument("--seed", type=int, default=1, help="random seed, default 1")
    parser.add_argument("--out", required=True, help="folder to write into (made if missing)")
    parser.add_argument("--prefix", default="R", help="file names: PREFIX000001.DAT, ...")
    args = parser.parse_args()
    if args.files < 0 or (args.records is not None and args.records < 0) or args.mb < 0:
        parser.error("amounts must not be negative")

    os.makedirs(args.out, exist_ok=True)
    size_bytes = int(args.mb * 1_000_000)
    for number in range(1, args.files + 1):
        path = os.path.join(args.out, f"{args.prefix}{number:06d}.DAT")
        write_file(path, args.seed, number, size_bytes, args.records)
    return 0


if __name__ == "__main__":
    sys.exit(main())
