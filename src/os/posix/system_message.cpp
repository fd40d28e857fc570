#include "os/posix/system_message.h"

#include <string.h>

namespace os::posix {

std::string systemMessage(int errorNumber) {
  char buffer[256];
  // The GNU variant returns a pointer that may or may not be into the buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace os::posix
