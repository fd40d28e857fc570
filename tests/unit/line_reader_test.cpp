#include "convert/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fake_streams.h"

namespace {

using Status = os::ReadOutcome::Status;

const std::string noProgress = "multiple Read calls return no data or error";
const std::string tooLong = "line reader on R1.DAT: token too long";

fakes::ScriptedSource::Read delivery(std::string bytes, Status status = Status::data,
                                     std::string errorText = {}) {
  return {std::move(bytes), status, std::move(errorText)};
}

struct Lines {
  std::vector<std::string> lines;
  std::optional<std::string> failure;
};

Lines readAll(os::ByteSource& source) {
  convert::LineReader reader(source, "R1.DAT");
  Lines result;
  while (auto line = reader.nextLine()) result.lines.emplace_back(line->text());
  if (reader.readingFailure()) result.failure = reader.readingFailure()->text;
  return result;
}

TEST(LineReader, SplitsAtLineEnds) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string bigLine(5000, 'x');
  const Case cases[] = {
      {"", {}},
      {"a\n", {"a"}},
      {"a", {"a"}},
      {"a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"last\r", {"last"}},
      {"last\r\r", {"last\r"}},
      {"\r", {""}},
      {"\n\nx", {"", "", "x"}},
      {std::string("n\0l\xff\xfe\n", 6), {std::string("n\0l\xff\xfe", 5)}},
      {"RD|1\n" + bigLine + "\r\nRD|2", {"RD|1", bigLine, "RD|2"}},
  };
  for (std::size_t step : {0uz, 1uz, 7uz}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "step " << step << ", content " << c.content.size()
                                      << " bytes: " << c.content.substr(0, 20));
      fakes::ScriptedSource source(c.content, step);
      Lines read = readAll(source);
      EXPECT_EQ(read.lines, c.lines);
      EXPECT_EQ(read.failure, std::nullopt);
    }
  }
}

TEST(LineReader, ReadsNothingBeforeTheFirstRequest) {
  fakes::ScriptedSource source("a\n");
  convert::LineReader reader(source, "R1.DAT");
  EXPECT_EQ(source.calls, 0u);
  EXPECT_EQ(reader.nextLine()->text(), "a");
  EXPECT_EQ(source.requestSizes.front(), convert::LineReader::kInitialBufferSize);
}

TEST(LineReader, ToleratesOneHundredEmptyReadsInARow) {
  struct Case {
    int emptyReads;
    std::vector<std::string> lines;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {0, {"one", "two"}, std::nullopt},
      {100, {"one", "two"}, std::nullopt},
      // Reading stops: the line held is returned, then the unfinished rest.
      {101, {"one", "tw"}, noProgress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emptyReads);
    fakes::ScriptedSource source("o\n");
    source.script(delivery("one\ntw"));
    for (int i = 0; i < c.emptyReads; ++i) source.script(delivery(""));
    Lines read = readAll(source);
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_EQ(read.failure, c.failure);
    EXPECT_LE(source.calls, 103u) << "no read after the reader gave up";
  }
}

TEST(LineReader, CountsOnlyEmptyReadsInARow) {
  fakes::ScriptedSource source("c\n");
  source.script(delivery("a\n"));
  for (int i = 0; i < 80; ++i) source.script(delivery(""));
  source.script(delivery("b\n"));
  for (int i = 0; i < 80; ++i) source.script(delivery(""));
  Lines read = readAll(source);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(read.failure, std::nullopt);
}

TEST(LineReader, ReturnsWhatArrivedBeforeAReadFailure) {
  struct Case {
    std::string delivered;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"RD|1\nRD|2\npart\r", {"RD|1", "RD|2", "part"}},
      {"RD|1\r\n", {"RD|1"}},
      {"", {}},
  };
  const std::string cause = "read R1.DAT: Input/output error";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delivered);
    fakes::ScriptedSource source("never read\n");
    source.script(delivery("x"));
    source.script(delivery("\n" + c.delivered, Status::failure, cause));
    Lines read = readAll(source);
    std::vector<std::string> expected{"x"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(read.lines, expected);
    EXPECT_EQ(read.failure, cause);
    EXPECT_EQ(source.calls, 2u);
  }
}

TEST(LineReader, KeepsBytesDeliveredWithTheEndOfFile) {
  fakes::ScriptedSource source;
  source.script(delivery("a\r\nb\r", Status::endOfFile));
  Lines read = readAll(source);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read.failure, std::nullopt);
  EXPECT_EQ(source.calls, 1u);
}

TEST(LineReader, AcceptsLinesUpToTheLineLimit) {
  const std::string longest(65535, 'x');
  const std::string longestWithCr = std::string(65534, 'y') + "\r";
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"longest line then another", longest + "\nnext\n", {longest, "next"}},
      {"after a short line", "first\n" + longest + "\nnext", {"first", longest, "next"}},
      {"CR counted among the bytes", longestWithCr + "\n", {longestWithCr.substr(0, 65534)}},
      {"longest last line", "first\n" + longest, {"first", longest}},
      {"longest last line with CR",
       "first\n" + longestWithCr,
       {"first", longestWithCr.substr(0, 65534)}},
  };
  for (std::size_t step : {0uz, 1000uz, 1uz}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", step " << step);
      fakes::ScriptedSource source(c.content, step);
      Lines read = readAll(source);
      ASSERT_EQ(read.lines.size(), c.lines.size());
      for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(read.lines[i], c.lines[i]) << i;
      EXPECT_EQ(read.failure, std::nullopt);
      EXPECT_LE(*std::max_element(source.requestSizes.begin(), source.requestSizes.end()),
                convert::LineReader::kLargestBufferSize);
    }
  }
}

TEST(LineReader, StopsAtALineBeyondTheLimit) {
  const std::string tooLongLine(65536, 'x');
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"before its LF", "RD|1\nRD|2\r\n" + tooLongLine + "\nRD|3\n", {"RD|1", "RD|2"}},
      {"CR counted among the bytes", "RD|1\n" + tooLongLine.substr(1) + "\r\nRD|3\n", {"RD|1"}},
      {"last line without LF", "RD|1\n" + tooLongLine, {"RD|1"}},
  };
  for (std::size_t step : {0uz, 1uz}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", step " << step);
      fakes::ScriptedSource source(c.content, step);
      convert::LineReader reader(source, "R1.DAT");
      std::vector<std::string> lines;
      while (auto line = reader.nextLine()) lines.emplace_back(line->text());
      EXPECT_EQ(lines, c.lines);
      ASSERT_TRUE(reader.readingFailure().has_value());
      EXPECT_EQ(reader.readingFailure()->text, tooLong);
      std::size_t calls = source.calls;
      EXPECT_EQ(reader.nextLine(), std::nullopt) << "the long line is not returned later";
      EXPECT_EQ(source.calls, calls);
    }
  }
}

// The buffer doubles when one unfinished line fills it, and while the file
// fills every read: a file that delivers less than asked keeps 4 KiB.
TEST(LineReader, GrowsTheBufferForALongLineAndWhileTheFileFillsIt) {
  struct Case {
    std::string name;
    std::string content;
    std::size_t step;
    std::vector<std::size_t> requestSizes;
  };
  const std::string line999 = std::string(999, 'x') + "\n";
  const Case cases[] = {
      // 4 KiB filled, 8 KiB filled, then 16 KiB holds the LF; at the end more
      // than half is consumed, so the free space is the whole buffer.
      {"doubling", std::string(10000, 'x') + "\n", 0, {4096, 4096, 8192, 16384}},
      // 4 KiB filled with a line and a quarter: the unfinished rest moves to
      // the front of a buffer of 8 KiB, whose free space the file no longer
      // fills; the LF found, more than half is consumed.
      {"filled with more than one line",
       line999 + std::string(5000, 'x') + "\n",
       0,
       {4096, 5096, 8192}},
      // Reads of 1,500 bytes never fill the buffer. A quarter consumed and
      // not full: no move; more than half consumed: move.
      {"more than half consumed",
       line999 + line999 + line999 + line999,
       1500,
       {4096, 2596, 4096, 3096}},
      // Reads of 2,048 bytes: the first leaves half the buffer free, the
      // second fills it, so the buffer doubles with the unfinished line at
      // its front; the third does not fill the rest.
      {"filled by the second read",
       line999 + std::string(5000, 'x') + "\n",
       2048,
       {4096, 2048, 5096, 8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::ScriptedSource source(c.content, c.step);
    Lines read = readAll(source);
    EXPECT_EQ(read.failure, std::nullopt);
    EXPECT_EQ(std::vector<std::size_t>(source.requestSizes.begin(), source.requestSizes.end()),
              c.requestSizes);
  }
}

// Short lines: a file that fills every read is read in pieces that double
// up to 64 KiB and no further; one whose reads come short stays at 4 KiB.
TEST(LineReader, ReadsShortLinesInPiecesAsLargeAsTheFileFills) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "RD|" + std::to_string(i) + "|meter\r\n";
  for (std::size_t step : {std::size_t{0}, std::size_t{1000}}) {
    SCOPED_TRACE(step);
    fakes::ScriptedSource source(content, step);
    Lines read = readAll(source);
    ASSERT_EQ(read.lines.size(), 20000u);
    EXPECT_EQ(read.lines[12345], "RD|12345|meter");
    EXPECT_EQ(*std::max_element(source.requestSizes.begin(), source.requestSizes.end()),
              step == 0 ? convert::LineReader::kLargestBufferSize
                        : convert::LineReader::kInitialBufferSize);
  }
}

}  // namespace
