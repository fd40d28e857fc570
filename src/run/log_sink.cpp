/*
 * Turns each kind of diagnostic into one timestamped line. The line methods differ only in the
 * callable they pass to writeLine, which stamps the line, lets the callable append its text, and
 * sends the result out in a single write.
 */
#include "run/log_sink.h"

#include "util/decimal.h"

namespace run {

namespace {

// "2024/03/05 07:08:09 "
void appendTimestamp(std::string& out, const os::LocalTime& time) {
  util::appendDecimal(out, time.year, 4);
  out.push_back('/');
  util::appendDecimal(out, time.month, 2);
  out.push_back('/');
  util::appendDecimal(out, time.day, 2);
  out.push_back(' ');
  util::appendDecimal(out, time.hour, 2);
  out.push_back(':');
  util::appendDecimal(out, time.minute, 2);
  out.push_back(':');
  util::appendDecimal(out, time.second, 2);
  out.push_back(' ');
}

}  // namespace

template <typename AppendText>
void LogSink::writeLine(AppendText appendText) {
  // The clock is read before the lock, so a busy moment never holds up the
  // other threads for a clock call.
  os::LocalTime now = clock_();
  // Held until the write is done, because all threads build their lines in the same line_.
  std::lock_guard lock(mutex_);
  // Clearing keeps the reserved capacity, so a line of usual size needs no new memory.
  line_.clear();
  appendTimestamp(line_, now);
  std::size_t textStart = line_.size();
  appendText(line_);
  // A text that brought its own line feed gets no second one; an empty text still ends its line.
  if (line_.size() == textStart || line_.back() != '\n') line_.push_back('\n');
  out_.write(line_);
}

void LogSink::logLine(std::initializer_list<std::string_view> operands) {
  writeLine([&](std::string& line) {
    appendWithBlanks(line, operands);
    line.push_back('\n');
  });
}

void LogSink::filledLine(std::string_view format, std::initializer_list<FormatArg> operands) {
  writeLine([&](std::string& line) { detail::appendFilled(line, format, operands); });
}

void LogSink::stepLine(const util::Step& step, std::string_view cause) {
  writeLine([&](std::string& line) {
    if (!step.message.empty()) line.append(step.message).append(" ");
    step.appendFailure(line, cause);
    line.push_back('\n');
  });
}

void LogSink::fatalLine(const util::Error& error) {
  writeLine([&](std::string& line) { line.append(error.text); });
}

}  // namespace run
