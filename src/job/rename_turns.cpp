#include "job/rename_turns.h"

namespace job {

std::mutex& RenameTurns::turnOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  const std::string_view folder =
      separator == std::string_view::npos ? std::string_view() : path.substr(0, separator);
  const std::lock_guard guard(turnsGuard_);
  auto turn = turns_.find(folder);
  if (turn == turns_.end()) turn = turns_.try_emplace(std::string(folder)).first;
  return turn->second;
}

}  // namespace job
