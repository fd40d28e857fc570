#pragma once

#include <windows.h>

#include "os/file.h"

namespace os::windows {

// A file's identity: the serial number of its volume and its index there.
inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace os::windows
