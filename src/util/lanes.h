#pragma once

// Masks of the bytes of a text, one bit per byte (bit n for byte n), so that
// the places of a byte come out of a mask without looking at the bytes again.
//
// This header is the one place of the program's choice of processor
// instructions. A lane set is the width of bytes one instruction looks at:
//
//   WordLanes  8 bytes, a 64-bit word of util/word.h (any machine)
//   Sse2Lanes  16 bytes, SSE2 (every x86-64)
//   Avx2Lanes  32 bytes, AVX2, with BMI1, BMI2 and LZCNT (where the
//              processor reports all four)
//
// Each lane set gives the mask of one lane (`mask`) and runs a piece of work
// in a function of its own compiled for its instructions (`run`: out of
// line, with everything the work calls inlined into it, as GCC's flatten
// does, so that the conversion loop made for a lane set is one function as it
// was when there was one lane set). The block scans are written once over a
// lane set (blockMask here, nextBlockHolding and findByteByLanes in
// util/byte_scan.h, the record walk, the conversion loop), and each lane set
// makes its own copy of them. The lanes a run takes are chosen once, at the
// first call of lanesInUse: the widest the processor reports. A caller that
// loops (the conversion of a file) takes the choice once before its loop, by
// withLanesInUse, and then runs a copy of the whole loop made for that lane
// set, with no call or test of the choice per line.
//
// Every piece of work that looks at several bytes at once takes its
// instructions from the lane set it runs with: the block scans, and the
// 16-byte tests (laneMask, laneMaskOfAny, bytesWithin, bothWithin: a field's
// ends, a value that may need quotes, a timestamp's shape), which are members of each
// lane set. Code written over a lane set takes the one of its loop (the
// record walk's trims, the usual row's quote tests); code compiled once,
// outside the loops made for each lane set, takes BaselineLanes, the widest
// lane set every processor the build runs on has (the timestamp reader's
// shape test: link-time optimisation inlines it into each loop all the same,
// so it runs there on that loop's processor, with its encoding of the
// baseline's instructions, but not with instructions the baseline lacks).
//
// Two choices are made when compiled, here and nowhere else, because the
// start cannot make them:
//
//   - Which lane sets the build has (FBF2CSV_LANES_SSE2, FBF2CSV_LANES_AVX2
//     below): their forms are the compiler's intrinsics, which a machine
//     without them (a big-endian one, say) does not have. FBF2CSV_NO_AVX2
//     (the CMake option of that name, the `sse2` preset) leaves AVX2 out, as
//     on a processor without it; FBF2CSV_PORTABLE (the `portable` preset)
//     leaves only words. Every suite runs on each of the three through those
//     presets.
//   - How a lane set narrower than a block finds a line's end
//     (kSearchesByCLibrary): with the C library's memchr where that library
//     is known to be faster than the program's own loop (the GNU C library's,
//     which picks its own vector width at start), else with the lane set's
//     own loop (the Windows C library's memchr looks at one byte at a time).
//     Which C library the program is linked with is known only to the
//     compiler.
//
// The word form of each scan stays callable (the scan with WordLanes), and so
// does the plain twin (detail::bytesWithinOneByOne, selectBitByClearing), so
// that the tests hold every lane set the processor has to it in one run
// (usableLaneSets, ForcedLanes).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/word.h"

#if defined(__SSE2__) && !defined(FBF2CSV_PORTABLE)
#define FBF2CSV_LANES_SSE2 1
#include <emmintrin.h>
#else
#define FBF2CSV_LANES_SSE2 0
#endif

// AVX2 is compiled for a function of its own (the target attribute of GCC and
// clang), so the rest of the program runs on any x86-64.
#if FBF2CSV_LANES_SSE2 && defined(__GNUC__) && !defined(FBF2CSV_NO_AVX2)
#define FBF2CSV_LANES_AVX2 1
#include <immintrin.h>
#else
#define FBF2CSV_LANES_AVX2 0
#endif

// Whether a narrower lane set finds a line's end with the C library's memchr
// (the second choice made when compiled, above).
#if defined(__GLIBC__) && !defined(FBF2CSV_PORTABLE)
#define FBF2CSV_LANES_C_LIBRARY_SEARCH 1
#else
#define FBF2CSV_LANES_C_LIBRARY_SEARCH 0
#endif

namespace util {

// The bytes of a 16-byte test, and of a block mask.
inline constexpr std::size_t kLaneSize = 16;
inline constexpr std::size_t kBlockSize = 64;

// The lane sets, narrowest first.
enum class LaneSet { words, sse2, avx2 };

// The name of a lane set, as the tests and the benchmarks print it.
constexpr const char* laneSetName(LaneSet set) {
  switch (set) {
    case LaneSet::words:
      return "words";
    case LaneSet::sse2:
      return "sse2";
    case LaneSet::avx2:
      return "avx2";
  }
  return "?";
}

// The lowest and the highest byte (as unsigned values) allowed at each of
// the 16 places of a 16-byte test (bytesWithin; bothWithin, two such tests
// that hold together, joined before their one mask).
struct LaneRanges {
  unsigned char lowest[kLaneSize];
  unsigned char highest[kLaneSize];
};

namespace detail {

// Whether each byte lane of `x` is at least the lane of `least`, as the
// high bit of the lane: where the high bits differ, that of `x`; where
// they agree, whether the low seven bits of `x` take those of `least` away
// without a borrow (with the high bit set first, no borrow leaves a lane).
inline std::uint64_t lanesAtLeast(std::uint64_t x, std::uint64_t least) {
  constexpr std::uint64_t kHigh = lanes<std::uint64_t>(0x80);
  const std::uint64_t lowDifference = (x | kHigh) - (least & ~kHigh);
  return ((x & ~least) | (~(x ^ least) & lowDifference)) & kHigh;
}

// bytesWithin byte by byte: the plain twin of every lane set's form.
inline bool bytesWithinOneByOne(const char* at, const LaneRanges& ranges) {
  bool within = true;
  for (std::size_t n = 0; n < kLaneSize; ++n) {
    const auto byte = static_cast<unsigned char>(at[n]);
    within &= byte >= ranges.lowest[n] && byte <= ranges.highest[n];
  }
  return within;
}

// The 16-byte tests by words, eight places at a time.
struct WordLaneTests {
  static unsigned laneMask(const char* at, char byte) {
    auto half = [&](std::size_t n) {
      return gatherHighBits(matchingBits(loadLittleEndian<std::uint64_t>(at + n), byte)) << n;
    };
    return half(0) | half(8);
  }
  static unsigned laneMaskOfAny(const char* at, const char (&bytes)[4]) {
    return laneMask(at, bytes[0]) | laneMask(at, bytes[1]) | laneMask(at, bytes[2]) |
           laneMask(at, bytes[3]);
  }
  static bool bytesWithin(const char* at, const LaneRanges& ranges) {
    constexpr std::uint64_t kHigh = lanes<std::uint64_t>(0x80);
    bool within = true;
    for (std::size_t n = 0; n < kLaneSize; n += 8) {
      const auto bytes = loadLittleEndian<std::uint64_t>(at + n);
      const auto lowest =
          loadLittleEndian<std::uint64_t>(reinterpret_cast<const char*>(ranges.lowest) + n);
      const auto highest =
          loadLittleEndian<std::uint64_t>(reinterpret_cast<const char*>(ranges.highest) + n);
      within &= (lanesAtLeast(bytes, lowest) & lanesAtLeast(highest, bytes)) == kHigh;
    }
    return within;
  }
  static bool bothWithin(const char* first, const LaneRanges& firstRanges, const char* second,
                         const LaneRanges& secondRanges) {
    // Words have no mask to join: the second test is made only when the first holds.
    return bytesWithin(first, firstRanges) && bytesWithin(second, secondRanges);
  }
};

// Whether the four bytes are below 0x80 and differ in their low four bits.
inline bool haveDistinctLowBits(const char (&bytes)[4]) {
  unsigned seen = 0;
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80) return false;
    seen |= 1u << (value & 0x0Fu);
  }
  return std::popcount(seen) == 4;
}

#if FBF2CSV_LANES_SSE2
// The 16-byte tests with SSE2: one lane. Not compiled for AVX2, so that a
// function compiled for any x86-64 inlines them too; code compiled for AVX2
// inlines them with its own encoding.
struct Sse2LaneTests {
  static __m128i loadLane(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  // Bit n for each of the 16 bytes whose high bit is set in `lanes`.
  static unsigned highBits(__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
  }
  // Lane k (0 to 3) of four that hold, between them, each of the four bytes
  // at every place: place n holds bytes[(k + n + n / 4) % 4]. For bytes known
  // when compiled, the lane is a constant of no repeating pattern, which the
  // compiler keeps in memory and compares from there in one instruction; a
  // lane of one byte repeated is built anew (a move, a transfer and a
  // broadcast) at each use in a loop too large to keep it in a register, as
  // the conversion loop made for AVX2 is.
  static __m128i spreadLane(const char (&bytes)[4], std::size_t k) {
    auto at = [&](std::size_t place) { return bytes[(k + place + place / 4) % 4]; };
    return _mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9),
                         at(10), at(11), at(12), at(13), at(14), at(15));
  }

  static unsigned laneMask(const char* at, char byte) {
    return highBits(_mm_cmpeq_epi8(loadLane(at), _mm_set1_epi8(byte)));
  }
  static unsigned laneMaskOfAny(const char* at, const char (&bytes)[4]) {
    const __m128i lane = loadLane(at);
    auto equal = [&](std::size_t k) { return _mm_cmpeq_epi8(lane, spreadLane(bytes, k)); };
    return highBits(
        _mm_or_si128(_mm_or_si128(equal(0), equal(1)), _mm_or_si128(equal(2), equal(3))));
  }
  // 0xFF at each place whose byte is within its range.
  static __m128i placesWithin(const char* at, const LaneRanges& ranges) {
    const __m128i bytes = loadLane(at);
    const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.lowest));
    const __m128i highest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.highest));
    const __m128i aboveLowest = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lowest), bytes);
    const __m128i belowHighest = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
    return _mm_and_si128(aboveLowest, belowHighest);
  }
  static bool bytesWithin(const char* at, const LaneRanges& ranges) {
    return highBits(placesWithin(at, ranges)) == 0xFFFF;
  }
  static bool bothWithin(const char* first, const LaneRanges& firstRanges, const char* second,
                         const LaneRanges& secondRanges) {
    return highBits(_mm_and_si128(placesWithin(first, firstRanges),
                                  placesWithin(second, secondRanges))) == 0xFFFF;
  }
};
#endif

}  // namespace detail

// A lane set: the width of its lanes (kWidth) and the mask of one lane
// (`mask`); `run`, the function of its own in which a piece of work runs
// compiled for its instructions; the 16-byte tests (laneMask, laneMaskOfAny,
// bytesWithin, from a detail::...LaneTests); and whether a line's end is
// found with the C library's memchr (kSearchesByCLibrary).
struct WordLanes : detail::WordLaneTests {
  static constexpr LaneSet kSet = LaneSet::words;
  static constexpr std::size_t kWidth = 8;
  static constexpr bool kSearchesByCLibrary = false;
  static unsigned mask(const char* at, char byte) {
    return gatherHighBits(matchingBits(loadLittleEndian<std::uint64_t>(at), byte));
  }
  template <class Work>
  [[gnu::noinline, gnu::flatten]] static decltype(auto) run(Work&& work) {
    return work();
  }
};

#if FBF2CSV_LANES_SSE2
struct Sse2Lanes : detail::Sse2LaneTests {
  static constexpr LaneSet kSet = LaneSet::sse2;
  static constexpr std::size_t kWidth = 16;
  static constexpr bool kSearchesByCLibrary = FBF2CSV_LANES_C_LIBRARY_SEARCH != 0;
  static unsigned mask(const char* at, char byte) { return laneMask(at, byte); }
  template <class Work>
  [[gnu::noinline, gnu::flatten]] static decltype(auto) run(Work&& work) {
    return work();
  }
};
#endif

// The place of the set bit of `word` that has `rank` set bits below it,
// the bits cleared one by one: the plain way, which a lane set's own
// selectBit is held equal to. 64 when the word has no such bit.
inline unsigned selectBitByClearing(std::uint64_t word, unsigned rank) {
  for (; rank > 0 && word != 0; --rank) word &= word - 1;
  return static_cast<unsigned>(std::countr_zero(word));
}

// The mask of the lowest `count` bits, all 64 when `count` is 64 or more, by
// shifts and without a branch: the plain way, which a lane set's own lowBits
// is held equal to.
inline std::uint64_t lowBitsByShifts(std::size_t count) {
  const std::uint64_t whole = 0 - std::uint64_t{count >= 64};
  return whole | ((std::uint64_t{1} << (count % 64)) - 1);
}

#if FBF2CSV_LANES_AVX2
// Its mask is inlined only into code compiled for AVX2: a kernel of these
// lanes runs inside `run`, which is, and is inlined into it (the kernels are
// always_inline). The caller of `run` runs on any processor. The processors
// with AVX2 have BMI1, BMI2 and LZCNT too (it is asked all the same): a bit
// of a given rank is then one deposit and one count (selectBit), which the
// record walk uses in place of stepping through the bits below it, a mask of
// the lowest bits one zeroing of the high bits (lowBits), and a count of the
// leading bits (the trims') one instruction. Its 16-byte tests
// are those of SSE2, in the encoding of AVX2 inside `run`, but for
// laneMaskOfAny, which takes the byte shuffle of SSSE3. Its line ends come
// from block masks (convert/line_reader.h), never from a search.
struct Avx2Lanes : detail::Sse2LaneTests {
  static constexpr LaneSet kSet = LaneSet::avx2;
  static constexpr std::size_t kWidth = 32;
  static constexpr bool kSearchesByCLibrary = false;
  [[gnu::target("avx2")]] static unsigned mask(const char* at, char byte) {
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(lane, _mm256_set1_epi8(byte))));
  }
  // laneMaskOfAny by one shuffle, for four bytes below 0x80 whose low four
  // bits differ (the bytes that force quotes): a table gives, for the low
  // four bits of each byte of the lane, the one of the four bytes that has
  // them, or 0x80; a byte is one of the four where it equals its entry (the
  // shuffle gives 0 for a byte of 0x80 or more, which is never its entry).
  // Other bytes go the way of SSE2. For bytes known when compiled, the test
  // of the four bytes and the table are worked out then.
  [[gnu::target("avx2")]] static unsigned laneMaskOfAny(const char* at, const char (&bytes)[4]) {
    if (!detail::haveDistinctLowBits(bytes)) return Sse2LaneTests::laneMaskOfAny(at, bytes);
    auto entry = [&](int lowBits) {
      char value = static_cast<char>(0x80);
      for (char byte : bytes) value = (byte & 0x0F) == lowBits ? byte : value;
      return value;
    };
    const __m128i table = _mm_setr_epi8(entry(0), entry(1), entry(2), entry(3), entry(4), entry(5),
                                        entry(6), entry(7), entry(8), entry(9), entry(10),
                                        entry(11), entry(12), entry(13), entry(14), entry(15));
    const __m128i lane = loadLane(at);
    return highBits(_mm_cmpeq_epi8(lane, _mm_shuffle_epi8(table, lane)));
  }
  // lowBitsByShifts in one instruction after a clamp.
  [[gnu::target("avx2,bmi,bmi2")]] static std::uint64_t lowBits(std::size_t count) {
    return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min<std::size_t>(count, 64)));
  }
  // selectBitByClearing in two instructions; `rank` below 64.
  [[gnu::target("avx2,bmi,bmi2")]] static unsigned selectBit(std::uint64_t word, unsigned rank) {
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << rank, word)));
  }
  template <class Work>
  [[gnu::target("avx2,bmi,bmi2,lzcnt"), gnu::noinline, gnu::flatten]] static decltype(auto) run(
      Work&& work) {
    return work();
  }
};
#endif

// Whether a lane set selects a bit of a given rank in one step.
template <class Lanes>
inline constexpr bool kSelectsBits = requires(std::uint64_t word) {
  Lanes::selectBit(word, 0u);
};

// lowBitsByShifts with the lane set's own instruction where it has one.
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t lowBits(std::size_t count) {
  if constexpr (requires { Lanes::lowBits(count); }) {
    return Lanes::lowBits(count);
  } else {
    return lowBitsByShifts(count);
  }
}

// The widest lane set that every processor the build runs on has (SSE2 on
// x86-64, else words): the lane set of code compiled once, outside the loops
// made for each lane set.
#if FBF2CSV_LANES_SSE2
using BaselineLanes = Sse2Lanes;
#else
using BaselineLanes = WordLanes;
#endif

// The lane sets this build has, narrowest first; usableLaneSets gives those
// the processor has too.
inline constexpr LaneSet kBuiltLaneSets[] = {
    LaneSet::words,
#if FBF2CSV_LANES_SSE2
    LaneSet::sse2,
#endif
#if FBF2CSV_LANES_AVX2
    LaneSet::avx2,
#endif
};

// The lane set types of this build, narrowest first, as the arguments of a
// list template (BuiltLaneTypes<std::tuple>): the tests run every kernel on
// each.
#if FBF2CSV_LANES_AVX2
template <template <class...> class List>
using BuiltLaneTypes = List<WordLanes, Sse2Lanes, Avx2Lanes>;
#elif FBF2CSV_LANES_SSE2
template <template <class...> class List>
using BuiltLaneTypes = List<WordLanes, Sse2Lanes>;
#else
template <template <class...> class List>
using BuiltLaneTypes = List<WordLanes>;
#endif

// The lane sets of this build that the processor has, narrowest first.
std::span<const LaneSet> usableLaneSets();

// The lane set a run takes: the widest of usableLaneSets, chosen at the first
// call (or the one a ForcedLanes holds).
LaneSet lanesInUse();

// For the tests and the fuzz targets: while it lives, lanesInUse gives `set`,
// one of usableLaneSets. Made and ended while no conversion runs.
class ForcedLanes {
 public:
  explicit ForcedLanes(LaneSet set);
  ~ForcedLanes();
  ForcedLanes(const ForcedLanes&) = delete;
  ForcedLanes& operator=(const ForcedLanes&) = delete;

 private:
  int before_;  // what was forced before, or -1
};

// work(Lanes{}) with the lane set in use, inside its `run`: the one test of
// the choice for all the work. `work` takes any lane set type, and is
// always_inline so that the kernels in it are compiled for that lane set:
// `[&]<class Lanes>(Lanes) __attribute__((always_inline)) { ... }`. So is
// every function and lambda between `run` and a lane set's `mask`: one that
// is not stays a function of its own, compiled for any processor, and calls
// the AVX2 mask, once per lane. The test `lane_loops_make_no_call` of a
// release build checks the conversion loop of each lane set for such calls.
template <class Work>
[[gnu::always_inline]] inline decltype(auto) withLanesInUse(Work&& work) {
  switch (lanesInUse()) {
#if FBF2CSV_LANES_AVX2
    case LaneSet::avx2:
      return Avx2Lanes::run([&]() __attribute__((always_inline)) { return work(Avx2Lanes{}); });
#endif
#if FBF2CSV_LANES_SSE2
    case LaneSet::sse2:
      return Sse2Lanes::run([&]() __attribute__((always_inline)) { return work(Sse2Lanes{}); });
#endif
    default:
      return WordLanes::run([&]() __attribute__((always_inline)) { return work(WordLanes{}); });
  }
}

// The mask of `byte` in the `Size` (a multiple of the lane width, at most
// 64) bytes at `at`, a lane at a time.
template <class Lanes, std::size_t Size>
[[gnu::always_inline]] inline std::uint64_t blockMaskOf(const char* at, char byte) {
  static_assert(Size % Lanes::kWidth == 0 && Size <= 64);
  std::uint64_t mask = 0;
  for (std::size_t lane = 0; lane < Size; lane += Lanes::kWidth) {
    mask |= std::uint64_t{Lanes::mask(at + lane, byte)} << lane;
  }
  return mask;
}

// The mask of `byte` in the 64 bytes at `at`.
template <class Lanes>
[[gnu::always_inline]] inline std::uint64_t blockMask(const char* at, char byte) {
  return blockMaskOf<Lanes, kBlockSize>(at, byte);
}

}  // namespace util
