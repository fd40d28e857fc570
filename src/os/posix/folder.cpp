#include "os/folder.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "os/posix/system_message.h"
#include "util/error.h"
#include "util/words.h"

namespace os {

util::Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
  if (!folder)
    return std::unexpected(util::Step{.operation = util::words::kOpen, .path = path}.failure(
        posix::systemMessage(errno)));
  // The entries' files are on the folder's volume (but for mount points,
  // whose d_ino is of the folder beneath; an identity matches no file then).
  struct stat own {};
  const std::uint64_t volume =
      fstat(dirfd(folder.get()), &own) == 0 ? static_cast<std::uint64_t>(own.st_dev) : 0;

  std::vector<FolderEntry> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back({std::string(name), {volume, static_cast<std::uint64_t>(entry->d_ino)}});
  }
  if (errno != 0)
    return std::unexpected(util::Step{.operation = util::words::kReadFolder, .path = path}.failure(
        posix::systemMessage(errno)));
  return names;
}

}  // namespace os
