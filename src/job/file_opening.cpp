#include "job/file_opening.h"

#include "job/job_texts.h"

namespace job {

namespace {

using Kind = os::FileStatus::Kind;

std::string_view refusal(Kind kind) {
  switch (kind) {
    case Kind::directory:
      return os::kIsADirectory;
    case Kind::symbolicLink:
      return kIsASymbolicLink;
    default:
      return kNotARegularFile;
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
    return os::operationError("open", path, os::kIsADirectory);
  }
  if (fault.kind == os::FileFault::Kind::otherName) {
    return os::operationError("open", path, kAnotherFilesName);
  }
  // A link that the writing open found at the name, whatever the name's
  // status says (Wine shows a Linux link to a file as the file).
  if (fault.kind == os::FileFault::Kind::loop && mode == os::OpenMode::writing) {
    return os::operationError("open", path, kIsASymbolicLink);
  }
  // Some systems refuse a folder, or a link that is not to be gone through,
  // with a cause of their own: the name itself says what it is.
  if (fault.kind != os::FileFault::Kind::gone) {
    const auto link = mode == os::OpenMode::writing ? os::LinkAtName::keep : os::LinkAtName::follow;
    auto named = files.statusAt(path, link);
    if (named && (named->kind == Kind::directory || named->kind == Kind::symbolicLink)) {
      return os::operationError("open", path, refusal(named->kind));
    }
  }
  return os::operationError("open", path, fault.message);
}

util::Result<OpenedFile> openOrdinaryFile(os::FileSystem& files, const std::string& path,
                                          os::OpenMode mode) {
  auto handle = openUnblocked(files, path, mode);
  if (!handle) return std::unexpected(openError(files, path, mode, handle.error()));
  os::OpenHandle opened(files, *handle);
  auto status = files.status(*handle);
  if (!status) return std::unexpected(os::operationError("open", path, status.error().message));
  if (status->kind != Kind::ordinary) {
    return std::unexpected(os::operationError("open", path, refusal(status->kind)));
  }
  return OpenedFile{std::move(opened), *status};
}

}  // namespace job
