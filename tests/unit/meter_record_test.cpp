#include "convert/meter_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(MeterRecord, RecognisesTheRecordTag) {
  struct Case {
    std::string_view line;
    bool isRecord;
  };
  const Case cases[] = {
      {"RD|1|2", true}, {"RD", true},     {"RDX|1", true},   {"RD\r", true},
      {"", false},      {"R", false},     {"rd|1", false},   {"Rd|1", false},
      {"rD|1", false},  {" RD|1", false}, {"\tRD|1", false}, {"\xEF\xBB\xBFRD|1", false},
      {"HD|RD", false}, {"DR|1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(convert::isMeterReadRecord(c.line), c.isRecord);
  }
}

// Each raw value as field 6, 9 and 12 of a record, and what is taken of it.
TEST(MeterRecord, TakesFieldsTrimmedOfSpacesOnly) {
  struct Case {
    std::string_view raw;
    std::string_view taken;
  };
  const Case cases[] = {
      {"", ""},
      {"  ABC 123  ", "ABC 123"},
      {"   ", ""},
      {"\tA ", "\tA"},
      {"A\t", "A\t"},
      {"152.75\r", "152.75\r"},
      {" 152.75 \r", "152.75 \r"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string raw(c.raw);
    const std::string line = "RD|1|2|3|4|" + raw + "|7|8|" + raw + "|10|11|" + raw;
    const convert::MeterReadFields fields = convert::takeMeterReadFields(line);
    EXPECT_EQ(fields.fieldCount, convert::kReadValueField);
    EXPECT_EQ(fields.readTimestamp, c.taken);
    EXPECT_EQ(fields.meterSerialNumber, c.taken);
    EXPECT_EQ(fields.readValue, c.taken);
  }
}

TEST(MeterRecord, CountsTheFieldsOfAShortRecord) {
  struct Case {
    std::string_view line;
    std::size_t count;
  };
  const Case cases[] = {
      {"RD", 1},
      {"RD|", 2},
      {"RD||||", 5},
      {"RD|1|2|3|4|5|6|7|8|9|10", 11},
      {"RD|1|2|3|4|5|6|7|8|9|10|", 12},
      {"RD|1|2|3|4|5|6|7|8|9|10|11|12|13", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(convert::takeMeterReadFields(c.line).fieldCount, c.count);
  }
}

// Separators and spaces at every place within an eight-byte word, and lines
// whose ends fall anywhere within one, as records of real length have them.
TEST(MeterRecord, SplitsLongRecordsAtEveryPlace) {
  struct Piece {
    std::string_view raw;
    std::string_view trimmed;
  };
  const Piece pieces[] = {{"RD", "RD"},
                          {"1", "1"},
                          {"", ""},
                          {"  ACCT-55102 ", "ACCT-55102"},
                          {"    ", ""},
                          {"K12,345", "K12,345"},
                          {" 03-15-2024  7:08:09", "03-15-2024  7:08:09"},
                          {"x", "x"},
                          {"152.75 ", "152.75"},
                          {"\t y z\t", "\t y z\t"}};
  for (std::size_t count = 1; count <= 30; ++count) {
    std::string line;
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < count; ++i) {
      const Piece& piece = pieces[(i * 7) % std::size(pieces)];
      if (i > 0) line += '|';
      line += piece.raw;
      expected.push_back(piece.trimmed);
    }
    SCOPED_TRACE(line);
    const convert::MeterReadFields taken = convert::takeMeterReadFields(line);
    if (count < convert::kReadValueField) {
      EXPECT_EQ(taken.fieldCount, count);
      continue;
    }
    EXPECT_EQ(taken.fieldCount, convert::kReadValueField);
    EXPECT_EQ(taken.readTimestamp, expected[convert::kReadTimestampField - 1]);
    EXPECT_EQ(taken.meterSerialNumber, expected[convert::kMeterSerialNumberField - 1]);
    EXPECT_EQ(taken.readValue, expected[convert::kReadValueField - 1]);
  }
}

TEST(MeterRecord, TakesFieldsSixNineAndTwelveFromTheLineItself) {
  const std::string line = "RD|1|2|3|4| 03-15-2024 07:08:09 |7|8| K12-345 |10|11| 152.75|13|14";
  const convert::MeterReadFields fields = convert::takeMeterReadFields(line);
  EXPECT_EQ(fields.readTimestamp, "03-15-2024 07:08:09");
  EXPECT_EQ(fields.meterSerialNumber, "K12-345");
  EXPECT_EQ(fields.readValue, "152.75");
  for (std::string_view field :
       {fields.readTimestamp, fields.meterSerialNumber, fields.readValue}) {
    EXPECT_GE(field.data(), line.data());
    EXPECT_LE(field.data() + field.size(), line.data() + line.size());
  }
}

}  // namespace
