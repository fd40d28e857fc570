#pragma once

#include <windows.h>

#include <optional>

#include "os/file.h"

namespace os::windows {

// The identity of an ordinary file on disk behind a handle: the serial number
// of its volume and its index there; none for a folder, a device or a pipe.
inline std::optional<FileIdentity> diskFileIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace os::windows
