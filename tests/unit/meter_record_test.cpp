#include "convert/meter_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fields_in_use.h"
#include "lane_sets.h"
#include "slacked_copy.h"

namespace {

// The fields taken with the lane set in use, and with each other lane set the
// processor has: every one must take the same places of the line.
convert::MeterReadFields takeFields(convert::SlackedLine line) {
  const convert::MeterReadFields taken = test_support::takeFieldsWithLanesInUse(line);
  fakes::onEachLaneSet([&] {
    const convert::MeterReadFields other = test_support::takeFieldsWithLanesInUse(line);
    EXPECT_EQ(other.fieldCount, taken.fieldCount);
    if (taken.fieldCount < convert::kFieldsNeeded) return;
    EXPECT_EQ(other.readTimestamp.text().data(), taken.readTimestamp.text().data());
    EXPECT_EQ(other.readTimestamp.text().size(), taken.readTimestamp.text().size());
    EXPECT_EQ(other.meterSerialNumber.text().data(), taken.meterSerialNumber.text().data());
    EXPECT_EQ(other.meterSerialNumber.text().size(), taken.meterSerialNumber.text().size());
    EXPECT_EQ(other.readValue.text().data(), taken.readValue.text().data());
    EXPECT_EQ(other.readValue.text().size(), taken.readValue.text().size());
  });
  return taken;
}

// A text converts to a reader's need only when its own slack covers it, at
// either end.
static_assert(std::is_convertible_v<convert::SlackedLine, convert::Slacked<0, 16>>);
static_assert(std::is_convertible_v<convert::Slacked<16, 16>, convert::Slacked<16, 16>>);
static_assert(!std::is_convertible_v<convert::Slacked<16, 15>, convert::Slacked<0, 16>>);
static_assert(!std::is_convertible_v<convert::Slacked<15, 192>, convert::Slacked<16, 16>>);
// Nobody but the line reader and SlackedCopy makes one from bytes.
static_assert(!std::is_constructible_v<convert::SlackedLine, std::string_view>);
static_assert(!std::is_constructible_v<convert::Slacked<0, 16>, std::string_view>);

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
      // Runs of spaces longer than what one look at an end takes in.
      {"                    A B                    ", "A B"},
      {"                                        ", ""},
      {"               x", "x"},
      {"x                ", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string raw(c.raw);
    const std::string line = "RD|1|2|3|4|" + raw + "|7|8|" + raw + "|10|11|" + raw;
    // Spaces in the slack around the line must not be trimmed as its own.
    const test_support::SlackedCopy copy(line, ' ');
    const convert::MeterReadFields fields = takeFields(copy.line());
    EXPECT_EQ(fields.fieldCount, convert::kReadValueField);
    EXPECT_EQ(fields.readTimestamp.text(), c.taken);
    EXPECT_EQ(fields.meterSerialNumber.text(), c.taken);
    EXPECT_EQ(fields.readValue.text(), c.taken);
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
    for (char filler : {'|', ' '}) {
      const test_support::SlackedCopy copy(c.line, filler);
      EXPECT_EQ(takeFields(copy.line()).fieldCount, c.count);
    }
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
    const test_support::SlackedCopy copy(line, '|');
    const convert::MeterReadFields taken = takeFields(copy.line());
    if (count < convert::kReadValueField) {
      EXPECT_EQ(taken.fieldCount, count);
      continue;
    }
    EXPECT_EQ(taken.fieldCount, convert::kReadValueField);
    EXPECT_EQ(taken.readTimestamp.text(), expected[convert::kReadTimestampField - 1]);
    EXPECT_EQ(taken.meterSerialNumber.text(), expected[convert::kMeterSerialNumberField - 1]);
    EXPECT_EQ(taken.readValue.text(), expected[convert::kReadValueField - 1]);
  }
}

// The record cut at every separator and trimmed, field by field, the plain way.
convert::MeterReadFields plainFields(convert::SlackedLine slacked) {
  const std::string_view line = slacked.text();
  std::vector<std::string_view> cut;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = line.find('|', from);
    cut.push_back(line.substr(from, to == std::string_view::npos ? to : to - from));
    if (to == std::string_view::npos) break;
    from = to + 1;
  }
  auto trimmed = [&](std::size_t number) {
    std::string_view field = cut[number - 1];
    // The end first: a field of spaces alone is empty at its start.
    while (field.ends_with(' ')) field.remove_suffix(1);
    while (field.starts_with(' ')) field.remove_prefix(1);
    return field;
  };
  convert::MeterReadFields fields;
  fields.fieldCount = std::min(cut.size(), convert::kReadValueField);
  if (fields.fieldCount < convert::kReadValueField) return fields;
  auto part = [&](std::size_t number) {
    const std::string_view field = trimmed(number);
    return slacked.part(field.data(), field.data() + field.size());
  };
  fields.readTimestamp = part(convert::kReadTimestampField);
  fields.meterSerialNumber = part(convert::kMeterSerialNumberField);
  fields.readValue = part(convert::kReadValueField);
  return fields;
}

void expectSameFields(const convert::MeterReadFields& taken,
                      const convert::MeterReadFields& expected) {
  SCOPED_TRACE("against the plain cut");
  EXPECT_EQ(taken.fieldCount, expected.fieldCount);
  if (expected.fieldCount < convert::kReadValueField) return;
  // The same places of the line, not only the same bytes.
  EXPECT_EQ(taken.readTimestamp.text().data(), expected.readTimestamp.text().data());
  EXPECT_EQ(taken.readTimestamp.text(), expected.readTimestamp.text());
  EXPECT_EQ(taken.meterSerialNumber.text().data(), expected.meterSerialNumber.text().data());
  EXPECT_EQ(taken.meterSerialNumber.text(), expected.meterSerialNumber.text());
  EXPECT_EQ(taken.readValue.text().data(), expected.readValue.text().data());
  EXPECT_EQ(taken.readValue.text(), expected.readValue.text());
}

// The line taken with separators, spaces or plain bytes in the slack around
// it: none of them may count.
void expectPlainCut(std::string_view line) {
  for (char filler : {'|', ' ', 'x'}) {
    SCOPED_TRACE(testing::Message() << "slack of '" << filler << "'");
    const test_support::SlackedCopy copy(line, filler);
    expectSameFields(takeFields(copy.line()), plainFields(copy.line()));
  }
}

// The twelfth separator (or the end of the line after eleven) at every place
// of the first three blocks of 64 bytes, with the other separators spread
// before it, and lines that go on after it or end right there.
TEST(MeterRecord, FindsTheTwelfthSeparatorAtEveryPlace) {
  for (std::size_t last = 11; last < 3 * 64; ++last) {
    for (std::size_t tail : {0uz, 1uz, 5uz, 70uz}) {
      std::string line(last + 1 + tail, 'v');
      // Eleven separators before `last`, spaced as evenly as they fit.
      for (std::size_t n = 1; n <= 11; ++n) line[n * last / 12] = '|';
      line[last] = '|';
      if (tail > 0) line[last + 1] = ' ';
      SCOPED_TRACE(testing::Message() << "twelfth at " << last << ", tail " << tail);
      expectPlainCut(line);
      // Without the twelfth: field 12 ends with the line.
      line[last] = 'v';
      expectPlainCut(line);
    }
  }
}

// Records whose separators leave a whole block of 64 bytes without one, or
// reach past the first three blocks: the twelfth separator must still be the
// one found, and a line end past the blocks must not pass for field 12's end.
TEST(MeterRecord, FindsSeparatorsAcrossBlocksWithoutOne) {
  struct Case {
    std::string_view name;
    std::vector<std::size_t> separators;
    std::size_t length;
  };
  const Case cases[] = {
      {"eleven in the first block, the twelfth in the third",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 150},
       170},
      {"eleven in the first block, none after, line ends in the third",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22},
       170},
      {"eleven in the first block, the twelfth past the three",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 250},
       260},
      {"eleven in the first block, line ends past the three",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22},
       260},
      {"five in the first, none in the second, the rest in the third",
       {2, 4, 6, 8, 10, 130, 132, 134, 136, 138, 140, 142},
       150},
      {"the eleventh past the three", {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 200, 210}, 220},
      {"the twelfth the last byte of the third block",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 191},
       200},
      {"the twelfth the first byte past the three",
       {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 192},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line(c.length, 'v');
    for (std::size_t at : c.separators) line[at] = '|';
    line[c.separators[5] - 1] = ' ';
    expectPlainCut(line);
  }
}

// Made-up lines of every length up to 300 bytes of separators, spaces and
// other bytes in changing proportions, against the plain cut.
TEST(MeterRecord, TakesWhatThePlainCutTakes) {
  std::uint32_t seed = 12345;
  auto random = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (std::size_t length = 0; length <= 300; ++length) {
    for (int variant = 0; variant < 8; ++variant) {
      std::string line(length, 'x');
      const std::uint32_t separatorShare = 2 + random(30);
      for (char& byte : line) {
        const std::uint32_t pick = random(100);
        byte = pick < separatorShare        ? '|'
               : pick < separatorShare + 15 ? ' '
                                            : "aZ9-.,\xff\t"[pick % 8];
      }
      SCOPED_TRACE(testing::Message() << "line " << line);
      expectPlainCut(line);
    }
  }
}

TEST(MeterRecord, TakesFieldsSixNineAndTwelveFromTheLineItself) {
  const test_support::SlackedCopy copy(
      "RD|1|2|3|4| 03-15-2024 07:08:09 |7|8| K12-345 |10|11| 152.75|13|14", '|');
  const std::string_view line = copy.line().text();
  const convert::MeterReadFields fields = takeFields(copy.line());
  EXPECT_EQ(fields.readTimestamp.text(), "03-15-2024 07:08:09");
  EXPECT_EQ(fields.meterSerialNumber.text(), "K12-345");
  EXPECT_EQ(fields.readValue.text(), "152.75");
  for (std::string_view field :
       {fields.readTimestamp.text(), fields.meterSerialNumber.text(), fields.readValue.text()}) {
    EXPECT_GE(field.data(), line.data());
    EXPECT_LE(field.data() + field.size(), line.data() + line.size());
  }
}

}  // namespace
