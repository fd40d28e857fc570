#include "job/hand_over_folder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "os/path_rules.h"
#include "run/batch_run.h"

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

std::optional<std::string_view> datNameOfEarlierPrivateName(std::string_view name) {
  if (!name.ends_with(kHandOverEnding)) return std::nullopt;
  const std::string_view kept = name.substr(0, name.size() - kHandOverEnding.size());
  const std::size_t tag = kept.rfind('.');
  if (tag == std::string_view::npos || !isHandOverFolderName(name.substr(tag + 1))) {
    return std::nullopt;
  }
  const std::string_view datName = name.substr(0, tag);
  if (!run::isDatFileName(datName)) return std::nullopt;
  return datName;
}

std::string_view lastNameOf(std::string_view path, os::PathStyle style) {
  // A POSIX name may hold a backslash; a Windows path takes either separator.
  const std::size_t separator =
      style == os::PathStyle::windows ? path.find_last_of("/\\") : path.rfind('/');
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

HandOverFolder::HandOverFolder(os::FileSystem& files, const std::string& sourceFolder,
                               std::string_view runTag, run::JobStarter& starter,
                               os::PathStyle style)
    : files_(files),
      style_(style),
      path_(os::joinPath(sourceFolder, std::string(runTag) + std::string(kHandOverEnding), style)),
      starter_(starter) {}

std::string HandOverFolder::placeOf(const std::string& datPath) const {
  return os::joinPath(path_, lastNameOf(datPath, style_), style_);
}

os::FileResult<> HandOverFolder::make(bool again) {
  // One job makes it at a time; the others wait for it without holding the
  // lock across the file system's calls.
  std::unique_lock lock(making_);
  starter_.wait(lock, madeOrFailed_, [&] { return !making_now_; });
  if (made_ && !again) return {};
  const bool madeBefore = made_;
  making_now_ = true;
  // The turn ends however the making ends, memory refused included.
  struct TurnEnd {
    HandOverFolder& folder;
    std::unique_lock<std::mutex>& lock;
    ~TurnEnd() {
      if (!lock.owns_lock()) lock.lock();
      folder.making_now_ = false;
      folder.madeOrFailed_.notify_all();
    }
  } turnEnd{*this, lock};
  lock.unlock();
  auto made = files_.makeFolder(path_);
  // Another job of this run made it again first.
  if (!made && made.error().kind == os::FileFault::Kind::exists && madeBefore) {
    auto there = files_.statusAt(path_, os::LinkAtName::keep);
    if (there && there->kind == os::FileStatus::Kind::directory) made = {};
  }
  lock.lock();
  if (made) made_ = true;
  return made;
}

os::FileResult<> HandOverFolder::finish() {
  if (!made_) return {};
  // The names that left it for the archive are gone on the disk too before
  // the exit status says so: otherwise a power cut could bring them back
  // into a folder that it also brings back, and a later run would take the
  // archived file for one to put back. What is left in it must be found
  // there after a power cut too.
  if (auto synced = files_.syncFolder(path_); !synced) {
    if (synced.error().kind == os::FileFault::Kind::gone) return {};
    return synced;
  }
  // A folder that still holds a file stays for the next run.
  (void)files_.removeFolder(path_);
  return {};
}

}  // namespace job
