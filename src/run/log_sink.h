#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "os/standard_streams.h"
#include "run/format.h"
#include "util/error.h"

namespace run {

// Timestamped diagnostic lines on standard error: "2024/03/05 07:08:09 text",
// local time, one whole write per line under one lock, one line buffer reused
// for every line.
class LogSink {
 public:
  using Clock = os::LocalTime (*)();

  // The line buffer is made large enough for every usual line up front: a
  // line about memory the system refused must not need more of it.
  LogSink(os::TextOutput& out, Clock clock) : out_(out), clock_(clock) {
    line_.reserve(kUsualLineSize);
  }

  // The operands with one blank between each two, and a line feed.
  void logLine(std::initializer_list<std::string_view> operands);
  // The format with its placeholders filled; a line feed is added only when
  // the format does not end with one.
  template <typename... Operands>
  void formattedLine(FormatFor<Operands...> format, const Operands&... operands) {
    filledLine(format.text(), {formatArgOf(operands)...});
  }
  // The failure line of a step: its words, its operation and path, the cause.
  // It needs no memory beyond the line buffer, so it also tells of memory
  // refused.
  void stepLine(const util::Step& step, std::string_view cause);
  // The error's text alone: the line of a failure that ends the run.
  void fatalLine(const util::Error& error);

 private:
  void filledLine(std::string_view format, std::initializer_list<FormatArg> operands);
  template <typename AppendText>
  void writeLine(AppendText appendText);

  static constexpr std::size_t kUsualLineSize = 4096;

  os::TextOutput& out_;
  Clock clock_;
  std::mutex mutex_;
  std::string line_;
};

}  // namespace run
