#include "util/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// The mask of a block byte by byte: what the word and vector forms must give.
std::uint64_t plainBlockMask(const char* at, char byte) {
  std::uint64_t mask = 0;
  for (std::size_t n = 0; n < util::kBlockSize; ++n) {
    if (at[n] == byte) mask |= std::uint64_t{1} << n;
  }
  return mask;
}

std::vector<std::size_t> plainPlaces(std::string_view text, char byte) {
  std::vector<std::size_t> places;
  for (std::size_t n = 0; n < text.size(); ++n) {
    if (text[n] == byte) places.push_back(n);
  }
  return places;
}

template <class Lanes>
std::vector<std::size_t> scannedPlaces(std::string_view text, char byte) {
  std::vector<std::size_t> places;
  util::BlockPlaces block{util::kBeforeText, 0};
  for (;;) {
    block = util::nextBlockHolding<Lanes>(text, byte, block.start);
    if (block.bits == 0) break;
    EXPECT_LT(block.start, text.size());
    for (; block.bits != 0; block.bits &= block.bits - 1) {
      places.push_back(block.start + static_cast<std::size_t>(std::countr_zero(block.bits)));
    }
  }
  // Once at the end, it stays there.
  EXPECT_EQ(util::nextBlockHolding<Lanes>(text, byte, block.start).bits, 0u);
  return places;
}

// Bytes of a made-up line: mostly printable, with bytes above 0x7F and next
// to the wanted byte, where a wrong borrow or a signed compare would show.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    const unsigned char choices[] = {'a', '|', '{', '}', 0x7C ^ 0x80, 0xFF, 0x00, '0', ' '};
    const unsigned pick = (seed >> 16) % std::size(choices);
    byte = static_cast<char>(choices[pick]);
  }
  return bytes;
}

// The block scans of each lane set of the build, where the processor has it
// (else skipped, with the reason).
template <class Lanes>
class LaneScan : public testing::Test {
 protected:
  void SetUp() override {
    const auto usable = util::usableLaneSets();
    if (std::find(usable.begin(), usable.end(), Lanes::kSet) == usable.end()) {
      GTEST_SKIP() << "the processor lacks " << util::laneSetName(Lanes::kSet);
    }
  }
};
struct LaneSetName {
  template <class Lanes>
  static std::string GetName(int /*index*/) {
    return util::laneSetName(Lanes::kSet);
  }
};
using BuiltLanes = util::BuiltLaneTypes<testing::Types>;
TYPED_TEST_SUITE(LaneScan, BuiltLanes, LaneSetName);

// The choice takes the widest lane set the processor has, and a forced one
// while it is forced.
TEST(Lanes, TheWidestUsableIsInUseUnlessForced) {
  const auto usable = util::usableLaneSets();
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(usable.front(), util::LaneSet::words);
  EXPECT_EQ(util::lanesInUse(), usable.back());
  for (util::LaneSet set : usable) {
    const util::ForcedLanes forced(set);
    EXPECT_EQ(util::lanesInUse(), set);
    util::withLanesInUse([&]<class Lanes>(Lanes) { EXPECT_EQ(Lanes::kSet, set); });
  }
  EXPECT_EQ(util::lanesInUse(), usable.back());
}

// The place of the bit of every rank in words of every density, against
// the list of the set bits: the plain way of clearing bits, and the lane
// set's own selection where it has one.
TYPED_TEST(LaneScan, SelectsTheBitOfEveryRank) {
  using Lanes = TypeParam;
  std::vector<std::uint64_t> words = {
      0, ~std::uint64_t{0}, 0x5555555555555555u, std::uint64_t{1} << 63, 1, 0x8000000100000001u};
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int n = 0; n < 200; ++n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Sparse, even and dense words alike.
    const std::uint64_t other = state * 0xD1342543DE82EF95u;
    words.push_back(n % 3 == 0 ? state & other : n % 3 == 1 ? state : state | other);
  }
  for (std::uint64_t word : words) {
    std::vector<unsigned> setBits;
    for (unsigned bit = 0; bit < 64; ++bit) {
      if ((word >> bit & 1) != 0) setBits.push_back(bit);
    }
    for (unsigned rank = 0; rank < 64; ++rank) {
      SCOPED_TRACE(testing::Message() << std::hex << word << std::dec << " rank " << rank);
      const unsigned expected = rank < setBits.size() ? setBits[rank] : 64;
      EXPECT_EQ(util::selectBitByClearing(word, rank), expected);
      if constexpr (util::kSelectsBits<Lanes>) {
        EXPECT_EQ(Lanes::selectBit(word, rank), expected);
      }
    }
  }
}

// The mask of the lowest bits for every count up to and past a word, and
// for counts whose low eight bits alone would be small (a line's length
// left past a block), the plain way and the lane set's own.
TYPED_TEST(LaneScan, LowBitsOfEveryCount) {
  using Lanes = TypeParam;
  std::vector<std::size_t> counts;
  for (std::size_t count = 0; count <= 300; ++count) counts.push_back(count);
  for (std::size_t count : {511uz, 512uz, 513uz, 65536uz, 65536uz + 3, std::size_t{1} << 40}) {
    counts.push_back(count);
  }
  for (std::size_t count : counts) {
    SCOPED_TRACE(testing::Message() << "count " << count);
    std::uint64_t expected = 0;
    for (std::size_t bit = 0; bit < std::min<std::size_t>(count, 64); ++bit) {
      expected |= std::uint64_t{1} << bit;
    }
    EXPECT_EQ(util::lowBitsByShifts(count), expected);
    EXPECT_EQ(util::lowBits<Lanes>(count), expected);
  }
}

// The wanted byte alone and next to every other byte at every place of a
// block; and the masks of 16 bytes.
TYPED_TEST(LaneScan, BlockMaskMarksTheByteAtEveryPlace) {
  using Lanes = TypeParam;
  const char wantedBytes[] = {'|', '\n', '\0', static_cast<char>(0xFF), static_cast<char>(0x80)};
  for (char wanted : wantedBytes) {
    for (std::size_t place = 0; place < util::kBlockSize; ++place) {
      for (unsigned other = 0; other < 256; other += 17) {
        std::string block(util::kBlockSize, static_cast<char>(other));
        block[place] = wanted;
        SCOPED_TRACE(testing::Message()
                     << "byte " << int(wanted) << " at " << place << " among " << other);
        const std::uint64_t expected = plainBlockMask(block.data(), wanted);
        EXPECT_EQ(util::blockMask<Lanes>(block.data(), wanted), expected);
        // The lane from each place that leaves a whole one, and the fixed
        // 16 bytes.
        if (place + Lanes::kWidth <= util::kBlockSize) {
          const std::uint64_t laneBits = (std::uint64_t{1} << Lanes::kWidth) - 1;
          EXPECT_EQ(Lanes::mask(block.data() + place, wanted), expected >> place & laneBits);
        }
        if (place + 16 <= util::kBlockSize) {
          const auto lane = static_cast<unsigned>(expected >> place & 0xFFFF);
          EXPECT_EQ(Lanes::laneMask(block.data() + place, wanted), lane);
        }
      }
    }
  }
}

// Every byte value at every place, against ranges that differ from place to
// place (a single byte, a span, the whole range, the top of it, spans
// across the high bit, the lowest and a high single byte), in each lane
// set's form and byte by byte; and joined with a second test that always
// holds, on either side, each lane with its own ranges.
TYPED_TEST(LaneScan, BytesWithinTheRangeOfTheirPlace) {
  using Lanes = TypeParam;
  util::LaneRanges ranges{};
  for (std::size_t n = 0; n < 16; ++n) {
    const unsigned char pairs[][2] = {{'-', '-'},   {'0', '9'},   {0x00, 0xFF}, {0x80, 0xFF},
                                      {0x7F, 0x80}, {0x41, 0xC1}, {0x00, 0x00}, {0xFE, 0xFE}};
    ranges.lowest[n] = pairs[n % 8][0];
    ranges.highest[n] = pairs[n % 8][1];
  }
  util::LaneRanges anyByte{};
  std::ranges::fill(anyByte.highest, 0xFF);
  const std::string inRange("-0\x00\x80\x7F\xC1\x00\xFE-5a\xFF\x80\x41\x00\xFE", 16);
  ASSERT_EQ(inRange.size(), 16u);
  EXPECT_TRUE(Lanes::bytesWithin(inRange.data(), ranges));
  EXPECT_TRUE(util::detail::bytesWithinOneByOne(inRange.data(), ranges));
  for (std::size_t place = 0; place < 16; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string bytes = inRange;
      bytes[place] = static_cast<char>(byte);
      const bool expected = byte >= ranges.lowest[place] && byte <= ranges.highest[place];
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << place);
      EXPECT_EQ(Lanes::bytesWithin(bytes.data(), ranges), expected);
      EXPECT_EQ(util::detail::bytesWithinOneByOne(bytes.data(), ranges), expected);
      EXPECT_EQ(Lanes::bothWithin(bytes.data(), ranges, bytes.data(), anyByte), expected);
      EXPECT_EQ(Lanes::bothWithin(bytes.data(), anyByte, bytes.data(), ranges), expected);
      EXPECT_EQ(Lanes::bothWithin(inRange.data(), ranges, bytes.data(), ranges), expected);
    }
  }
}

// Each of four bytes, and every other byte, at every place of a lane: the
// bytes that force quotes, four whose low four bits differ (which AVX2 takes
// by a shuffle), and four that share them or reach above 0x7F (which it
// leaves to the compares).
TYPED_TEST(LaneScan, LaneMaskOfAnyOfFourBytes) {
  using Lanes = TypeParam;
  const char byteSets[][4] = {{',', '"', '\r', '\n'},
                              {'\0', 'a', 'B', 0x7F},
                              {'a', 'q', '1', '!'},
                              {',', static_cast<char>(0xAC), '"', '\n'},
                              {'\0', static_cast<char>(0x80), static_cast<char>(0xFF), ' '}};
  for (const auto& anyOf : byteSets) {
    for (std::size_t place = 0; place < 16; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string lane(16, 'x');
        lane[place] = static_cast<char>(byte);
        lane[(place + 5) % 16] = anyOf[1];
        unsigned expected = 0;
        for (std::size_t n = 0; n < 16; ++n) {
          if (std::ranges::find(anyOf, lane[n]) != std::end(anyOf)) expected |= 1u << n;
        }
        SCOPED_TRACE(testing::Message()
                     << "bytes " << int(anyOf[0]) << " " << int(anyOf[1]) << " " << int(anyOf[2])
                     << " " << int(anyOf[3]) << ", byte " << byte << " at " << place);
        EXPECT_EQ(Lanes::laneMaskOfAny(lane.data(), anyOf), expected);
      }
    }
  }
}

TYPED_TEST(LaneScan, BlockMaskOfMixedBytesAtEveryAlignment) {
  using Lanes = TypeParam;
  const std::string bytes = noise(util::kBlockSize + 16, 7);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (char wanted : {'|', ' ', static_cast<char>(0xFF), '\0'}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", byte " << int(wanted));
      const char* block = bytes.data() + offset;
      const std::uint64_t expected = plainBlockMask(block, wanted);
      EXPECT_NE(expected, 0u);
      EXPECT_EQ(util::blockMask<Lanes>(block, wanted), expected);
    }
  }
}

// Texts of every length up to three blocks and a half, at every alignment,
// with the byte at every single place, and with it nowhere or everywhere.
TYPED_TEST(LaneScan, FindsEveryPlaceInTextsOfEveryLength) {
  using Lanes = TypeParam;
  std::string storage(16 + 240, 'x');
  for (std::size_t length = 0; length <= 224; ++length) {
    for (std::size_t offset : {0uz, 1uz, 7uz, 13uz}) {
      const std::string_view text(storage.data() + offset, length);
      SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset);
      std::fill(storage.begin(), storage.end(), 'x');
      EXPECT_EQ(scannedPlaces<Lanes>(text, '|'), plainPlaces(text, '|'));
      for (std::size_t place = 0; place < length; ++place) {
        storage[offset + place] = '|';
        ASSERT_EQ(scannedPlaces<Lanes>(text, '|'), std::vector<std::size_t>{place})
            << "place " << place;
        storage[offset + place] = 'x';
      }
      // Just before and after the text, where a scan must not look.
      if (offset > 0) storage[offset - 1] = '|';
      storage[offset + length] = '|';
      EXPECT_TRUE(scannedPlaces<Lanes>(text, '|').empty());
      std::fill(storage.begin() + static_cast<std::ptrdiff_t>(offset),
                storage.begin() + static_cast<std::ptrdiff_t>(offset + length), '|');
      EXPECT_EQ(scannedPlaces<Lanes>(text, '|'), plainPlaces(text, '|'));
    }
  }
}

TYPED_TEST(LaneScan, FindsEveryPlaceAmongMixedBytes) {
  using Lanes = TypeParam;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string text = noise(seed * 7, seed);
    for (char wanted : {'|', static_cast<char>(0xFF), '\0', ' '}) {
      SCOPED_TRACE(testing::Message() << "length " << text.size() << ", byte " << int(wanted));
      EXPECT_EQ(scannedPlaces<Lanes>(text, wanted), plainPlaces(text, wanted));
    }
  }
}

// A short block at every length, with the byte in it and right after it,
// where the mask must not reach.
TYPED_TEST(LaneScan, ShortBlockMaskCoversOnlyItsBytes) {
  using Lanes = TypeParam;
  for (std::size_t size = 0; size < util::kBlockSize; ++size) {
    const std::string bytes = noise(size, static_cast<std::uint32_t>(size) + 3) + "||";
    SCOPED_TRACE(testing::Message() << "size " << size);
    std::string padded(bytes, 0, size);
    padded.resize(util::kBlockSize, 'x');
    EXPECT_EQ(util::shortBlockMask<Lanes>(bytes.data(), size, '|'),
              plainBlockMask(padded.data(), '|'));
  }
}

// The first place of the byte, byte by byte: what every form of findByte must
// give.
const char* plainFind(std::string_view text, char byte) {
  for (const char& candidate : text) {
    if (candidate == byte) return &candidate;
  }
  return nullptr;
}

struct FindForm {
  const char* name;
  const char* (*find)(std::string_view, char);
};
// The forms of a lane set: its findByte (the C library's memchr where the
// lane set takes it), its loop of lanes, and with words the loop of words.
template <class Lanes>
std::vector<FindForm> findForms() {
  std::vector<FindForm> forms = {{"findByte", util::findByte<Lanes>},
                                 {"lanes", util::detail::findByteByLanes<Lanes>}};
  if (Lanes::kSet == util::LaneSet::words) {
    forms.push_back({"words", util::detail::findByteByWords});
  }
  return forms;
}

// Texts of every length up to two lanes and a half of 32 bytes, at odd starting alignments, with
// the byte at every place alone and followed by more of it, and nowhere. The
// bytes around it differ from the wanted byte in one bit, where a borrow or a
// signed compare would show. Each text ends its allocation (a read past it is
// caught under AddressSanitizer) or is followed by the wanted byte, as is the
// byte before it: no search may look there.
TYPED_TEST(LaneScan, FindByteFindsTheFirstPlaceInTextsOfEveryLength) {
  const unsigned char nearMisses[] = {0x01, 0x80, 0x02, 0x40, 0x7F, 0xFF};
  for (const FindForm& form : findForms<TypeParam>()) {
    for (char wanted : {'\n', '|', static_cast<char>(0x80), '\0'}) {
      for (std::size_t length = 0; length <= 80; ++length) {
        for (std::size_t offset : {0uz, 1uz, 3uz, 7uz, 13uz}) {
          for (bool byteAfter : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << form.name << ", byte " << int(wanted) << ", length " << length
                         << ", offset " << offset << (byteAfter ? ", the byte after it" : ""));
            const std::size_t size = offset + length + (byteAfter ? 1 : 0);
            auto storage = std::make_unique<char[]>(size);
            auto fill = [&] {
              for (std::size_t n = 0; n < size; ++n) {
                storage[n] = static_cast<char>(wanted ^ nearMisses[n % std::size(nearMisses)]);
              }
              if (offset > 0) storage[offset - 1] = wanted;
              if (byteAfter) storage[size - 1] = wanted;
            };
            const std::string_view text(storage.get() + offset, length);
            fill();
            ASSERT_EQ(form.find(text, wanted), nullptr);
            for (std::size_t place = 0; place < length; ++place) {
              fill();
              storage[offset + place] = wanted;
              ASSERT_EQ(form.find(text, wanted), text.data() + place) << "alone at " << place;
              if (place + 1 < length) storage[offset + place + 1] = wanted;
              storage[offset + length - 1] = wanted;
              ASSERT_EQ(form.find(text, wanted), text.data() + place) << "first at " << place;
            }
          }
        }
      }
    }
  }
}

TYPED_TEST(LaneScan, FindByteAmongMixedBytes) {
  for (const FindForm& form : findForms<TypeParam>()) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      const std::string text = noise(seed * 7, seed);
      for (std::size_t from = 0; from < 17 && from <= text.size(); ++from) {
        const std::string_view rest = std::string_view(text).substr(from);
        for (char wanted : {'|', static_cast<char>(0xFF), '\0', ' '}) {
          SCOPED_TRACE(testing::Message() << form.name << ", length " << text.size() << ", from "
                                          << from << ", byte " << int(wanted));
          EXPECT_EQ(form.find(rest, wanted), plainFind(rest, wanted));
        }
      }
    }
  }
}

}  // namespace
