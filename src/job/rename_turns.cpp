#include "job/rename_turns.h"

#include <functional>

namespace job {

std::mutex& RenameTurns::turnOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view folder =
      separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
  return turns_[std::hash<std::string_view>{}(folder) % kTurns];
}

}  // namespace job
