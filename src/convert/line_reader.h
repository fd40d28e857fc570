#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/slacked_line.h"
#include "os/byte_stream.h"
#include "util/byte_scan.h"
#include "util/error.h"
#include "util/lanes.h"

namespace convert {

// Splits a DAT file into lines (LF, or CR LF; one CR before the LF is not
// part of the line). The read buffer starts at 4 KiB when first needed and
// doubles up to 64 KiB, which bounds the length of a line: it doubles when
// one unfinished line fills it, and while the file fills every read, so that
// a large file is read in large pieces and a small one costs one small
// buffer. Every line it gives has the slack of a SlackedLine around it.
//
// The line ends are found a block of 64 bytes at a time: one mask of the
// LFs of the block, made with the caller's lane set, gives the ends of every
// line in it, so a line costs no search of its own.
class LineReader {
 public:
  static constexpr std::size_t kInitialBufferSize = 4096;
  static constexpr std::size_t kLargestBufferSize = 65536;
  // Reads in a row that deliver nothing and report nothing before reading
  // gives up; the next such read stops it.
  static constexpr int kTolerableEmptyReads = 100;

  // sourceName names the file in the line-limit failure's text.
  LineReader(os::ByteSource& source, std::string_view sourceName);

  // Where the reader is in its buffer: the bytes held, the lines cut off
  // them, the line ends found. The conversion loop keeps a copy in a
  // variable of its own (nextLine(Place&)), which the compiler holds in
  // registers: the reader's members are loaded again after every byte the
  // loop stores, since a store through a char pointer may change any object.
  class Place {
   public:
    // The next line among the bytes held, taken off them; none when they
    // hold no LF (all of them are then scanned), with the line ends found
    // with the lane set `Lanes`. By blocks, a block may reach past the
    // bytes held, into the zeros that clearAfterEnd leaves after them (in
    // the buffer's free space or its slack), where no LF is found.
    template <class Lanes>
    [[gnu::always_inline]] std::optional<SlackedLine> cutHeldLine() {
      if constexpr (kLineEndsByBlocks<Lanes>) {
        while (lineEnds_ == 0) {
          if (scanned_ >= end_) return std::nullopt;
          lineEnds_ = util::blockMask<Lanes>(bytes_ + scanned_, '\n');
          maskStart_ = scanned_;
          scanned_ += util::kBlockSize;
        }
        const std::size_t lf = maskStart_ + static_cast<std::size_t>(std::countr_zero(lineEnds_));
        lineEnds_ &= lineEnds_ - 1;
        return cutLineAt(lf);
      } else {
        if (scanned_ >= end_) return std::nullopt;
        const char* lf = util::findByte<Lanes>({bytes_ + scanned_, end_ - scanned_}, '\n');
        if (lf == nullptr) {
          scanned_ = end_;
          return std::nullopt;
        }
        const auto line = cutLineAt(static_cast<std::size_t>(lf - bytes_));
        scanned_ = start_;
        return line;
      }
    }

   private:
    friend class LineReader;

    [[gnu::always_inline]] SlackedLine cutLineAt(std::size_t lf) {
      const char* lineStart = bytes_ + start_;
      const std::size_t length = lf - start_;
      start_ = lf + 1;
      return withoutTrailingCr(lineStart, length);
    }

    // The buffer, which has the slack of a SlackedLine around it.
    char* bytes_ = nullptr;
    std::size_t start_ = 0;    // first unconsumed byte
    std::size_t scanned_ = 0;  // bytes up to here are in a mask made (may pass end_)
    std::size_t end_ = 0;      // end of the valid bytes
    // The LFs after start_ of the last block masked, bit n for the byte at
    // maskStart_ + n; once it is 0, the bytes up to scanned_ hold no LF.
    std::uint64_t lineEnds_ = 0;
    std::size_t maskStart_ = 0;
  };

  // The next line, valid until the next call, with the slack the buffer
  // keeps around it; nullopt when no line follows. A line whose end is among
  // the bytes held is cut here, inline in the caller's loop, its end found
  // with the lane set `Lanes` of util/lanes.h (the caller's own); reading
  // and the end of the file are left to readMore and restOfFile.
  template <class Lanes = util::BaselineLanes>
  [[gnu::always_inline]] std::optional<SlackedLine> nextLine() {
    return nextLine<Lanes>(held_);
  }
  // The same with the caller's copy of the reader's place, taken from
  // place() before the first call and handed to every call after it; the
  // reader's own is brought up to date around each read.
  template <class Lanes>
  [[gnu::always_inline]] std::optional<SlackedLine> nextLine(Place& place) {
    for (;;) {
      if (auto line = place.cutHeldLine<Lanes>()) return line;
      held_ = place;
      const bool more = readMore();
      std::optional<SlackedLine> rest;
      if (!more) rest = restOfFile();
      place = held_;
      if (!more) return rest;
    }
  }
  [[nodiscard]] Place place() const { return held_; }

  // Why reading stopped; none when the file simply ended.
  [[nodiscard]] const std::optional<util::Error>& readingFailure() const { return failure_; }

 private:
  // Whether a lane set finds the line ends by block masks: a lane set of 32
  // bytes or more; a narrower one makes a block of more lanes than the
  // search of util/byte_scan.h takes for a line (measured: the C library's
  // search, or the program's own by words, took fewer instructions).
  template <class Lanes>
  static constexpr bool kLineEndsByBlocks = Lanes::kWidth >= 32;

  // Every line is cut from the buffer, which has the slack of a SlackedLine
  // around it (see bytes()): the one place that vouches for a line's slack.
  [[gnu::always_inline]] static SlackedLine withoutTrailingCr(const char* data,
                                                              std::size_t length) {
    if (length > 0 && data[length - 1] == '\r') --length;
    return SlackedLine({data, length});
  }
  // Once the bytes held end without a line end: makes room and reads more;
  // false when reading has stopped.
  bool readMore();
  // The bytes held after the last line end, once reading has stopped: the
  // file's last line when it does not end with an LF.
  std::optional<SlackedLine> restOfFile();
  // Moves or grows the buffer so that free space follows the held bytes,
  // growing it while the file fills the reads. False when one line fills the
  // largest buffer: reading stops there.
  bool makeRoom();
  // Reads into the free space once it delivers something, and stops reading
  // at the end of the file, at a failure or when reads make no progress.
  void fill();
  void clearAfterEnd();
  void stop(std::optional<util::Error> failure);

  os::ByteSource& source_;
  std::string sourceName_;
  std::optional<util::Error> failure_;

  // The buffer and its slack before and after it.
  char* bytes() const { return storage_.get() + kLineSlackBefore; }

  std::unique_ptr<char[]> storage_;
  std::size_t capacity_ = 0;
  Place held_;
  bool lastReadFilled_ = false;  // the last read filled the free space
  bool stopped_ = false;         // no further read is made
};

}  // namespace convert
