#include "run/format.h"

#include <gtest/gtest.h>

#include "fake_streams.h"
#include "run/notice_stream.h"

namespace {

TEST(AppendFormatted, FillsPlaceholdersInTurn) {
  struct Case {
    std::string_view format;
    std::initializer_list<run::FormatArg> operands;
    std::string_view expected;
  };
  const Case cases[] = {
      {"total errors while processing: %d\n",
       {std::uint64_t{3}},
       "total errors while processing: 3\n"},
      {"%s is an invalid datetime\n", {std::string_view{}}, " is an invalid datetime\n"},
      {"a %s b %d c", {std::string_view{"x"}, std::int64_t{-5}}, "a x b -5 c"},
      {"%d", {std::uint64_t{18446744073709551615u}}, "18446744073709551615"},
      {"%d", {std::int64_t{INT64_MIN}}, "-9223372036854775808"},
      {"100% %x %", {}, "100% %x %"},
      {"%s %s", {std::string_view{"only"}}, "only %s"},
      {"%s", {std::string_view{"50%d"}}, "50%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string out;
    run::appendFormatted(out, c.format, c.operands);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(NoticeStream, WritesEachNoticeWholeWithNothingAdded) {
  fakes::CapturedOutput out;
  run::NoticeStream notices(out);
  notices.notice("%s is an invalid datetime, using current time instead.\n",
                 {std::string_view{"13-01-2024 00:00:00"}});
  notices.notice("%s", {std::string_view{"no line end"}});
  ASSERT_EQ(out.pieces.size(), 2u);
  EXPECT_EQ(out.pieces[0],
            "13-01-2024 00:00:00 is an invalid datetime, using current time instead.\n");
  EXPECT_EQ(out.pieces[1], "no line end");
}

}  // namespace
