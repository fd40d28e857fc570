#pragma once

#include <initializer_list>
#include <string_view>

#include "os/standard_streams.h"
#include "run/format.h"

namespace run {

// Plain notices on standard output, without timestamp, one write each.
class NoticeStream {
 public:
  explicit NoticeStream(os::TextOutput& out) : out_(out) {}

  // The format with its placeholders filled; nothing is added.
  template <typename... Operands>
  void notice(FormatFor<Operands...> format, const Operands&... operands) {
    filledNotice(format.text(), {formatArgOf(operands)...});
  }

 private:
  void filledNotice(std::string_view format, std::initializer_list<FormatArg> operands);

  os::TextOutput& out_;
};

}  // namespace run
