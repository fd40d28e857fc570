#pragma once

// The plain way of cutting a record into fields, against which the fuzz
// targets check the program's own.

#include <cstddef>
#include <string_view>
#include <vector>

namespace fuzz {

// The line cut at every "|", each piece trimmed of spaces.
inline std::vector<std::string_view> plainSplit(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = line.find('|', start);
    std::string_view field = line.substr(start, end == std::string_view::npos ? end : end - start);
    while (field.starts_with(' ')) field.remove_prefix(1);
    while (field.ends_with(' ')) field.remove_suffix(1);
    fields.push_back(field);
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace fuzz
