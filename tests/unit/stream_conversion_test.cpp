/*
 * Runs whole conversions from a scripted source into a recording sink and checks what came out on
 * every side: the returned failure, the bytes the file took, the failure the output buffer kept,
 * and the notices and their count. The input is built by record and the expected output by row,
 * with matching defaults, so a test spells out just what differs. All conversions go through
 * convert, which also points the global witness at the diagnostics of the run; the fake clock
 * reads them through it and needs that done first.
 */
#include "convert/stream_conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "captured_diagnostics.h"
#include "fake_streams.h"
#include "lane_sets.h"

namespace {

using Status = os::ReadOutcome::Status;
using Side = convert::ConversionFailure::Side;

// Even an input without records yields this line, so every expected output that reached the file
// starts with it. Its 136 bytes count towards the first 4096 written.
const std::string header =
    "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,sumreverseactive,"
    "sumforwardreactive,sumreversereactive,meterstate\r\n";

// The line has exactly the 12 fields a record needs at least: the timestamp is the sixth, the
// serial the ninth and the value the twelfth.
std::string record(std::string_view serial, std::string_view timestamp = "03-15-2024 07:08:09",
                   std::string_view value = "152.75") {
  return "RD|1|0042|ELEC|A|" + std::string(timestamp) + "|KWH|01|" + std::string(serial) + "|R|1|" +
         std::string(value) + "\r\n";
}

// The default datetime is the default timestamp of record in the zone that convert passes, five
// hours behind UTC. The ten fields follow the header, with the value under sumforwardactive.
std::string row(std::string_view serial, std::string_view datetime = "2024-03-15T07:08:09-05:00",
                std::string_view value = "152.75") {
  return "," + std::string(serial) + ",," + std::string(datetime) + ",1.0," + std::string(value) +
         ",0,0,0,\r\n";
}

// Many records, so that the rows fill the 4 KiB buffer several times.
std::string records(int count, std::string_view timestamp = "03-15-2024 07:08:09") {
  // Serials run from S0, as in rows, so records(n) converts to rows(n). For 200 of them the output
  // is 10426 bytes with the header: two full buffers and a rest.
  std::string text;
  for (int n = 0; n < count; ++n) text += record("S" + std::to_string(n), timestamp);
  return text;
}
std::string rows(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += row("S" + std::to_string(n));
  return text;
}

// What the clock saw of the diagnostics when it was read.
struct ClockWitness {
  // Points at a local of the running test, so it is good only while that test's conversion runs.
  const fakes::CapturedDiagnostics* seen = nullptr;
  int reads = 0;
  std::size_t noticesAtRead = 0;
  std::uint64_t tallyAtRead = 0;
};
ClockWitness witness;

// The offset of -04:00 differs from the zone's -05:00, so a row shows whether its time came from
// the clock or from the record.
os::LocalTime witnessedClock() {
  ++witness.reads;
  witness.noticesAtRead = witness.seen->out.pieces.size();
  witness.tallyAtRead = witness.seen->tally.read();
  return {2024, 7, 4, 9, 5, 3, -4 * 3600};
}

// Kept apart because they can differ: a failed final flush shows in kept alone, and when reading
// fails as well, failure holds the reading side.
struct Outcome {
  std::optional<convert::ConversionFailure> failure;
  std::optional<util::Error> kept;
};

Outcome convert(fakes::ScriptedSource& dat, fakes::RecordingSink& csv,
                fakes::CapturedDiagnostics& seen) {
  // Starts the counts again, so that what a test reads from the witness comes from its latest
  // conversion.
  witness = {&seen, 0, 0, 0};
  convert::OutputBuffer buffer(csv);
  auto failure = convert::convertStream(dat, "in/R1.DAT", buffer, convert::buildZone(-5),
                                        seen.diagnostics, witnessedClock);
  return {std::move(failure), buffer.keptFailure()};
}

TEST(ConvertStream, WhereEachFailureStopsAndWhatReachesTheFile) {
  struct Case {
    const char* what;
    std::function<void(fakes::ScriptedSource&)> scriptSource;
    std::string content;  // served after the scripted reads
    std::function<void(fakes::RecordingSink&)> scriptSink;
    std::optional<Side> failed;  // the side of the returned failure, none for none
    std::string error;
    std::string written;  // the bytes the file took
    std::string kept;     // the buffer's kept failure afterwards, empty for none
  };
  const std::string full = "write out/R1.csv: No space left on device";
  const Case cases[] = {
      {"records and other lines", nullptr, "HD|1\r\n" + record("K12-345") + "TR|1\r\n", nullptr,
       std::nullopt, "", header + row("K12-345"), ""},
      {"no records", nullptr, "", nullptr, std::nullopt, "", header, ""},
      {"a row meets a failed write", nullptr, records(200),
       [&](fakes::RecordingSink& sink) { sink.failFrom(1, full); }, Side::writing, full,
       (header + rows(200)).substr(0, 4096), full},
      {"a row meets a short write", nullptr, records(200),
       [](fakes::RecordingSink& sink) {
         // The first write takes 4000 of its 4096 bytes and reports no error; the missing 96 alone
         // must count as a failure.
         sink.script({4000, std::nullopt});
       },
       Side::writing, "short write", (header + rows(200)).substr(0, 4000), "short write"},
      {"only the final flush fails", nullptr, records(3),
       [&](fakes::RecordingSink& sink) { sink.failFrom(0, full); }, std::nullopt, "", "", full},
      {"reading fails after two records",
       [](fakes::ScriptedSource& source) {
         // The bytes arrive together with the failure and must still be converted. The content
         // given after the script is never asked for.
         source.script({record("A") + record("B"), Status::failure, "read in/R1.DAT: I/O error"});
       },
       records(5), nullptr, Side::reading, "read in/R1.DAT: I/O error",
       header + row("A") + row("B"), ""},
      {"a record too short", nullptr, record("A") + "RD|1|2\r\n" + record("C"), nullptr,
       Side::reading, "line 2 of in/R1.DAT: meter-read record has 3 fields, at least 12 are needed",
       header + row("A"), ""},
      {"a record cut short by a read failure",
       [](fakes::ScriptedSource& source) {
         // The last line has no end and too few fields, yet the read failure is what gets
         // reported, and the fragment makes no row.
         source.script({record("A") + "RD|1|00", Status::failure, "read in/R1.DAT: I/O error"});
       },
       "", nullptr, Side::reading, "read in/R1.DAT: I/O error", header + row("A"), ""},
      {"a line over the limit", nullptr, record("A") + std::string(70000, 'x') + "\n" + record("C"),
       nullptr, Side::reading, "line reader on in/R1.DAT: token too long", header + row("A"), ""},
      {"reading and the final flush fail",
       [](fakes::ScriptedSource& source) {
         // Header and row are still in the buffer when reading fails, and the flush then fails
         // too, so the file stays empty. The reading failure is returned and the writing one kept.
         source.script({record("A"), Status::failure, "read in/R1.DAT: I/O error"});
       },
       "", [&](fakes::RecordingSink& sink) { sink.failFrom(0, full); }, Side::reading,
       "read in/R1.DAT: I/O error", "", full},
  };
  fakes::onEachLaneSet([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Source, sink and diagnostics are made anew for each case and each lane set, since a run
      // uses up the script and fills the records.
      fakes::ScriptedSource dat(c.content);
      if (c.scriptSource) c.scriptSource(dat);
      fakes::RecordingSink csv;
      if (c.scriptSink) c.scriptSink(csv);
      fakes::CapturedDiagnostics seen;
      Outcome outcome = convert(dat, csv, seen);
      if (!c.failed) {
        // The streamed text is evaluated only when the expectation fails, so the empty optional is
        // not dereferenced on success.
        EXPECT_FALSE(outcome.failure) << outcome.failure->error.text;
      } else {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->side, *c.failed);
        EXPECT_EQ(outcome.failure->error.text, c.error);
      }
      EXPECT_EQ(csv.written, c.written);
      EXPECT_EQ(outcome.kept ? outcome.kept->text : "", c.kept);
      EXPECT_EQ(seen.errors.all, "") << "the caller writes the failure line";
      EXPECT_EQ(seen.tally.read(), 0u);
    }
  });
}

TEST(ConvertStream, AnInvalidReadTimestampIsNoticedCountedAndGetsTheCurrentTime) {
  // February has no 30th, and an empty timestamp is invalid too. The good record between them must
  // keep its own time.
  fakes::ScriptedSource dat(record("A", "02-30-2024 07:08:09") + record("B") +
                            record("C", "", "7"));
  fakes::RecordingSink csv;
  fakes::CapturedDiagnostics seen;
  Outcome outcome = convert(dat, csv, seen);
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(csv.written, header + row("A", "2024-07-04T09:05:03-04:00") + row("B") +
                             row("C", "2024-07-04T09:05:03-04:00", "7"));
  EXPECT_EQ(seen.out.pieces,
            (std::deque<std::string>{
                "02-30-2024 07:08:09 is an invalid datetime, using current time instead.\n",
                " is an invalid datetime, using current time instead.\n"}));
  EXPECT_EQ(seen.tally.read(), 2u);
  // The clock is read once for each invalid timestamp and not at all for the good one.
  EXPECT_EQ(witness.reads, 2);
  // The notice comes first, then the clock, then the count.
  EXPECT_EQ(witness.noticesAtRead, 2u);
  // At the second reading the first record was counted and the second not yet, though both notices
  // were out.
  EXPECT_EQ(witness.tallyAtRead, 1u);
  EXPECT_EQ(seen.errors.all, "");
}

TEST(ConvertStream, RecordsAfterAFailedWriteAreNotConverted) {
  // Every record has an invalid timestamp: each one converted is one notice.
  fakes::ScriptedSource dat(records(200, "bad"));
  fakes::RecordingSink csv;
  csv.failFrom(0, "write out/R1.csv: Input/output error");
  fakes::CapturedDiagnostics seen;
  Outcome outcome = convert(dat, csv, seen);
  ASSERT_TRUE(outcome.failure);
  // A row with a two-digit serial is 51 bytes. After the header 3960 bytes are left, so 77 rows
  // fit and the 78th forces the write: 78 notices. The ten one-digit rows are a byte shorter each,
  // too little to fit one more.
  const std::size_t rowSize = row("S10", "2024-07-04T09:05:03-04:00").size();
  // The rows up to the one that found the buffer full and its write failed.
  EXPECT_EQ(seen.tally.read(), (4096 - header.size()) / rowSize + 1);
  EXPECT_EQ(seen.out.pieces.size(), seen.tally.read());
}

}  // namespace
