#include "os/folder.h"

#include <dirent.h>
#include <errno.h>

#include <memory>

#include "os/posix/system_message.h"

namespace os {

util::Result<std::vector<std::string>> listFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
  if (!folder) return std::unexpected(operationError("open", path, posix::systemMessage(errno)));

  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  if (errno != 0)
    return std::unexpected(operationError("readdir", path, posix::systemMessage(errno)));
  return names;
}

}  // namespace os
