/*
 * Fills the format into a local string first, so a notice goes out in one write.
 */
#include "run/notice_stream.h"

#include <string>

namespace run {

void NoticeStream::filledNotice(std::string_view format,
                                std::initializer_list<FormatArg> operands) {
  std::string text;
  detail::appendFilled(text, format, operands);
  out_.write(text);
}

}  // namespace run
