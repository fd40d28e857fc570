#include "run/log_sink.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "fake_streams.h"

namespace {

os::LocalTime morning() { return {2024, 3, 5, 7, 8, 9, -18000}; }
os::LocalTime yearNine() { return {9, 12, 31, 23, 59, 59, 0}; }

TEST(LogSink, LineLayout) {
  struct Case {
    const char* name;
    os::LocalTime (*clock)();
    void (*write)(run::LogSink&);
    std::string_view expected;
  };
  const Case cases[] = {
      {"log line joins operands with blanks", morning,
       [](run::LogSink& log) {
         log.logLine({"error closing input file:", "E"});
       },
       "2024/03/05 07:08:09 error closing input file: E\n"},
      {"format ending in a line feed gets no second one", morning,
       [](run::LogSink& log) {
         log.formattedLine("total errors while processing: %d\n", std::uint64_t{3});
       },
       "2024/03/05 07:08:09 total errors while processing: 3\n"},
      {"format without a line feed gets one", morning,
       [](run::LogSink& log) { log.formattedLine("moved %s", "x"); },
       "2024/03/05 07:08:09 moved x\n"},
      {"empty text is timestamp, blank, line feed", morning,
       [](run::LogSink& log) { log.formattedLine(""); }, "2024/03/05 07:08:09 \n"},
      {"year padded to four digits", yearNine, [](run::LogSink& log) { log.logLine({"x"}); },
       "0009/12/31 23:59:59 x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::CapturedOutput err;
    run::LogSink log(err, c.clock);
    c.write(log);
    ASSERT_EQ(err.pieces.size(), 1u);
    EXPECT_EQ(err.pieces[0], c.expected);
  }
}

TEST(LogSink, ManyThreadsWriteWholeLinesOnly) {
  class CheckedOutput final : public os::TextOutput {
   public:
    void write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;  // guarded by the sink's lock
  } err;
  run::LogSink log(err, morning);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      std::string tag(static_cast<std::size_t>(t + 1) * 10, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) log.logLine({"thread", tag});
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(err.lines.size(), 1600u);
  const std::regex whole(R"(2024/03/05 07:08:09 thread ([a-h])\1*\n)");
  for (const std::string& line : err.lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
