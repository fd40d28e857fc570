#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "os/windows/wide.h"
#include "windows_scratch_folder.h"

namespace {

using os::windows::apiPath;
using os::windows::wideFromUtf8;

TEST(WindowsApiPath, AbsolutePathsTakeTheExtendedLengthFormAsTheyRead) {
  const std::string longName(300, 'n');
  struct Case {
    std::string path;
    std::wstring expected;
  };
  const Case cases[] = {
      {"C:\\data\\in\\R1.DAT", L"\\\\?\\C:\\data\\in\\R1.DAT"},
      {"C:/data/./x/../in/", L"\\\\?\\C:\\data\\in\\"},
      {"C:\\in\\..\\..\\R1.DAT", L"\\\\?\\C:\\R1.DAT"},
      {"C:\\", L"\\\\?\\C:\\"},
      {"\\\\server\\share\\in\\R1.DAT", L"\\\\?\\UNC\\server\\share\\in\\R1.DAT"},
      {"//server/share/in", L"\\\\?\\UNC\\server\\share\\in"},
      {"\\\\server\\share\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"C:\\Z\xC3\xA4hler\\\xE2\x82\xAC.dat", L"\\\\?\\C:\\Z\u00E4hler\\\u20AC.dat"},
      {"C:\\" + longName + "\\f", L"\\\\?\\C:\\" + std::wstring(300, L'n') + L"\\f"},
      // Device names are names of files; trailing dots and blanks go as the
      // system drops them.
      {"C:\\in\\aux.DAT", L"\\\\?\\C:\\in\\aux.DAT"},
      {"C:\\in\\CON", L"\\\\?\\C:\\in\\CON"},
      {"C:/in/nul.dat", L"\\\\?\\C:\\in\\nul.dat"},
      {"C:\\in\\COM1.dat", L"\\\\?\\C:\\in\\COM1.dat"},
      {"C:\\in\\R1.DAT. ", L"\\\\?\\C:\\in\\R1.DAT"},
      {"C:\\in.\\R1.DAT", L"\\\\?\\C:\\in\\R1.DAT"},
      {"\\\\.srv\\share\\x", L"\\\\?\\UNC\\.srv\\share\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(apiPath(c.path), c.expected);
  }
}

TEST(WindowsApiPath, DevicePathsAndEmptyPathsArePassedOnUnchanged) {
  const std::string paths[] = {
      "", "\\\\?\\C:\\in\\..\\R1.DAT", "\\\\.\\pipe\\name", "\\\\.\\NUL", "\\\\server",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(apiPath(path), wideFromUtf8(path));
  }
}

// Relative paths are put below the current folder by text: the drive's own
// current folder for "D:name", the current folder's drive for "\name".
TEST(WindowsApiPath, RelativePathsArePutBelowTheCurrentFolder) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::makeFolder(folder / "in"));
  const std::string current = folder.path();
  const std::string drive = current.substr(0, 2);  // the scratch folder is on a drive
  ASSERT_EQ(drive[1], ':');
  const std::string parent = current.substr(0, current.rfind('\\'));
  // Another drive's current folder, which the system keeps in the
  // environment.
  ASSERT_TRUE(SetEnvironmentVariableW(L"=Q:", L"Q:\\other\\folder"));

  struct Case {
    std::string path;
    std::string expected;  // full, without the prefix
  };
  const Case cases[] = {
      {"R1.DAT", current + "\\R1.DAT"},
      {"in\\R1.DAT", current + "\\in\\R1.DAT"},
      {".\\in/./R1.DAT", current + "\\in\\R1.DAT"},
      {"..\\in/R1.DAT", parent + "\\in\\R1.DAT"},
      {"in\\", current + "\\in\\"},
      {"aux.DAT", current + "\\aux.DAT"},
      {"CON", current + "\\CON"},
      {"lpt1.DAT", current + "\\lpt1.DAT"},
      {"R1.DAT.", current + "\\R1.DAT"},
      {"in.", current + "\\in"},
      {"\\in\\R1.DAT", drive + "\\in\\R1.DAT"},
      {drive + "R1.DAT", current + "\\R1.DAT"},
      {drive, current},
      {"Q:R1.DAT", "Q:\\other\\folder\\R1.DAT"},
      {"q:..\\nul.dat", "Q:\\other\\nul.dat"},
  };
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(wideFromUtf8(current).c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(apiPath(c.path), L"\\\\?\\" + wideFromUtf8(c.expected));
  }
  SetCurrentDirectoryW(previous);
  SetEnvironmentVariableW(L"=Q:", nullptr);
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
