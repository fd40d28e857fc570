#include "job/file_opening.h"

#include "util/words.h"

namespace job {

namespace {

using Kind = os::FileStatus::Kind;
namespace words = util::words;

util::Error openFailure(const std::string& path, std::string_view cause) {
  return util::Step{.operation = words::kOpen, .path = path}.failure(cause);
}

std::string_view refusal(Kind kind) {
  switch (kind) {
    case Kind::directory:
      return words::kIsADirectory;
    case Kind::symbolicLink:
      return words::kIsASymbolicLink;
    default:
      return words::kNotARegularFile;
  }
}

}  // namespace

os::FileResult<os::FileSystem::Handle> openUnblocked(os::FileSystem& files, const std::string& path,
                                                     os::OpenMode mode) {
  auto handle = files.open(path, mode, os::Waiting::never);
  if (handle || handle.error().kind != os::FileFault::Kind::wouldBlock) return handle;
  const auto link = mode == os::OpenMode::writing ? os::LinkAtName::keep : os::LinkAtName::follow;
  auto named = files.statusAt(path, link);
  if (!named || named->kind != Kind::ordinary) return handle;
  return files.open(path, mode, os::Waiting::asUsual);
}

util::Error openError(os::FileSystem& files, const std::string& path, os::OpenMode mode,
                      const os::FileFault& fault) {
  if (fault.kind == os::FileFault::Kind::isDirectory) {
    return openFailure(path, words::kIsADirectory);
  }
  if (fault.kind == os::FileFault::Kind::otherName) {
    return openFailure(path, words::kAnotherFilesName);
  }
  // A link that the writing open found at the name, whatever the name's
  // status says (Wine shows a Linux link to a file as the file).
  if (fault.kind == os::FileFault::Kind::loop && mode == os::OpenMode::writing) {
    return openFailure(path, words::kIsASymbolicLink);
  }
  // Some systems refuse a folder, or a link that is not to be gone through,
  // with a cause of their own: the name itself says what it is.
  if (fault.kind != os::FileFault::Kind::gone) {
    const auto link = mode == os::OpenMode::writing ? os::LinkAtName::keep : os::LinkAtName::follow;
    auto named = files.statusAt(path, link);
    if (named && (named->kind == Kind::directory || named->kind == Kind::symbolicLink)) {
      return openFailure(path, refusal(named->kind));
    }
  }
  return openFailure(path, fault.message);
}

util::Result<OpenedFile> openOrdinaryFile(os::FileSystem& files, const std::string& path,
                                          os::OpenMode mode) {
  auto handle = openUnblocked(files, path, mode);
  if (!handle) return std::unexpected(openError(files, path, mode, handle.error()));
  os::OpenHandle opened(files, *handle);
  auto status = files.status(*handle);
  if (!status) return std::unexpected(openFailure(path, status.error().message));
  if (status->kind != Kind::ordinary) {
    return std::unexpected(openFailure(path, refusal(status->kind)));
  }
  return OpenedFile{std::move(opened), *status};
}

}  // namespace job
