/*
 * The tests push text, bytes and characters into an OutputBuffer and check what reaches a fake
 * sink that records the bytes it took and the size of each write call. Bytes still held back are
 * read through pending(), so both sides of the buffer are compared. A writing call or flush gives
 * back a failure or nothing, so EXPECT_FALSE means success. The later tests script the sink to
 * fail or take only part, and check that the first failure stays and stops further writes.
 */
#include "convert/output_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>

#include "fake_streams.h"
#include "output_buffer_probe.h"

namespace {

using convert::OutputBuffer;

// Sizes are derived from the real capacity, but the tests also use fixed ones: it must be at least
// 1808, or the tail of the long text would itself be split.
constexpr std::size_t capacity = OutputBuffer::kCapacity;
const std::string diskFull = "write /out/R1.csv: No space left on device";

// Bytes that differ from position to position, so that a dropped, doubled or
// shifted piece shows in a comparison.
std::string numberedBytes(std::size_t size) {
  std::string text;
  // The letters run from a to w and start again at index 23, so a shift by a multiple of 23 bytes
  // would go unseen.
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 23));
  return text;
}

TEST(OutputBufferTest, HoldsBytesUntilFlushedThenWritesThemInOneCall) {
  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);

  EXPECT_FALSE(buffer.writeText("RD|1"));
  EXPECT_FALSE(buffer.writeByte('|'));
  // The accented letter takes two bytes, which makes 4 + 1 + 2 = 7 bytes for the single write
  // below.
  EXPECT_FALSE(buffer.writeCharacter(U'\u00e9'));
  EXPECT_TRUE(sink.writeSizes.empty());

  EXPECT_FALSE(buffer.flush());
  EXPECT_EQ(sink.written, "RD|1|\xC3\xA9");
  EXPECT_EQ(sink.writeSizes, (std::deque<std::size_t>{7}));

  EXPECT_FALSE(buffer.flush());
  EXPECT_EQ(sink.writeSizes.size(), 1u) << "an empty buffer makes no write call";
}

TEST(OutputBufferTest, LongTextReachesTheFileInPiecesOfTheWholeBuffer) {
  const std::string text = numberedBytes(2 * capacity + 1808);
  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);

  EXPECT_FALSE(buffer.writeText(text));
  // The last 1808 bytes do not fill the buffer, so they wait for the flush.
  EXPECT_EQ(sink.writeSizes, (std::deque<std::size_t>{capacity, capacity}));

  EXPECT_FALSE(buffer.flush());
  EXPECT_EQ(sink.writeSizes, (std::deque<std::size_t>{capacity, capacity, 1808}));
  EXPECT_EQ(sink.written, text);
}

TEST(OutputBufferTest, SmallWritesFillTheBufferExactlyBeforeEachWrite) {
  const std::string text = numberedBytes(3 * capacity + 100);
  fakes::RecordingSink sink;
  OutputBuffer buffer(sink);

  // Pieces of 1 to 9 bytes, mixing text and single bytes.
  std::size_t position = 0;
  // The step runs 1, 2, up to 9 and then 9 % 9 + 1 = 1 again; the last piece is cut to what is
  // left of the text.
  for (std::size_t step = 1; position < text.size(); step = step % 9 + 1) {
    std::size_t size = std::min(step, text.size() - position);
    if (size == 1) {
      ASSERT_FALSE(buffer.writeByte(text[position]));
    } else {
      ASSERT_FALSE(buffer.writeText(text.substr(position, size)));
    }
    position += size;
  }
  EXPECT_FALSE(buffer.flush());

  // Full pieces of exactly the capacity show that a text crossing the end of the buffer is split
  // there, not moved whole into the next write.
  EXPECT_EQ(sink.writeSizes, (std::deque<std::size_t>{capacity, capacity, capacity, 100}));
  EXPECT_EQ(sink.written, text);
}

TEST(OutputBufferTest, EncodesCharactersAsUtf8) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  // The values sit on both sides of each change in encoded length, such as 0x7FF with two bytes
  // and 0x800 with three.
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // No scalar values: stored as U+FFFD.
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.codePoint));
    fakes::RecordingSink sink;
    OutputBuffer buffer(sink);
    EXPECT_FALSE(buffer.writeCharacter(c.codePoint));
    EXPECT_FALSE(buffer.flush());
    EXPECT_EQ(sink.written, c.bytes);
  }
}

// A character beyond ASCII needs four free bytes, so that its encoding never
// straddles two writes; ASCII needs one.
TEST(OutputBufferTest, FlushesBeforeACharacterWhenFewerThanFourBytesAreFree) {
  struct Case {
    std::size_t filled;
    char32_t codePoint;
    std::size_t firstPiece;  // 0: nothing written before the flush
    std::size_t encodedSize;
  };
  // With three bytes free, a two-byte character would fit, yet the front is written first and only
  // 2 bytes stay pending. With four free, nothing is written and capacity - 2 bytes are pending.
  const Case cases[] = {
      {capacity - 4, U'\u00e9', 0, 2},
      {capacity - 3, U'\u00e9', capacity - 3, 2},
      {capacity - 2, U'\u20ac', capacity - 2, 3},
      {capacity - 1, U'\U0001F600', capacity - 1, 4},
      {capacity - 4, U'\U0001F600', 0, 4},
      {capacity - 1, U'x', 0, 1},
      {capacity, U'x', capacity, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filled " << c.filled << ", U+" << std::hex
                                    << static_cast<unsigned>(c.codePoint));
    fakes::RecordingSink sink;
    OutputBuffer buffer(sink);
    const std::string front = numberedBytes(c.filled);
    ASSERT_FALSE(buffer.writeText(front));
    // Even a completely full buffer is not written until something more arrives; the last case
    // depends on this.
    ASSERT_TRUE(sink.writeSizes.empty());

    EXPECT_FALSE(buffer.writeCharacter(c.codePoint));
    if (c.firstPiece == 0) {
      EXPECT_TRUE(sink.writeSizes.empty());
    } else {
      EXPECT_EQ(sink.writeSizes, (std::deque<std::size_t>{c.firstPiece}));
      EXPECT_EQ(sink.written, front);
    }
    // The first piece is either nothing or the whole front, so the subtraction cannot go below
    // zero.
    EXPECT_EQ(pending(buffer).size(), c.filled - c.firstPiece + c.encodedSize);
  }
}

TEST(OutputBufferTest, AFailedWriteIsKeptAndNothingReachesTheFileAfterwards) {
  fakes::RecordingSink sink;
  // The very first write fails and takes no bytes, so the full buffer stays pending.
  sink.failFrom(0, diskFull);
  OutputBuffer buffer(sink);
  const std::string text = numberedBytes(capacity + 900);

  // The text fills the buffer, the flush fails, and the text's tail stays out.
  auto failure = buffer.writeText(text);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, diskFull);
  EXPECT_EQ(pending(buffer), text.substr(0, capacity));

  ASSERT_TRUE(buffer.keptFailure());
  EXPECT_EQ(buffer.keptFailure()->text, diskFull);
  EXPECT_EQ(buffer.writeText("x")->text, diskFull);
  // Even an empty text, which adds nothing, reports the kept failure.
  EXPECT_EQ(buffer.writeText("")->text, diskFull);
  EXPECT_EQ(buffer.writeByte('x')->text, diskFull);
  EXPECT_EQ(buffer.writeCharacter(U'x')->text, diskFull);
  EXPECT_EQ(buffer.writeCharacter(U'\u00e9')->text, diskFull);
  EXPECT_EQ(buffer.flush()->text, diskFull);

  EXPECT_EQ(sink.writeSizes.size(), 1u);
  EXPECT_EQ(pending(buffer), text.substr(0, capacity)) << "nothing was added after the failure";
}

TEST(OutputBufferTest, AFileThatTakesPartWithoutAFailureGivesShortWrite) {
  fakes::RecordingSink sink;
  // The sink takes 1000 bytes and reports no failure, so the buffer has to notice the shortfall
  // itself.
  sink.script({1000, std::nullopt});
  OutputBuffer buffer(sink);
  const std::string text = numberedBytes(capacity);
  ASSERT_FALSE(buffer.writeText(text));

  auto failure = buffer.flush();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "short write");
  EXPECT_EQ(sink.written, text.substr(0, 1000));
  EXPECT_EQ(pending(buffer), text.substr(1000)) << "the rest moves to the front";

  // The rest is still pending, but a second flush returns the kept failure without trying the sink
  // again.
  EXPECT_EQ(buffer.flush()->text, "short write");
  EXPECT_EQ(buffer.keptFailure()->text, "short write");
  EXPECT_EQ(sink.writeSizes.size(), 1u);
  EXPECT_EQ(sink.written, text.substr(0, 1000));
}

TEST(OutputBufferTest, AFailureReportedWithPartOfTheBytesKeepsItsOwnText) {
  fakes::RecordingSink sink;
  // Here 100 of 300 bytes are taken and a failure is reported too; the sink's text wins over
  // "short write".
  sink.script({100, "write /out/R1.csv: Input/output error"});
  OutputBuffer buffer(sink);
  const std::string text = numberedBytes(300);
  ASSERT_FALSE(buffer.writeText(text));

  auto failure = buffer.flush();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "write /out/R1.csv: Input/output error");
  EXPECT_EQ(sink.written, text.substr(0, 100));
  EXPECT_EQ(pending(buffer), text.substr(100));
}

TEST(OutputBufferTest, AFailureReportedWithAllBytesTakenIsStillKept) {
  fakes::RecordingSink sink;
  sink.script({3, diskFull});
  OutputBuffer buffer(sink);
  ASSERT_FALSE(buffer.writeText("abc"));

  EXPECT_EQ(buffer.flush()->text, diskFull);
  EXPECT_EQ(pending(buffer), "");
  // The buffer is empty and has room, yet the byte is refused because of the kept failure.
  EXPECT_EQ(buffer.writeByte('d')->text, diskFull);
  EXPECT_EQ(sink.writeSizes.size(), 1u);
}

}  // namespace
