#include "run/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fake_streams.h"
#include "run/notice_stream.h"

namespace {

using run::Placeholder;

// The check that Format makes when compiled; a format it refuses does not
// compile, so the refusals are shown here on the check itself.
TEST(PlaceholdersFit, EachPlaceholderHasAnOperandOfItsKind) {
  struct Case {
    std::string_view format;
    std::vector<Placeholder> operands;
    bool fits;
  };
  const Case cases[] = {
      {"total errors while processing: %d\n", {Placeholder::number}, true},
      {"%s is an invalid datetime\n", {Placeholder::text}, true},
      {"a %s b %d c", {Placeholder::text, Placeholder::number}, true},
      {"no placeholder", {}, true},
      {"", {}, true},
      {"%s %s", {Placeholder::text}, false},                       // one left without operand
      {"%s", {Placeholder::text, Placeholder::text}, false},       // an operand left over
      {"", {Placeholder::number}, false},                          // an operand left over
      {"%d", {Placeholder::text}, false},                          // a text for a number
      {"%s", {Placeholder::number}, false},                        // a number for a text
      {"%d %s", {Placeholder::text, Placeholder::number}, false},  // kinds out of turn
      {"100%", {}, false},                                         // a '%' at the end
      {"100% done", {}, false},                                    // a '%' before a blank
      {"%x", {Placeholder::text}, false},                          // an unknown placeholder
      {"%%", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(run::placeholdersFit(c.format, c.operands), c.fits);
  }
}

static_assert(run::placeholdersFit("%s: %d", std::array{Placeholder::text, Placeholder::number}));

// Through the notice stream, which adds nothing to the text.
TEST(NoticeStream, FillsPlaceholdersInTurn) {
  struct Case {
    void (*notice)(run::NoticeStream&);
    std::string_view expected;
  };
  const Case cases[] = {
      {[](run::NoticeStream& notices) {
         notices.notice("total errors while processing: %d\n", std::uint64_t{3});
       },
       "total errors while processing: 3\n"},
      {[](run::NoticeStream& notices) {
         notices.notice("%s is an invalid datetime\n", std::string_view{});
       },
       " is an invalid datetime\n"},
      {[](run::NoticeStream& notices) { notices.notice("a %s b %d c", std::string("x"), -5); },
       "a x b -5 c"},
      {[](run::NoticeStream& notices) {
         notices.notice("%d", std::uint64_t{18446744073709551615u});
       },
       "18446744073709551615"},
      {[](run::NoticeStream& notices) { notices.notice("%d", std::int64_t{INT64_MIN}); },
       "-9223372036854775808"},
      {[](run::NoticeStream& notices) { notices.notice("%s", "50%d"); }, "50%d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fakes::CapturedOutput out;
    run::NoticeStream notices(out);
    c.notice(notices);
    ASSERT_EQ(out.pieces.size(), 1u);
    EXPECT_EQ(out.pieces[0], c.expected);
  }
}

TEST(NoticeStream, WritesEachNoticeWholeWithNothingAdded) {
  fakes::CapturedOutput out;
  run::NoticeStream notices(out);
  notices.notice("%s is an invalid datetime, using current time instead.\n",
                 std::string_view{"13-01-2024 00:00:00"});
  notices.notice("%s", "no line end");
  ASSERT_EQ(out.pieces.size(), 2u);
  EXPECT_EQ(out.pieces[0],
            "13-01-2024 00:00:00 is an invalid datetime, using current time instead.\n");
  EXPECT_EQ(out.pieces[1], "no line end");
}

}  // namespace
