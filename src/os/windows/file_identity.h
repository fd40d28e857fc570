#pragma once

#include <windows.h>

#include <optional>

#include "os/file.h"

namespace os::windows {

// The identity, size and last write of an ordinary file on disk behind a
// handle; none for a folder, a device or a pipe. The identity is the serial
// number of the file's volume and its index there.
inline std::optional<FileSnapshot> diskFileSnapshot(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return FileSnapshot{{information.dwVolumeSerialNumber,
                       wide(information.nFileIndexHigh, information.nFileIndexLow)},
                      wide(information.nFileSizeHigh, information.nFileSizeLow),
                      static_cast<std::int64_t>(wide(information.ftLastWriteTime.dwHighDateTime,
                                                     information.ftLastWriteTime.dwLowDateTime))};
}

inline std::optional<FileIdentity> diskFileIdentity(HANDLE handle) {
  std::optional<FileSnapshot> snapshot = diskFileSnapshot(handle);
  if (!snapshot) return std::nullopt;
  return snapshot->identity;
}

}  // namespace os::windows
