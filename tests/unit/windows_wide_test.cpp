#include <gtest/gtest.h>

#include <string>

#include "os/windows/wide.h"

namespace {

using os::windows::apiPath;

TEST(WindowsApiPath, AbsolutePathsTakeTheExtendedLengthForm) {
  const std::string longName(300, 'n');
  struct Case {
    std::string path;
    std::wstring expected;
  };
  const Case cases[] = {
      {"C:\\data\\in\\R1.DAT", L"\\\\?\\C:\\data\\in\\R1.DAT"},
      {"C:/data/./x/../in/", L"\\\\?\\C:\\data\\in\\"},
      {"C:\\", L"\\\\?\\C:\\"},
      {"\\\\server\\share\\in\\R1.DAT", L"\\\\?\\UNC\\server\\share\\in\\R1.DAT"},
      {"//server/share/in", L"\\\\?\\UNC\\server\\share\\in"},
      {"C:\\Z\xC3\xA4hler\\\xE2\x82\xAC.dat", L"\\\\?\\C:\\Z\u00E4hler\\\u20AC.dat"},
      {"C:\\" + longName + "\\f", L"\\\\?\\C:\\" + std::wstring(300, L'n') + L"\\f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(apiPath(c.path), c.expected);
  }
}

TEST(WindowsApiPath, OtherPathsArePassedOnUnchanged) {
  const std::string paths[] = {
      "",
      "R1.DAT",
      "in\\R1.DAT",
      "..\\in/R1.DAT",
      "D:R1.DAT",
      "D:",
      "\\in\\R1.DAT",
      "\\\\?\\C:\\in\\..\\R1.DAT",
      "\\\\.\\pipe\\name",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(apiPath(path), os::windows::wideFromUtf8(path));
  }
}

TEST(WindowsWideText, UnpairedSurrogatesRoundTrip) {
  const std::wstring names[] = {
      std::wstring(L"a") + wchar_t(0xD800) + L"b.dat",
      std::wstring(1, wchar_t(0xDFFF)),
      std::wstring(L"\U0001F600\u00E9.dat"),
  };
  for (const std::wstring& name : names) {
    std::string utf8 = os::windows::utf8FromWide(name);
    EXPECT_EQ(os::windows::wideFromUtf8(utf8), name);
  }
  EXPECT_EQ(os::windows::utf8FromWide(L"\u00E9"), "\xC3\xA9");
}

}  // namespace
