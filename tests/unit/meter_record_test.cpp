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

TEST(MeterRecord, SplitsAtEverySeparatorAndTrimsSpaces) {
  struct Case {
    std::string_view line;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"RD", {"RD"}},
      {"RD||||", {"RD", "", "", "", ""}},
      {"RD|", {"RD", ""}},
      {"RDX | a|b ", {"RDX", "a", "b"}},
      {"RD|  ABC 123  |x", {"RD", "ABC 123", "x"}},
      {"RD|   |  ", {"RD", "", ""}},
      {"RD|\tA |", {"RD", "\tA", ""}},
      {"RD|A\t|", {"RD", "A\t", ""}},
      {"RD|152.75\r", {"RD", "152.75\r"}},
      {"RD| 152.75 \r", {"RD", "152.75 \r"}},
      {"RD|\xC2\xA0x\xC2\xA0", {"RD", "\xC2\xA0x\xC2\xA0"}},
      {std::string_view("RD|a\0b", 6), {"RD", std::string_view("a\0b", 3)}},
  };
  std::vector<std::string_view> fields;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    convert::splitRecord(c.line, fields);
    EXPECT_EQ(fields, c.fields);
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
  std::vector<std::string_view> fields;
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
    convert::splitRecord(line, fields);
    EXPECT_EQ(fields, expected);

    const convert::MeterReadFields taken = convert::takeMeterReadFields(line);
    if (count < convert::readValueField) {
      EXPECT_EQ(taken.fieldCount, count);
      continue;
    }
    EXPECT_EQ(taken.fieldCount, convert::readValueField);
    EXPECT_EQ(taken.readTimestamp, expected[convert::readTimestampField - 1]);
    EXPECT_EQ(taken.meterSerialNumber, expected[convert::meterSerialNumberField - 1]);
    EXPECT_EQ(taken.readValue, expected[convert::readValueField - 1]);
  }
}

TEST(MeterRecord, SuppliesFieldsSixNineAndTwelve) {
  const std::string line = "RD|1|2|3|4| 03-15-2024 07:08:09 |7|8| K12-345 |10|11| 152.75|13|14";
  std::vector<std::string_view> fields{"left", "over", "from", "before"};
  convert::splitRecord(line, fields);
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields[convert::readTimestampField - 1], "03-15-2024 07:08:09");
  EXPECT_EQ(fields[convert::meterSerialNumberField - 1], "K12-345");
  EXPECT_EQ(fields[convert::readValueField - 1], "152.75");
  for (std::string_view field : fields) {
    EXPECT_GE(field.data(), line.data());
    EXPECT_LE(field.data() + field.size(), line.data() + line.size());
  }
}

}  // namespace
