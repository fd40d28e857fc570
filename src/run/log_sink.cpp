#include "run/log_sink.h"

#include <charconv>

#include "os/process.h"

namespace run {

namespace {

void appendPadded(std::string& out, std::int64_t value, int width) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 bytes hold every 64-bit integer
  for (auto length = end - digits; length < width; ++length) out.push_back('0');
  out.append(digits, end);
}

// "2024/03/05 07:08:09 "
void appendTimestamp(std::string& out, const os::LocalTime& time) {
  appendPadded(out, time.year, 4);
  out.push_back('/');
  appendPadded(out, time.month, 2);
  out.push_back('/');
  appendPadded(out, time.day, 2);
  out.push_back(' ');
  appendPadded(out, time.hour, 2);
  out.push_back(':');
  appendPadded(out, time.minute, 2);
  out.push_back(':');
  appendPadded(out, time.second, 2);
  out.push_back(' ');
}

}  // namespace

template <typename AppendText>
void LogSink::writeLine(AppendText appendText) {
  // The clock is read before the lock, so a busy moment never holds up the
  // other threads for a clock call.
  os::LocalTime now = clock_();
  std::lock_guard lock(mutex_);
  line_.clear();
  appendTimestamp(line_, now);
  std::size_t textStart = line_.size();
  appendText(line_);
  if (line_.size() == textStart || line_.back() != '\n') line_.push_back('\n');
  out_.write(line_);
}

void LogSink::logLine(std::initializer_list<std::string_view> operands) {
  writeLine([&](std::string& line) {
    appendWithBlanks(line, operands);
    line.push_back('\n');
  });
}

void LogSink::formattedLine(std::string_view format, std::initializer_list<FormatArg> operands) {
  writeLine([&](std::string& line) { appendFormatted(line, format, operands); });
}

void LogSink::fatalLine(const os::Error& error) {
  writeLine([&](std::string& line) { line.append(error.text); });
}

}  // namespace run
