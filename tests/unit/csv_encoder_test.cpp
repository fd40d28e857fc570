#include "convert/csv_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/csv_layout.h"
#include "convert/csv_quoting.h"
#include "convert/output_buffer.h"
#include "convert/slacked_line.h"
#include "fake_streams.h"
#include "output_buffer_probe.h"
#include "slacked_copy.h"

namespace {

using convert::CsvEncoder;
using convert::OutputBuffer;

using namespace std::string_literals;

using convert::meterReadRow;

constexpr std::size_t capacity = OutputBuffer::kCapacity;
const std::string diskFull = "write /out/R1.csv: No space left on device";
const std::string headerLine =
    "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,"
    "sumreverseactive,sumforwardreactive,sumreversereactive,meterstate\r\n";

// What a CSV file of these values holds, without going through the encoder.
struct Record {
  std::string serial;
  std::string timestamp;
  std::string value;

  std::string line() const {
    return "," + serial + ",," + timestamp + ",1.0," + value + ",0,0,0,\r\n";
  }
};

std::vector<Record> plainRecords(std::size_t count) {
  std::vector<Record> records;
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back({"K" + std::to_string(10000 + i * 37),
                       "2024-03-15T07:08:" + std::to_string(10 + i % 50) + "-05:00",
                       std::to_string(i * 7) + "." + std::to_string(i % 100)});
  }
  return records;
}

std::string encodedRecord(std::vector<std::string_view> values) {
  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);
  EXPECT_FALSE(encoder.writeRecord(values));
  encoder.flush();
  EXPECT_FALSE(buffer.keptFailure());
  return sink.written;
}

TEST(CsvEncoderTest, QuotesOnlyTheValuesThatNeedIt) {
  struct Case {
    std::string value;
    std::string encoded;  // without the line end
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"152.75", "152.75"},
      {"x y\t", "x y\t"},
      // Separator, quote, CR and LF anywhere.
      {"K12,345", "\"K12,345\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"152.75\r", "\"152.75\""},
      {"a\nb", "\"a\r\nb\""},
      {"a\r\nb", "\"a\r\nb\""},
      // Long values are tested a word at a time: a special byte in any word,
      // the overlapping last one included, and none where the high bit is set.
      {"0123456789,", "\"0123456789,\""},
      {"0123456789abc\"def", "\"0123456789abc\"\"def\""},
      {"0123456789abcde\n", "\"0123456789abcde\r\n\""},
      {"0123456789abcdefghijklmnopqrstu\r", "\"0123456789abcdefghijklmnopqrstu\""},
      {"0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuv"},
      {"\xAC\xA2\x8D\x8A\xAC\xA2\x8D\x8A\xAC", "\xAC\xA2\x8D\x8A\xAC\xA2\x8D\x8A\xAC"},
      {"+-.\x0C", "+-.\x0C"},
      // Exactly backslash and full stop.
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"x\\.", "x\\."},
      {"\\", "\\"},
      // White space as first character.
      {" 1", "\" 1\""},
      {"\t1", "\"\t1\""},
      {"\x0B", "\"\x0B\""},
      {"\r1", "\"1\""},
      {"\x1C"
       "1",
       "\x1C"
       "1"},
      {"\xC2\xA0"
       "1",
       "\"\xC2\xA0"
       "1\""},
      {"\xC2\x85"
       "1",
       "\"\xC2\x85"
       "1\""},
      {"\xE1\x9A\x80"
       "1",
       "\"\xE1\x9A\x80"
       "1\""},
      {"\xE2\x80\x80"
       "1",
       "\"\xE2\x80\x80"
       "1\""},
      {"\xE2\x80\x8A"
       "1",
       "\"\xE2\x80\x8A"
       "1\""},
      {"\xE2\x80\x8B"
       "1",
       "\xE2\x80\x8B"
       "1"},  // U+200B is not white space
      {"\xE2\x80\xA8"
       "1",
       "\"\xE2\x80\xA8"
       "1\""},
      {"\xE2\x80\xA9"
       "1",
       "\"\xE2\x80\xA9"
       "1\""},
      {"\xE2\x80\xAF"
       "1",
       "\"\xE2\x80\xAF"
       "1\""},
      {"\xE2\x81\x9F"
       "1",
       "\"\xE2\x81\x9F"
       "1\""},
      {"\xE3\x80\x80"
       "1",
       "\"\xE3\x80\x80"
       "1\""},
      {"\xE1\xA0\x8E"
       "1",
       "\xE1\xA0\x8E"
       "1"},  // U+180E is not white space
      // A lone or ill-formed lead is U+FFFD, not white space: kept unquoted.
      {"\xA0"
       "1",
       "\xA0"
       "1"},
      {"\xC0\xA0"
       "1",
       "\xC0\xA0"
       "1"},  // overlong space
      {"\xE0\x80\xA0"
       "1",
       "\xE0\x80\xA0"
       "1"},                     // overlong space
      {"\xE3\x80", "\xE3\x80"},  // U+3000 cut off
      {"\xFF\xFE", "\xFF\xFE"},
      // Inside quotes, every byte that begins no well-formed sequence is U+FFFD.
      {"\xA0"
       "1,",
       "\"" + fffd + "1,\""},
      {"1,\xC0\xAF", "\"1," + fffd + fffd + "\""},                        // overlong "/"
      {"1,\xE0\x80\xAF", "\"1," + fffd + fffd + fffd + "\""},             // overlong "/"
      {"1,\xED\xA0\x80", "\"1," + fffd + fffd + fffd + "\""},             // surrogate
      {"1,\xF4\x90\x80\x80", "\"1," + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"1,\xF5\x80\x80\x80", "\"1," + fffd + fffd + fffd + fffd + "\""},
      {"1,\xE2\x82", "\"1," + fffd + fffd + "\""},  // cut off at the end
      {"1,\xE2\x82x", "\"1," + fffd + fffd + "x\""},
      {"\xFF\"", "\"" + fffd + "\"\"\""},
      // Well-formed characters pass through quoting unchanged.
      {"1,\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       "\"1,\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\""},
      {"1,\xEF\xBF\xBD", "\"1,\xEF\xBF\xBD\""},
      {"a\0,b"s, "\"a\0,b\""s},
      {"a\0b"s, "a\0b"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(c.value));
    EXPECT_EQ(encodedRecord({c.value}), c.encoded + "\r\n");
  }
}

// One byte of every value at every place of values from 1 to 20 bytes long
// (the usual serial numbers and read values, tested two words at a time, and
// the lengths around them), among digits alone and among digits and spaces,
// against the rule itself: quotes for a separator, a double quote, a CR or an
// LF anywhere, and for white space first.
TEST(CsvEncoderTest, QuotesValuesOfEveryLengthByTheRule) {
  for (std::string_view filler : {"7", "7 "}) {
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string value;
          while (value.size() < length) value += filler;
          value.resize(length);
          value[place] = static_cast<char>(byte);
          const bool forcing = byte == ',' || byte == '"' || byte == '\r' || byte == '\n';
          const bool whiteLead = place == 0 && ((byte >= 0x09 && byte <= 0x0D) || byte == 0x20);
          const std::string encoded = encodedRecord({value});
          if (forcing || whiteLead) {
            ASSERT_EQ(encoded.front(), '"') << "value " << value << ", byte " << byte;
          } else {
            ASSERT_EQ(encoded, value + "\r\n") << "byte " << byte;
          }
        }
      }
    }
  }
}

// The test for a value with slack after it agrees with the test for the
// value alone, whatever the slack holds: every byte at every place of values
// of every length up to past 16, and the two-byte values, "\." among them.
TEST(CsvQuotingTest, TheTestWithSlackAgreesWithThePlainOne) {
  for (char slackByte : {',', '"', '\n', 'x', ' '}) {
    for (std::size_t length = 0; length <= 18; ++length) {
      for (std::size_t place = 0; place < std::max<std::size_t>(length, 1); ++place) {
        for (int byte = 0; byte < 256; byte += length == 2 ? 1 : 3) {
          std::string value(length, 'K');
          if (length > 0) value[place] = static_cast<char>(byte);
          const test_support::SlackedCopy copy(value, slackByte);
          SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << byte << " at "
                                          << place << ", slack of " << int(slackByte));
          ASSERT_EQ(convert::needsQuotesWithSlack(copy.line()), convert::needsQuotes(value));
        }
      }
    }
  }
  const test_support::SlackedCopy backslashDot("\\.", ',');
  EXPECT_TRUE(convert::needsQuotesWithSlack(backslashDot.line()));
}

TEST(CsvEncoderTest, SeparatesValuesWithCommasAndLeavesEmptyOnesBare) {
  EXPECT_EQ(encodedRecord({"a", "", "b,c", ""}), "a,,\"b,c\",\r\n");
  EXPECT_EQ(encodedRecord({"", ""}), ",\r\n");
  EXPECT_EQ(encodedRecord({}), "\r\n");
}

// A byte that calls for quotes is found at every place of a value and in
// any column, and the row then comes out with only that value quoted.
TEST(CsvEncoderTest, FindsAQuoteForcingByteAnywhereInARow) {
  struct Special {
    char byte;
    std::string_view inQuotes;
  };
  const Special specials[] = {{',', ","}, {'"', "\"\""}, {'\r', ""}, {'\n', "\r\n"}};
  const std::string plain = "0123456789abcdefghijklmn";
  for (const Special& special : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      for (std::size_t column : {1u, 5u, 9u}) {
        std::string value = plain;
        value.insert(at, 1, special.byte);
        std::string quoted = plain;
        quoted.insert(at, special.inQuotes);
        std::vector<std::string_view> values = {
            "", "K12-345", "", "2024-03-15T07:08:09-05:00", "1.0", "152.75", "0", "0", "0", ""};
        std::vector<std::string> expected(values.begin(), values.end());
        values[column] = value;
        expected[column] = "\"" + quoted + "\"";
        std::string line;
        for (std::size_t i = 0; i < expected.size(); ++i) line += (i ? "," : "") + expected[i];
        SCOPED_TRACE(testing::Message() << "byte " << int{special.byte} << " at " << at
                                        << " in column " << column + 1);
        EXPECT_EQ(encodedRecord(values), line + "\r\n");
      }
    }
  }
}

TEST(CsvEncoderTest, WritesTheHeaderAndMeterReadRows) {
  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);

  EXPECT_FALSE(encoder.writeRecord(convert::kCsvHeader));
  EXPECT_TRUE(sink.writeSizes.empty());
  EXPECT_EQ(pending(buffer), headerLine);
  EXPECT_EQ(pending(buffer).size(), 136u);

  EXPECT_FALSE(
      encoder.writeRecord(meterReadRow({"K12-345", "2024-03-15T07:08:09-05:00", "152.75"})));
  EXPECT_FALSE(encoder.writeRecord(meterReadRow({"K12,345", "2024-03-15T07:08:09-05:00", ""})));
  EXPECT_FALSE(encoder.writeRecord(meterReadRow({"", "2024-03-15T07:08:09-05:00", "7\r"})));
  encoder.flush();

  EXPECT_EQ(sink.written, headerLine +
                              ",K12-345,,2024-03-15T07:08:09-05:00,1.0,152.75,0,0,0,\r\n"
                              ",\"K12,345\",,2024-03-15T07:08:09-05:00,1.0,,0,0,0,\r\n"
                              ",,,2024-03-15T07:08:09-05:00,1.0,\"7\",0,0,0,\r\n");
  EXPECT_EQ(sink.writeSizes.size(), 1u);
  EXPECT_FALSE(buffer.keptFailure());
}

TEST(CsvEncoderTest, ManyRowsReachTheFileInPiecesOfTheWholeBuffer) {
  const std::vector<Record> records = plainRecords(1000);
  std::string expected = headerLine;
  for (const Record& r : records) expected += r.line();

  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);
  ASSERT_FALSE(encoder.writeRecord(convert::kCsvHeader));
  for (const Record& r : records) {
    ASSERT_FALSE(encoder.writeRecord(meterReadRow({r.serial, r.timestamp, r.value})));
  }
  encoder.flush();

  ASSERT_EQ(sink.written, expected);
  ASSERT_EQ(sink.writeSizes.size(), expected.size() / capacity + 1);
  for (std::size_t i = 0; i + 1 < sink.writeSizes.size(); ++i) {
    EXPECT_EQ(sink.writeSizes[i], capacity) << "write " << i;
  }
  EXPECT_EQ(sink.writeSizes.back(), expected.size() % capacity);
}

// Before a character beyond ASCII inside quotes the buffer needs four free
// bytes, so a piece ends up to three bytes early rather than splitting it.
TEST(CsvEncoderTest, APieceEndsEarlyWhenACharacterOfAQuotedValueDoesNotFit) {
  struct Case {
    std::size_t filledBeforeCharacter;
    std::string character;
    std::size_t firstPiece;
  };
  const Case cases[] = {
      {capacity - 4, "\xC3\xA9", capacity},  // fits, the line end fills the piece
      {capacity - 3, "\xC3\xA9", capacity - 3},
      {capacity - 2, "\xE2\x82\xAC", capacity - 2},
      {capacity - 1, "\xF0\x9F\x98\x80", capacity - 1},
      {capacity - 1, "\xFF", capacity - 1},  // written as U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filled " << c.filledBeforeCharacter);
    // A first line of plain bytes, then a quoted value: its opening quote and
    // comma come before the character.
    const std::string first(c.filledBeforeCharacter - 2 - 2, 'x');
    const std::string second = "," + c.character;
    fakes::RecordingSink sink;
    OutputBuffer buffer(sink);
    CsvEncoder encoder(buffer);
    ASSERT_FALSE(encoder.writeRecord(std::vector<std::string_view>{first}));
    ASSERT_FALSE(encoder.writeRecord(std::vector<std::string_view>{second}));
    encoder.flush();

    const std::string character = c.character == "\xFF" ? "\xEF\xBF\xBD" : c.character;
    EXPECT_EQ(sink.written, first + "\r\n\"," + character + "\"\r\n");
    ASSERT_EQ(sink.writeSizes.size(), 2u);
    EXPECT_EQ(sink.writeSizes[0], c.firstPiece);
  }
}

// Writes the header and the records until a write record fails; returns the
// index of the failing record, or records.size().
std::size_t writeUntilFailure(CsvEncoder& encoder, const std::vector<Record>& records,
                              std::optional<util::Error>& failure) {
  failure = encoder.writeRecord(convert::kCsvHeader);
  if (failure) return 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    failure = encoder.writeRecord(
        meterReadRow({records[i].serial, records[i].timestamp, records[i].value}));
    if (failure) return i;
  }
  return records.size();
}

TEST(CsvEncoderTest, AFailedWriteDuringARowIsReturnedByEveryLaterCall) {
  const std::vector<Record> records = plainRecords(300);
  std::string expected = headerLine;
  std::vector<std::size_t> rowEnds;
  for (const Record& r : records) {
    expected += r.line();
    rowEnds.push_back(expected.size());
  }

  fakes::RecordingSink sink;
  sink.failFrom(1, diskFull);  // the first piece goes through, the second fails
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);

  std::optional<util::Error> failure;
  std::size_t failedRow = writeUntilFailure(encoder, records, failure);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, diskFull);
  // The failing row is the one during which the second piece was full.
  ASSERT_LT(failedRow, records.size());
  EXPECT_GT(rowEnds[failedRow], 2 * capacity);
  EXPECT_LE(rowEnds[failedRow - 1], 2 * capacity);
  EXPECT_EQ(sink.written, expected.substr(0, capacity));
  EXPECT_EQ(pending(buffer), expected.substr(capacity, capacity))
      << "the rest of the failed row was not written";

  const Record& last = records.back();
  EXPECT_EQ(encoder.writeRecord(meterReadRow({last.serial, last.timestamp, last.value}))->text,
            diskFull);
  EXPECT_EQ(encoder.writeRecord(convert::kCsvHeader)->text, diskFull);
  encoder.flush();
  ASSERT_TRUE(buffer.keptFailure());
  EXPECT_EQ(buffer.keptFailure()->text, diskFull);
  EXPECT_EQ(sink.writeSizes.size(), 2u) << "no write call after the failure";
  EXPECT_EQ(sink.written, expected.substr(0, capacity));
}

TEST(CsvEncoderTest, OnlyTheFinalFlushFailing) {
  fakes::RecordingSink sink;
  sink.failFrom(0, diskFull);
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);

  std::optional<util::Error> failure;
  EXPECT_EQ(writeUntilFailure(encoder, plainRecords(20), failure), 20u);
  EXPECT_FALSE(failure);
  EXPECT_FALSE(buffer.keptFailure());
  EXPECT_TRUE(sink.writeSizes.empty());

  encoder.flush();
  ASSERT_TRUE(buffer.keptFailure());
  EXPECT_EQ(buffer.keptFailure()->text, diskFull);
  EXPECT_EQ(sink.writeSizes.size(), 1u);
  EXPECT_EQ(sink.written, "");
}

TEST(CsvEncoderTest, AShortWriteStopsTheFileAtTheBytesItTook) {
  const std::vector<Record> records = plainRecords(200);
  std::string expected = headerLine;
  for (const Record& r : records) expected += r.line();

  fakes::RecordingSink sink;
  sink.script({4000, std::nullopt});
  OutputBuffer buffer(sink);
  CsvEncoder encoder(buffer);

  std::optional<util::Error> failure;
  ASSERT_LT(writeUntilFailure(encoder, records, failure), records.size());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "short write");
  EXPECT_EQ(sink.written, expected.substr(0, 4000));
  EXPECT_EQ(pending(buffer), expected.substr(4000, capacity - 4000));

  encoder.flush();
  EXPECT_EQ(encoder.writeRecord(convert::kCsvHeader)->text, "short write");
  EXPECT_EQ(buffer.keptFailure()->text, "short write");
  EXPECT_EQ(sink.writeSizes.size(), 1u);
  EXPECT_EQ(sink.written, expected.substr(0, 4000));
}

TEST(MeterReadRowTest, FillsColumnsTwoFourAndSixOfTheTemplate) {
  const convert::MeterReadRow row =
      meterReadRow({"K12-345", "2024-03-15T07:08:09-05:00", "152.75"});
  const convert::MeterReadRow expected{
      "", "K12-345", "", "2024-03-15T07:08:09-05:00", "1.0", "152.75", "0", "0", "0", ""};
  EXPECT_EQ(row, expected);
}

}  // namespace
