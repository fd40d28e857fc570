// The floor under fbf2csv for one large file: the reads and writes the program
// makes of it, and nothing else, as job_floor is for many files. No byte is
// looked at: what is left is the price of moving the bytes through the kernel.
//
//   open the DAT file; read it to its end in the program's read sizes;
//   open the CSV file (O_WRONLY | O_CREAT | O_TRUNC); write CSV-BYTES bytes to it
//   in 4 KiB pieces as the reads deliver (the program writes a piece whenever its
//   buffer fills), starting the write-back of every whole MiB (sync_file_range,
//   as the program does on Linux); fdatasync; close both.
//
// The read sizes: --reads grow (the default) makes them as the line reader makes
// them: 4 KiB first, doubling while the file fills each read, up to 64 KiB;
// --reads 4096 keeps every read at 4 KiB (the reader before its reads grew).
//
// Usage: io_floor [--reads grow|4096] DAT CSV CSV-BYTES
// CSV-BYTES is the size of the CSV file the program makes of DAT (compare.sh
// takes it from the program's own output), so the floor writes as much.
// Exit status 0, 1 when a call fails (with a line on standard error), 2 for a
// wrong command line.
//
// Built by ioFloor in bench/common.sh; plain C++23 and POSIX.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kPieceSize = 4096;
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLargestRead = 65536;
constexpr std::size_t kWriteBackUnit = 1 << 20;

bool fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

struct Settings {
  bool growingReads = true;
  std::string dat;
  std::string csv;
  std::size_t csvBytes = 0;
};

// Writes the bytes of the CSV file that `delivered` input bytes make, in
// whole pieces, and starts the write-back of each whole MiB written.
class CsvWriter {
 public:
  CsvWriter(int file, std::size_t total, std::size_t inputSize)
      : file_(file), total_(total), inputSize_(inputSize) {
    std::memset(piece_, 'x', sizeof piece_);
  }

  bool writeUpTo(std::size_t delivered, bool last, const std::string& path) {
    // The share of the CSV file that the input delivered so far makes.
    const std::size_t due = last || inputSize_ == 0
                                ? total_
                                : static_cast<std::size_t>(static_cast<double>(total_) *
                                                           static_cast<double>(delivered) /
                                                           static_cast<double>(inputSize_));
    while (written_ + kPieceSize <= due || (last && written_ < total_)) {
      const std::size_t size = std::min(kPieceSize, total_ - written_);
      if (write(file_, piece_, size) != static_cast<ssize_t>(size)) return fail("write", path);
      written_ += size;
#if defined(SYNC_FILE_RANGE_WRITE)
      if (written_ / kWriteBackUnit != (written_ - size) / kWriteBackUnit) {
        const std::size_t unit = written_ / kWriteBackUnit - 1;
        sync_file_range(file_, static_cast<off_t>(unit * kWriteBackUnit), kWriteBackUnit,
                        SYNC_FILE_RANGE_WRITE);
      }
#endif
    }
    return true;
  }

 private:
  int file_;
  std::size_t total_;
  std::size_t inputSize_;
  std::size_t written_ = 0;
  char piece_[kPieceSize];
};

bool run(const Settings& settings) {
  const int dat = open(settings.dat.c_str(), O_RDONLY | O_CLOEXEC);
  if (dat < 0) return fail("open", settings.dat);
  const off_t inputSize = lseek(dat, 0, SEEK_END);
  lseek(dat, 0, SEEK_SET);
  const int csv = open(settings.csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (csv < 0) return fail("open", settings.csv);
  auto buffer = std::make_unique<char[]>(kLargestRead);
  CsvWriter writer(csv, settings.csvBytes, static_cast<std::size_t>(inputSize));
  std::size_t readSize = kFirstRead;
  std::size_t delivered = 0;
  for (;;) {
    const ssize_t got = read(dat, buffer.get(), readSize);
    if (got < 0) return fail("read", settings.dat);
    if (got == 0) break;
    delivered += static_cast<std::size_t>(got);
    if (!writer.writeUpTo(delivered, false, settings.csv)) return false;
    if (settings.growingReads && static_cast<std::size_t>(got) == readSize) {
      readSize = std::min(readSize * 2, kLargestRead);
    }
  }
  if (!writer.writeUpTo(delivered, true, settings.csv)) return false;
  close(dat);
  if (fdatasync(csv) != 0) return fail("fdatasync", settings.csv);
  if (close(csv) != 0) return fail("close", settings.csv);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int at = 1;
  if (at + 1 < argc && std::string_view(argv[at]) == "--reads") {
    const std::string_view reads = argv[at + 1];
    if (reads != "grow" && reads != "4096") {
      std::fprintf(stderr, "io_floor: --reads takes grow or 4096\n");
      return 2;
    }
    settings.growingReads = reads == "grow";
    at += 2;
  }
  if (argc - at != 3) {
    std::fprintf(stderr, "usage: io_floor [--reads grow|4096] DAT CSV CSV-BYTES\n");
    return 2;
  }
  settings.dat = argv[at];
  settings.csv = argv[at + 1];
  settings.csvBytes = std::strtoull(argv[at + 2], nullptr, 10);
  return run(settings) ? 0 : 1;
}
