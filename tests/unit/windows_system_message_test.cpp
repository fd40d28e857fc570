#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "os/windows/system_message.h"

namespace {

using os::windows::systemMessage;

TEST(WindowsSystemMessage, IsTheSystemsTextWithoutTheLineEnd) {
  const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                         ERROR_NOT_SAME_DEVICE};
  for (DWORD code : codes) {
    SCOPED_TRACE(code);
    std::string text = systemMessage(code);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_EQ(text.find("winapi error"), std::string::npos);
  }
  EXPECT_NE(systemMessage(ERROR_FILE_NOT_FOUND), systemMessage(ERROR_PATH_NOT_FOUND));
}

TEST(WindowsSystemMessage, ACodeWithoutTextIsNamedByNumber) {
  // Bit 29 marks codes that applications define; the system has no text
  // for them.
  EXPECT_EQ(systemMessage(0x2000FFFFul), "winapi error #536936447");
}

}  // namespace
