#include "convert/meter_record.h"

namespace convert {

namespace {

std::string_view trimSpaces(std::string_view field) {
  std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return field.substr(field.size());
  std::size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1);
}

}  // namespace

bool isMeterReadRecord(std::string_view line) { return line.starts_with("RD"); }

void splitRecord(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    std::size_t separator = line.find('|');
    if (separator == std::string_view::npos) {
      fields.push_back(trimSpaces(line));
      return;
    }
    fields.push_back(trimSpaces(line.substr(0, separator)));
    line.remove_prefix(separator + 1);
  }
}

}  // namespace convert
