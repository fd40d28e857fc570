#pragma once

// Masks of the bytes of a text, one bit per byte (bit n for byte n), so that
// the places of a byte come out of a mask without looking at the bytes again.
//
// This header is the one place of the program's choice of processor
// instructions. A lane set is the width of bytes one instruction looks at:
//
//   WordLanes  8 bytes, a 64-bit word of util/word.h (any machine)
//   Sse2Lanes  16 bytes, SSE2 (every x86-64)
//   Avx2Lanes  32 bytes, AVX2, with BMI1 and BMI2 (where the processor
//              reports all three)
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
// The build can narrow the choice: FBF2CSV_NO_AVX2 (the CMake option of that
// name, the `sse2` preset) leaves AVX2 out, as on a processor without it;
// FBF2CSV_PORTABLE (the `portable` preset), or a machine without SSE2 (such as
// a big-endian one), leaves only words. Every suite runs on each of the three
// through those presets, and the tests hold every lane set the processor has
// to the plain twins in one run (usableLaneSets, ForcedLanes).
//
// The fixed 16-byte tests (laneMask, laneMaskOfAny, bytesWithin: a field's
// ends, a value that may need quotes, a timestamp) are not block scans: they
// look at 16 bytes whatever the lane set, with SSE2 where the build has it,
// else with words (FixedLanes). The word form of each scan stays callable
// (the scan with WordLanes, detail::bytesWithinByWords), and so does the
// plain twin (detail::bytesWithinOneByOne), so that the tests hold every
// form to it on any machine.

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

namespace util {

// The bytes of a lane mask of the fixed tests, and of a block mask.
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

struct WordLanes {
  static constexpr LaneSet kSet = LaneSet::words;
  static constexpr std::size_t kWidth = 8;
  static unsigned mask(const char* at, char byte) {
    return gatherHighBits(matchingBits(loadLittleEndian<std::uint64_t>(at), byte));
  }
  template <class Work>
  [[gnu::noinline, gnu::flatten]] static decltype(auto) run(Work&& work) {
    return work();
  }
};

#if FBF2CSV_LANES_SSE2
struct Sse2Lanes {
  static constexpr LaneSet kSet = LaneSet::sse2;
  static constexpr std::size_t kWidth = 16;
  static unsigned mask(const char* at, char byte) {
    const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, _mm_set1_epi8(byte))));
  }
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

#if FBF2CSV_LANES_AVX2
// Its mask is inlined only into code compiled for AVX2: a kernel of these
// lanes runs inside `run`, which is, and is inlined into it (the kernels are
// always_inline). The caller of `run` runs on any processor. The processors
// with AVX2 have BMI1 and BMI2 too (it is asked all the same): a bit of a
// given rank is then one deposit and one count (selectBit), which the record
// walk uses in place of stepping through the bits below it.
struct Avx2Lanes {
  static constexpr LaneSet kSet = LaneSet::avx2;
  static constexpr std::size_t kWidth = 32;
  [[gnu::target("avx2")]] static unsigned mask(const char* at, char byte) {
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(lane, _mm256_set1_epi8(byte))));
  }
  // selectBitByClearing in two instructions; `rank` below 64.
  [[gnu::target("avx2,bmi,bmi2")]] static unsigned selectBit(std::uint64_t word, unsigned rank) {
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << rank, word)));
  }
  template <class Work>
  [[gnu::target("avx2,bmi,bmi2"), gnu::noinline, gnu::flatten]] static decltype(auto) run(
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

// The lane set of the fixed 16-byte tests, which every processor the build
// runs on has: the default where a scan runs outside a loop made for a lane
// set.
#if FBF2CSV_LANES_SSE2
using FixedLanes = Sse2Lanes;
#else
using FixedLanes = WordLanes;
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
// the AVX2 mask, once per lane.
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

// The lowest and the highest byte (as unsigned values) allowed at each of
// the 16 places of a lane.
struct LaneRanges {
  unsigned char lowest[kLaneSize];
  unsigned char highest[kLaneSize];
};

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

// bytesWithin by words: eight places at a time.
inline bool bytesWithinByWords(const char* at, const LaneRanges& ranges) {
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

inline bool bytesWithinOneByOne(const char* at, const LaneRanges& ranges) {
  bool within = true;
  for (std::size_t n = 0; n < kLaneSize; ++n) {
    const auto byte = static_cast<unsigned char>(at[n]);
    within &= byte >= ranges.lowest[n] && byte <= ranges.highest[n];
  }
  return within;
}

#if FBF2CSV_LANES_SSE2
inline __m128i loadLane(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bit n for each of the 16 bytes whose high bit is set in `lanes`.
inline unsigned highBits(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

// Lane k (0 to 3) of four that hold, between them, each of the four bytes
// at every place: place n holds bytes[(k + n + n / 4) % 4]. For bytes known
// when compiled, the lane is a constant of no repeating pattern, which the
// compiler keeps in memory and compares from there in one instruction; a
// lane of one byte repeated is built anew (a move, a transfer and a
// broadcast) at each use in a loop too large to keep it in a register, as
// the conversion loop made for AVX2 is.
inline __m128i spreadLane(const char (&bytes)[4], std::size_t k) {
  auto at = [&](std::size_t place) { return bytes[(k + place + place / 4) % 4]; };
  return _mm_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10),
                       at(11), at(12), at(13), at(14), at(15));
}
#endif

}  // namespace detail

// The mask of `byte` in the 16 bytes at `at`: bit n is set when at[n] is
// the byte.
inline unsigned laneMask(const char* at, char byte) {
  return static_cast<unsigned>(blockMaskOf<FixedLanes, kLaneSize>(at, byte));
}

// The mask of the 16 bytes at `at` that are any of the four bytes.
inline unsigned laneMaskOfAny(const char* at, const char (&bytes)[4]) {
#if FBF2CSV_LANES_SSE2
  const __m128i lane = detail::loadLane(at);
  auto equal = [&](std::size_t k) { return _mm_cmpeq_epi8(lane, detail::spreadLane(bytes, k)); };
  return detail::highBits(
      _mm_or_si128(_mm_or_si128(equal(0), equal(1)), _mm_or_si128(equal(2), equal(3))));
#else
  return laneMask(at, bytes[0]) | laneMask(at, bytes[1]) | laneMask(at, bytes[2]) |
         laneMask(at, bytes[3]);
#endif
}

// Whether each of the 16 bytes at `at` lies within the range of its place.
inline bool bytesWithin(const char* at, const LaneRanges& ranges) {
#if FBF2CSV_LANES_SSE2
  const __m128i bytes = detail::loadLane(at);
  const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.lowest));
  const __m128i highest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ranges.highest));
  const __m128i aboveLowest = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lowest), bytes);
  const __m128i belowHighest = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes);
  return detail::highBits(_mm_and_si128(aboveLowest, belowHighest)) == 0xFFFF;
#else
  return detail::bytesWithinByWords(at, ranges);
#endif
}

}  // namespace util
