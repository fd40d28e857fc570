#include "job/hand_over_folder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "os/path_rules.h"

namespace job {

namespace {

std::string hexadecimal(std::uint64_t value) {
  char digits[16];
  return {digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr};
}

// As std::to_chars writes them: 1 to 16 digits, lower case.
bool isHexadecimal(std::string_view digits) {
  return !digits.empty() && digits.size() <= 16 && std::ranges::all_of(digits, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

}  // namespace

std::string makeRunTag(std::uint64_t processId) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return hexadecimal(processId) + "-" + hexadecimal(static_cast<std::uint64_t>(nanoseconds));
}

bool isHandOverFolderName(std::string_view name) {
  if (!name.ends_with(kHandOverEnding)) return false;
  const std::string_view tag = name.substr(0, name.size() - kHandOverEnding.size());
  const std::size_t hyphen = tag.find('-');
  return hyphen != std::string_view::npos && isHexadecimal(tag.substr(0, hyphen)) &&
         isHexadecimal(tag.substr(hyphen + 1));
}

std::string_view lastNameOf(std::string_view path) {
  // A POSIX name may hold a backslash; a Windows path takes either separator.
  const std::size_t separator =
      os::kNativePathStyle == os::PathStyle::windows ? path.find_last_of("/\\") : path.rfind('/');
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

HandOverFolder::HandOverFolder(os::FileSystem& files, const std::string& sourceFolder,
                               std::string_view runTag)
    : files_(files),
      path_(os::joinPath(sourceFolder, std::string(runTag) + std::string(kHandOverEnding),
                         os::kNativePathStyle)) {}

std::string HandOverFolder::placeOf(const std::string& datPath) const {
  return os::joinPath(path_, lastNameOf(datPath), os::kNativePathStyle);
}

os::FileResult<> HandOverFolder::make(bool again) {
  const std::lock_guard lock(making_);
  if (made_ && !again) return {};
  auto made = files_.makeFolder(path_);
  if (made) {
    made_ = true;
    return made;
  }
  // Another job of this run made it again first.
  if (made.error().kind == os::FileFault::Kind::exists && made_) {
    auto there = files_.statusAt(path_, os::LinkAtName::keep);
    if (there && there->kind == os::FileStatus::Kind::directory) return {};
  }
  return made;
}

os::FileResult<> HandOverFolder::finish() {
  if (!made_) return {};
  auto removed = files_.removeFolder(path_);
  if (removed || removed.error().kind == os::FileFault::Kind::gone) return {};
  // What is left in it must be found there after a power cut too.
  return files_.syncFolder(path_);
}

}  // namespace job
