"""Conversion of DAT files into CSV files, end to end: the rows, the input
format, the timestamps, and every way a job can fail."""

import os

import harness
from harness import DIR, HEADER, record, row

DT = b"2024-03-15T07:08:09-05:00"  # the datetime of record()'s timestamp at offset -5
LINE_LIMIT = 65536  # bytes before the LF that make a line too long


def padded_record(length, serial):
    """A meter-read record of exactly length bytes, padded in a field that
    the conversion does not use."""
    line = record(serial=serial)
    padding = length - len(line)
    assert padding >= 0
    fields = line.split(b"|")
    fields[6] += b"x" * padding
    return b"|".join(fields)


# A serial number as in the DAT file, and as written in the CSV file.
QUOTING = [
    (b"A,B", b'"A,B"'),
    (b'A"B', b'"A""B"'),
    (b'"', b'""""'),
    (b"\tA", b'"\tA"'),
    (b"\xc2\xa0A", b'"\xc2\xa0A"'),
    (b"\xe3\x80\x80A", b'"\xe3\x80\x80A"'),
    (b"\xa0A", b"\xa0A"),
    (b"\xffA", b"\xffA"),
    (b"A,\xff", b'"A,\xef\xbf\xbd"'),
    (b"\xc0\xa0,", b'"\xef\xbf\xbd\xef\xbf\xbd,"'),
    (b"caf\xc3\xa9,1", b'"caf\xc3\xa9,1"'),
    (b"\\.", b'"\\."'),
    (b"\\.x", b"\\.x"),
    (b"A B", b"A B"),
]


class ConversionTestCase(harness.ProgramTestCase):
    """A source folder and an archive folder; the CSV files go to the source
    folder."""

    def prepare(self):
        self.box.mkdir("src")
        self.box.mkdir("arc")

    def convert(self, *extra, zone=harness.UTC, launcher=()):
        return self.run_program("-source", self.box.arg("src"),
                                "-archive", self.box.arg("arc"), *extra, zone=zone,
                                launcher=launcher)

    def assertSuccess(self, run, dat, csv, name="R1"):
        """Status 0, nothing written, the CSV file made and the DAT file moved."""
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "arc": DIR, "arc/%s.DAT" % name: dat,
                         "src/%s.csv" % name: csv})

    def assertFailure(self, run, log_line, tree, notices=(), total=1):
        """Status 1, the one failure line and the total, and what is left."""
        self.assertStatus(run, 1)
        self.assertNotices(run, list(notices))
        self.assertLog(run, [log_line], total=total)
        self.assertTree(tree)


class WorkedExampleTest(ConversionTestCase):
    def test_record_becomes_a_row_and_the_dat_file_is_archived(self):
        dat = (b"HD|FBF|2.0|20240315\r\n"
               b"RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH|01|K12-345|R|1|152.75\r\n"
               b"TR|1\r\n")
        self.box.write("src/R1.DAT", dat)
        run = self.convert()
        csv = (b"metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,"
               b"sumreverseactive,sumforwardreactive,sumreversereactive,meterstate\r\n"
               b",K12-345,,2024-03-15T07:08:09-05:00,1.0,152.75,0,0,0,\r\n")
        self.assertEqual(csv.index(b"\n") + 1, 136)
        self.assertSuccess(run, dat, csv)

    def test_file_without_records_gives_the_header_alone(self):
        for dat in (b"", b"HD|FBF|1\r\nTR|0\r\n", b"\n\n", b"R\nrd|x\n"):
            with self.subTest(dat=dat):
                self.renew()
                self.box.write("src/R1.DAT", dat)
                self.assertSuccess(self.convert(), dat, HEADER)


class InputFormatTest(ConversionTestCase):
    def test_line_ends_and_lines_that_are_no_records(self):
        dat = (b"HD|FBF|1\r\n"
               + record(serial=b"S1", value=b"1.5") + b"\r\n"
               + record(serial=b"S2", value=b"2.5") + b"\n"
               + record(serial=b"S3", value=b"3.5") + b"\r\r\n"
               + b"\n\r\n"
               + b"rd" + record()[2:] + b"\n"
               + b" " + record() + b"\n"
               + b"\xef\xbb\xbf" + record() + b"\n"
               + b"R\n"
               + b"RDX" + record(serial=b"S4")[2:] + b"\n"
               + record(serial=b"S\r5") + b"\n"
               + record(serial=b"S7", value=b"7.5") + b"\rTR|x\n"
               + record(serial=b"S8", value=b"8.5\r"))
        self.box.write("src/R1.DAT", dat)
        csv = (HEADER
               + row(DT, b"S1", b"1.5") + row(DT, b"S2", b"2.5")
               + row(DT, b"S3", b'"3.5"')  # the CR of CR CR LF stays, quoted and dropped
               + row(DT, b"S4")
               + row(DT, b'"S5"')
               + row(DT, b"S7", b'"7.5TR"')  # a CR alone ends no line
               + row(DT, b"S8", b"8.5"))  # the last line loses one trailing CR
        self.assertSuccess(self.convert(), dat, csv)

    def test_fields_are_trimmed_of_spaces_and_counted_from_the_tag(self):
        dat = (record(timestamp=b"  03-15-2024 07:08:09 ", serial=b"  ABC 123  ",
                      value=b" 7 ") + b"\n"
               + record(serial=b"S2") + b"|extra|more\n"
               + record(serial=b"", value=b"") + b"\n"
               + record(serial=b"   ", value=b"\t9") + b"\n"
               + record(serial=b"N\x00\xff") + b"\n"
               + b"RD|||||03-15-2024 07:08:09||||||\n")
        self.box.write("src/R1.DAT", dat)
        csv = (HEADER
               + row(DT, b"ABC 123", b"7")
               + row(DT, b"S2")
               + row(DT, b"", b"")
               + row(DT, b"", b'"\t9"')
               + row(DT, b"N\x00\xff")
               + row(DT, b"", b""))
        self.assertSuccess(self.convert(), dat, csv)

    def test_quoting_of_values(self):
        dat = b"".join(record(serial=given) + b"\r\n" for given, _ in QUOTING)
        dat += record(serial=b"V", value=b"1,5") + b"\r\n"
        self.box.write("src/R1.DAT", dat)
        csv = HEADER + b"".join(row(DT, written) for _, written in QUOTING)
        csv += row(DT, b"V", b'"1,5"')
        self.assertSuccess(self.convert(), dat, csv)

    def test_large_file(self):
        # Many rows of varying length, with multi-byte characters in quoted
        # values, so that the output is handed to the file in many pieces
        # whose ends fall everywhere within the rows.
        # Values quoted whatever follows them (so not the value "\\." alone).
        quoted = [case for case in QUOTING if case[1].startswith(b'"') and case[0] != b"\\."]
        dat, csv = [], [HEADER]
        for number in range(6000):
            given, written = quoted[number % len(quoted)]
            padding = b"\xc3\xa9" * (number % 7) + b"x" * (number % 5)
            dat.append(record(serial=given + padding, value=b"%d" % number)
                       + (b"\r\n" if number % 2 else b"\n"))
            csv.append(row(DT, written[:-1] + padding + b'"', b"%d" % number))
        dat, csv = b"".join(dat), b"".join(csv)
        self.box.write("src/R1.DAT", dat)
        self.assertSuccess(self.convert(), dat, csv)


class TimestampTest(ConversionTestCase):
    # Offset hours, and read timestamps with their datetime values.
    VALID = [
        ("-5", [(b"03-15-2024 07:08:09", b"2024-03-15T07:08:09-05:00"),
                (b"03-15-2024 7:08:09", b"2024-03-15T07:08:09-05:00"),
                (b"03-15-2024    07:08:09", b"2024-03-15T07:08:09-05:00"),
                (b"03-15-2024 07:08:09.999", b"2024-03-15T07:08:09-05:00"),
                (b"03-15-2024 07:08:09.0000000009", b"2024-03-15T07:08:09-05:00"),
                (b"02-29-2024 00:00:00", b"2024-02-29T00:00:00-05:00"),
                (b"02-29-2000 23:59:59", b"2000-02-29T23:59:59-05:00"),
                (b"02-29-0000 12:00:00", b"0000-02-29T12:00:00-05:00"),
                (b"12-31-9999 23:59:59", b"9999-12-31T23:59:59-05:00"),
                (b"01-01-0001 00:00:00", b"0001-01-01T00:00:00-05:00")]),
        ("0", [(b"12-31-1999 23:59:59", b"1999-12-31T23:59:59Z")]),
        ("10", [(b"01-01-2024 00:00:00", b"2024-01-01T00:00:00+10:00")]),
        ("100", [(b"01-01-2024 00:00:00", b"2024-01-01T00:00:00+100:00")]),
        ("-12", [(b"06-30-2024 23:00:00", b"2024-06-30T23:00:00-12:00")]),
    ]

    INVALID = [
        b"02-29-2023 00:00:00", b"02-29-1900 00:00:00", b"04-31-2024 00:00:00",
        b"00-10-2024 00:00:00", b"13-10-2024 00:00:00", b"01-00-2024 00:00:00",
        b"01-01-2024 24:00:00", b"01-01-2024 00:60:00", b"01-01-2024 00:00:60",
        b"3-15-2024 07:08:09", b"03-5-2024 07:08:09", b"03-15-24 07:08:09",
        b"2024-03-15 07:08:09", b"03/15/2024 07:08:09", b"03-15-2024 07:08",
        b"03-15-2024 07:08:09 PM", b"03-15-202407:08:09", b"03-15-2024\t07:08:09",
        b"03-15-2024 007:08:09", b"03-15-2024 07:08:09.", b"03-15-2024 07:08:09,5",
        b"03-15-2024 07:08:09.1000000000", b"03-15-2024 07:08:09\tX",
        b"03-15-2024 07:08:09Z", b"", b"not a date",
    ]

    def test_valid_timestamps(self):
        for offset, cases in self.VALID:
            with self.subTest(offset=offset):
                self.renew()
                dat = b"".join(record(timestamp=given, serial=b"S%d" % n) + b"\n"
                               for n, (given, _) in enumerate(cases))
                self.box.write("src/R1.DAT", dat)
                csv = HEADER + b"".join(row(written, b"S%d" % n)
                                        for n, (_, written) in enumerate(cases))
                self.assertSuccess(self.convert("-timezone", offset), dat, csv)

    def assertCurrentTimeRows(self, run, csv, serials, designator):
        """The CSV file holds one row per serial number, each with the current
        time in the local zone."""
        lines = csv.split(b"\r\n")
        self.assertEqual(lines[0] + b"\r\n", HEADER)
        self.assertEqual(len(lines), len(serials) + 2, csv)
        self.assertEqual(lines[-1], b"")
        for line, serial in zip(lines[1:-1], serials):
            fields = line.split(b",")
            self.assertEqual(fields[:3] + fields[4:],
                             [b"", serial, b"", b"1.0", b"152.75", b"0", b"0", b"0", b""])
            self.assertCurrentTime(run, fields[3], designator)

    def test_invalid_timestamps_get_the_current_time_and_count(self):
        dat = b"".join(record(timestamp=given, serial=b"S%d" % n) + b"\n"
                       for n, given in enumerate(self.INVALID))
        self.box.write("src/R1.DAT", dat)
        run = self.convert()
        self.assertStatus(run, 1)
        self.assertNotices(run, [harness.notice_invalid(given) for given in self.INVALID])
        self.assertLog(run, [], total=len(self.INVALID))
        csv = self.box.snapshot()["src/R1.csv"]
        self.assertCurrentTimeRows(run, csv, [b"S%d" % n for n in range(len(self.INVALID))],
                                   b"Z")
        self.assertTree({"src": DIR, "arc": DIR, "arc/R1.DAT": dat, "src/R1.csv": csv})

    def test_current_time_is_written_in_the_local_zone(self):
        # Local zone, offset hours, and the zone designator of the current
        # time; the valid record keeps the configured offset.
        cases = [(harness.UTC, "-5", b"Z", b"-05:00"),
                 (harness.EST, "-6", b"-05:00", b"-06:00"),
                 (harness.IST, "-5", b"+05:30", b"-05:00")]
        for zone, offset, designator, configured in cases:
            with self.subTest(zone=zone[0]):
                self.renew()
                dat = (record(timestamp=b"99-99-9999 99:99:99", serial=b"S1") + b"\n"
                       + record(serial=b"S2") + b"\n")
                self.box.write("src/R1.DAT", dat)
                run = self.convert("-timezone", offset, zone=zone)
                self.assertStatus(run, 1)
                self.assertNotices(run, [harness.notice_invalid(b"99-99-9999 99:99:99")])
                self.assertLog(run, [], total=1)
                csv = self.box.snapshot()["src/R1.csv"]
                first, valid = csv.split(b"\r\n")[1:3]
                self.assertCurrentTimeRows(run, HEADER + first + b"\r\n", [b"S1"], designator)
                self.assertEqual(valid + b"\r\n",
                                 row(b"2024-03-15T07:08:09" + configured, b"S2"))
                self.assertTree({"src": DIR, "arc": DIR, "arc/R1.DAT": dat, "src/R1.csv": csv})


class ReadingFailureTest(ConversionTestCase):
    def line_limit_failure(self):
        return ("error reading input file: line reader on %s: token too long"
                % self.box.arg("src/R1.DAT"))

    def test_line_limit(self):
        short = [record(serial=b"S%d" % n) + b"\n" for n in range(4)]
        # DAT file, rows written, and whether reading stops at the line limit.
        cases = [
            (short[0] + padded_record(LINE_LIMIT - 1, b"L") + b"\n" + short[2],
             [b"S0", b"L", b"S2"], False),
            (short[0] + padded_record(LINE_LIMIT - 2, b"L") + b"\r\n",
             [b"S0", b"L"], False),
            (short[0] + padded_record(LINE_LIMIT - 1, b"L"), [b"S0", b"L"], False),
            (short[0] + short[1] + short[2] + padded_record(LINE_LIMIT, b"L") + b"\n"
             + short[3], [b"S0", b"S1", b"S2"], True),
            (short[0] + padded_record(LINE_LIMIT - 1, b"L") + b"\r\n", [b"S0"], True),
            (short[0] + padded_record(LINE_LIMIT, b"L"), [b"S0"], True),
        ]
        for dat, serials, too_long in cases:
            with self.subTest(length=len(dat), serials=serials):
                self.renew()
                self.box.write("src/R1.DAT", dat)
                run = self.convert()
                csv = HEADER + b"".join(row(DT, serial) for serial in serials)
                if too_long:
                    self.assertFailure(run, self.line_limit_failure(),
                                       {"src": DIR, "arc": DIR, "src/R1.DAT": dat,
                                        "src/R1.csv": csv})
                else:
                    self.assertSuccess(run, dat, csv)

    def test_record_with_fewer_than_twelve_fields_stops_the_job(self):
        dat = (b"HD|FBF|1\n"
               + record(serial=b"S1") + b"\n"
               + record(serial=b"S2") + b"\n"
               + record(serial=b"S3") + b"\n"
               + b"RD|1|0042|ELEC|A|03-15-2024 07:08:09|KWH\n"
               + record(serial=b"S4") + b"\n")
        self.box.write("src/R1.DAT", dat)
        run = self.convert()
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        texts = self.log_lines(run)
        self.assertEqual(len(texts), 2, run.describe())
        self.assertEqual(texts[1], harness.total_line(1))
        prefix = "error reading input file: "
        self.assertTrue(texts[0].startswith(prefix), texts[0])
        # The message names the line (5) and its number of fields (7).
        words = texts[0][len(prefix):].replace(self.box.arg("src/R1.DAT"), "")
        self.assertRegex(words, r"\b5\b")
        self.assertRegex(words, r"\b7\b")
        self.assertTree({"src": DIR, "arc": DIR, "src/R1.DAT": dat,
                         "src/R1.csv": HEADER + b"".join(row(DT, b"S%d" % n)
                                                         for n in (1, 2, 3))})

    def test_failed_job_has_emptied_an_existing_csv_file(self):
        dat = padded_record(LINE_LIMIT, b"L") + b"\n"
        self.box.write("src/R1.DAT", dat)
        self.box.write("src/R1.csv", b"old content\r\n" * 1000)
        self.assertFailure(self.convert(), self.line_limit_failure(),
                           {"src": DIR, "arc": DIR, "src/R1.DAT": dat, "src/R1.csv": HEADER})


class FileFailureTest(ConversionTestCase):
    def test_missing_output_folder(self):
        dat = record() + b"\n"
        self.box.write("src/R1.DAT", dat)
        run = self.convert("-output", self.box.arg("nosuch"))
        self.assertFailure(run, "error trying to create output file: open %s: %s"
                           % (self.box.arg("nosuch/R1.csv"),
                              harness.system_message("create_in_missing_folder")),
                           {"src": DIR, "arc": DIR, "src/R1.DAT": dat})

    def test_output_path_that_is_a_folder(self):
        dat = record() + b"\n"
        self.box.write("src/R1.DAT", dat)
        self.box.write("src/R1.csv/inside", b"kept")
        run = self.convert()
        self.assertFailure(run, "error trying to create output file: open %s: is a directory"
                           % self.box.arg("src/R1.csv"),
                           {"src": DIR, "arc": DIR, "src/R1.DAT": dat, "src/R1.csv": DIR,
                            "src/R1.csv/inside": b"kept"})

    def test_input_that_is_a_folder(self):
        dat = record() + b"\n"
        self.box.write("src/R1.DAT", dat)
        self.box.write("src/x.dat/R2.DAT", dat)
        run = self.convert()
        self.assertFailure(run, "error trying to open input file: open %s: is a directory"
                           % self.box.arg("src/x.dat"),
                           {"src": DIR, "arc": DIR, "src/x.dat": DIR, "src/x.dat/R2.DAT": dat,
                            "arc/R1.DAT": dat, "src/R1.csv": HEADER + row(DT)})

    def test_missing_archive_folder_then_a_second_run(self):
        dat = b"HD|FBF|1\r\n" + record() + b"\r\n"
        self.box.write("src/R1.DAT", dat)
        os.rmdir(self.box.path("arc"))
        run = self.convert()
        self.assertFailure(run, "error moving input file to archive directory: rename %s %s: %s"
                           % (self.box.arg("src/R1.DAT"), self.box.arg("arc/R1.DAT"),
                              harness.system_message("move_into_missing_folder")),
                           {"src": DIR, "src/R1.DAT": dat, "src/R1.csv": HEADER + row(DT)})
        self.box.mkdir("arc")
        self.assertSuccess(self.convert(), dat, HEADER + row(DT))

    def test_existing_csv_and_archive_files_are_replaced(self):
        dat = record() + b"\n"
        self.box.write("src/R1.DAT", dat)
        self.box.write("src/R1.csv", b"an older and much longer CSV file\r\n" * 500)
        self.box.write("arc/R1.DAT", b"an older DAT file\r\n" * 500)
        self.assertSuccess(self.convert(), dat, HEADER + row(DT))


class WriteFailureTest(ConversionTestCase):
    """The disk of the CSV file is full: every write to it fails."""

    def convert_to_full_disk(self):
        launcher = self.strace_or_skip("-P", self.box.path("src/R1.csv"), "-e", "trace=write",
                                       "-e", "inject=write:error=ENOSPC")
        return self.convert(launcher=launcher)

    def write_failure(self):
        return ("error writing output file: write %s: %s"
                % (self.box.arg("src/R1.csv"), harness.system_message("disk_full")))

    def test_failure_at_the_final_flush(self):
        # Every record is converted (the invalid timestamp is seen), and the
        # failure comes when the rows are handed to the file at the end.
        dat = record() + b"\n" + record(timestamp=b"late") + b"\n"
        self.box.write("src/R1.DAT", dat)
        self.assertFailure(self.convert_to_full_disk(), self.write_failure(),
                           {"src": DIR, "arc": DIR, "src/R1.DAT": dat, "src/R1.csv": b""},
                           notices=[harness.notice_invalid(b"late")], total=2)

    def test_failure_while_rows_are_written(self):
        # More than 4 KiB of rows: the failure stops the job while rows are
        # written, so the records after it are never converted (the invalid
        # timestamp at the end gives no notice).
        dat = (record(timestamp=b"early") + b"\n"
               + (record() + b"\n") * 200
               + record(timestamp=b"late") + b"\n")
        self.box.write("src/R1.DAT", dat)
        self.assertFailure(self.convert_to_full_disk(), self.write_failure(),
                           {"src": DIR, "arc": DIR, "src/R1.DAT": dat, "src/R1.csv": b""},
                           notices=[harness.notice_invalid(b"early")], total=2)

