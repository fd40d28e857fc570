#include "os/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using os::cleanPath;
using os::joinPath;
using os::PathStyle;

struct CleanCase {
  std::string_view path;
  std::string_view posix;
  std::string_view windows;
};

// Backslashes are plain characters under the POSIX rules, so most Windows
// cases come out unchanged there; the POSIX column shows that.
constexpr CleanCase cleanCases[] = {
    {"", ".", "."},
    {".", ".", "."},
    {"a", "a", "a"},
    {"a/b", "a/b", "a\\b"},
    {"a\\b", "a\\b", "a\\b"},
    {"a//b///c/", "a/b/c", "a\\b\\c"},
    {"a\\\\b\\", "a\\\\b\\", "a\\b"},
    {"./a/./b/.", "a/b", "a\\b"},
    {"/", "/", "\\"},
    {"//", "/", "\\"},
    {"\\", "\\", "\\"},
    {"/a/b/", "/a/b", "\\a\\b"},
    // ".." removes the element before it; with none left it climbs in a
    // relative path and vanishes at a root.
    {"a/..", ".", "."},
    {"a/b/../c", "a/c", "a\\c"},
    {"..", "..", ".."},
    {"../..", "../..", "..\\.."},
    {"..\\..", "..\\..", "..\\.."},
    {"a/../../b", "../b", "..\\b"},
    {"../a/../..", "../..", "..\\.."},
    {"/..", "/", "\\"},
    {"/../..", "/", "\\"},
    {"\\..\\..\\x", "\\..\\..\\x", "\\x"},
    {"/a/../../b", "/b", "\\b"},
    // Names made of full stops beyond ".." are ordinary names.
    {".dat", ".dat", ".dat"},
    {"..dat", "..dat", "..dat"},
    {"...dat", "...dat", "...dat"},
    {"...", "...", "..."},
    {"a/.../b", "a/.../b", "a\\...\\b"},
    // Drive letters.
    {"D:", "D:", "D:."},
    {"d:", "d:", "d:."},
    {"D:\\", "D:\\", "D:\\"},
    {"D:/", "D:", "D:\\"},
    {"D:\\in\\", "D:\\in\\", "D:\\in"},
    {"D:/in//R1.DAT", "D:/in/R1.DAT", "D:\\in\\R1.DAT"},
    {"D:R1.DAT", "D:R1.DAT", "D:R1.DAT"},
    {"D:..\\x", "D:..\\x", "D:..\\x"},
    {"D:x\\..", "D:x\\..", "D:."},
    {"D:\\..", "D:\\..", "D:\\"},
    {"D:.", "D:.", "D:."},
    {"1:x", "1:x", "1:x"},
    {"a:b:c", "a:b:c", "a:b:c"},
    // Network volume names: kept whole, slashes turned into backslashes.
    {"\\\\server\\share", "\\\\server\\share", "\\\\server\\share"},
    {"//server/share", "/server/share", "\\\\server\\share"},
    {"\\\\server\\share\\", "\\\\server\\share\\", "\\\\server\\share\\"},
    {"\\\\server\\share\\x", "\\\\server\\share\\x", "\\\\server\\share\\x"},
    {"//server/share//x/./y/..", "/server/share/x", "\\\\server\\share\\x"},
    {"\\\\server\\share\\..\\..", "\\\\server\\share\\..\\..", "\\\\server\\share\\"},
    {"\\\\a\\b", "\\\\a\\b", "\\\\a\\b"},
    {"\\\\s.x\\sh.y", "\\\\s.x\\sh.y", "\\\\s.x\\sh.y"},
    // A server or share that begins with a full stop makes no volume name:
    // the path is rooted. A question mark not followed by a separator begins
    // a server's name.
    {"\\\\.srv\\share\\.\\x", "\\\\.srv\\share\\.\\x", "\\.srv\\share\\x"},
    {"\\\\?srv\\share", "\\\\?srv\\share", "\\\\?srv\\share"},
    {"\\\\server\\.share", "\\\\server\\.share", "\\server\\.share"},
    {"\\\\srv\\..\\x\\..", "\\\\srv\\..\\x\\..", "\\"},
    {"//srv/.", "/srv", "\\srv"},
    // Device paths are the system's own names, taken as they are.
    {"\\\\?\\x", "\\\\?\\x", "\\\\?\\x"},
    {"\\\\.\\x", "\\\\.\\x", "\\\\.\\x"},
    {"\\\\?\\C:\\in\\..\\x", "\\\\?\\C:\\in\\..\\x", "\\\\?\\C:\\in\\..\\x"},
    {"//./pipe/x", "/pipe/x", "//./pipe/x"},
    {"\\\\.", "\\\\.", "\\\\."},
    // Two separators without a server and a share are a rooted path.
    {"\\\\server", "\\\\server", "\\server"},
    {"\\\\server\\", "\\\\server\\", "\\server"},
    {"\\\\server\\\\share", "\\\\server\\\\share", "\\server\\share"},
    {"\\\\\\server\\share", "\\\\\\server\\share", "\\server\\share"},
    {"\\\\a\\", "\\\\a\\", "\\a"},
    {"///a/b", "/a/b", "\\a\\b"},
    {"\\\\NOARC", "\\\\NOARC", "\\NOARC"},
};

TEST(CleanPath, FollowsTheRulesOfEachStyle) {
  for (const CleanCase& c : cleanCases) {
    SCOPED_TRACE(std::string("path: ") + std::string(c.path));
    EXPECT_EQ(cleanPath(c.path, PathStyle::posix), c.posix);
    EXPECT_EQ(cleanPath(c.path, PathStyle::windows), c.windows);
  }
}

TEST(CleanPath, IsStableWhenAppliedTwice) {
  for (const CleanCase& c : cleanCases) {
    SCOPED_TRACE(std::string("path: ") + std::string(c.path));
    EXPECT_EQ(cleanPath(c.posix, PathStyle::posix), c.posix);
    EXPECT_EQ(cleanPath(c.windows, PathStyle::windows), c.windows);
  }
}

struct JoinCase {
  std::string_view folder;
  std::string_view name;
  std::string_view posix;
  std::string_view windows;
};

constexpr JoinCase joinCases[] = {
    {"D:\\in", "R1.DAT", "D:\\in/R1.DAT", "D:\\in\\R1.DAT"},
    {"D:\\out", "R1.csv", "D:\\out/R1.csv", "D:\\out\\R1.csv"},
    {"D:\\in\\", "R1.DAT", "D:\\in\\/R1.DAT", "D:\\in\\R1.DAT"},
    {"D:/in/", "R1.DAT", "D:/in/R1.DAT", "D:\\in\\R1.DAT"},
    {"F:\\Users\\TARVIK\\AMR\\PPSource", "R1.DAT", "F:\\Users\\TARVIK\\AMR\\PPSource/R1.DAT",
     "F:\\Users\\TARVIK\\AMR\\PPSource\\R1.DAT"},
    // A bare drive: the name is relative to that drive's current folder.
    {"D:", "R1.DAT", "D:/R1.DAT", "D:R1.DAT"},
    {"D:", "R1.csv", "D:/R1.csv", "D:R1.csv"},
    {"D:", "", "D:", "D:."},
    {"D:.", "R1.DAT", "D:./R1.DAT", "D:R1.DAT"},
    {"D:\\", "R1.DAT", "D:\\/R1.DAT", "D:\\R1.DAT"},
    // An empty folder leaves the name alone, relative to the current folder.
    {"", "R1.DAT", "R1.DAT", "R1.DAT"},
    {"", "", ".", "."},
    {"", "a//b", "a/b", "a\\b"},
    // Names made of full stops and an extension stay whole elements.
    {"D:\\out", ".csv", "D:\\out/.csv", "D:\\out\\.csv"},
    {"D:\\out", "..csv", "D:\\out/..csv", "D:\\out\\..csv"},
    {"D:\\out", "...csv", "D:\\out/...csv", "D:\\out\\...csv"},
    {"D:\\in", ".dat", "D:\\in/.dat", "D:\\in\\.dat"},
    {"D:\\in", "..dat", "D:\\in/..dat", "D:\\in\\..dat"},
    {"D:\\in", "...dat", "D:\\in/...dat", "D:\\in\\...dat"},
    {"in", "..", ".", "."},
    {"in", "../..", "..", ".."},
    {"..\\in", "x", "..\\in/x", "..\\in\\x"},
    {"../in", "../x", "../x", "..\\x"},
    {"/srv/in", "R1.DAT", "/srv/in/R1.DAT", "\\srv\\in\\R1.DAT"},
    {"/", "R1.DAT", "/R1.DAT", "\\R1.DAT"},
    {"/", "..", "/", "\\"},
    {"a", "", "a", "a"},
    // Network folders stay network folders.
    {"\\\\server\\share", "R1.DAT", "\\\\server\\share/R1.DAT", "\\\\server\\share\\R1.DAT"},
    {"//server/share/in", "R1.DAT", "/server/share/in/R1.DAT", "\\\\server\\share\\in\\R1.DAT"},
    {"\\\\server\\share", "..", ".", "\\\\server\\share\\"},
    // Joining never makes a network path out of a folder that is not one.
    {"\\", "server\\share", "\\/server\\share", "\\server\\share"},
    {"/", "server/share", "/server/share", "\\server\\share"},
    {"\\", "server\\share\\x", "\\/server\\share\\x", "\\server\\share\\x"},
    {"\\\\", "server\\share", "\\\\/server\\share", "\\server\\share"},
    {"\\\\server", "share", "\\\\server/share", "\\server\\share"},
    {"\\\\NOARC", "R1.DAT", "\\\\NOARC/R1.DAT", "\\NOARC\\R1.DAT"},
    {"//NOARC/", "R1.DAT", "/NOARC/R1.DAT", "\\NOARC\\R1.DAT"},
    {"\\\\.srv\\share", "R1.DAT", "\\\\.srv\\share/R1.DAT", "\\.srv\\share\\R1.DAT"},
    {"\\\\srv\\.share", "R1.DAT", "\\\\srv\\.share/R1.DAT", "\\srv\\.share\\R1.DAT"},
    {"//", "?", "/?", "\\?"},
    {"\\\\", ".", "\\\\", "\\"},
    {"\\\\srv\\\\share", "R1.DAT", "\\\\srv\\\\share/R1.DAT", "\\srv\\share\\R1.DAT"},
    {"\\", "\\server\\share", "\\/\\server\\share", "\\server\\share"},
};

TEST(JoinPath, FollowsTheRulesOfEachStyle) {
  for (const JoinCase& c : joinCases) {
    SCOPED_TRACE(std::string("folder: ") + std::string(c.folder) +
                 "  name: " + std::string(c.name));
    EXPECT_EQ(joinPath(c.folder, c.name, PathStyle::posix), c.posix);
    EXPECT_EQ(joinPath(c.folder, c.name, PathStyle::windows), c.windows);
  }
}

// Device folders are joined as they are; the system reads them.
TEST(JoinPath, PutsTheNameBelowADeviceFolderAsItIs) {
  EXPECT_EQ(joinPath("\\\\?\\C:\\in", "R1.DAT", PathStyle::windows), "\\\\?\\C:\\in\\R1.DAT");
  EXPECT_EQ(joinPath("\\\\.\\C:\\in", "R1.DAT", PathStyle::windows), "\\\\.\\C:\\in\\R1.DAT");
  EXPECT_EQ(joinPath("\\\\?\\C:\\in\\", "R1.DAT", PathStyle::windows), "\\\\?\\C:\\in\\R1.DAT");
  EXPECT_EQ(joinPath("\\\\.\\UNC\\..\\x", "R1.DAT", PathStyle::windows),
            "\\\\.\\UNC\\..\\x\\R1.DAT");
}

// The kinds of path as the system tells them apart.
TEST(WindowsPathKind, FollowsTheFirstCharacters) {
  using os::WindowsPathKind;
  const std::pair<std::string_view, WindowsPathKind> cases[] = {
      {"\\\\?\\C:\\x", WindowsPathKind::device}, {"//./COM1", WindowsPathKind::device},
      {"\\\\.", WindowsPathKind::device},        {"\\\\?", WindowsPathKind::device},
      {"\\\\.srv\\s", WindowsPathKind::network}, {"\\\\?srv\\s", WindowsPathKind::network},
      {"\\\\srv", WindowsPathKind::network},     {"///x", WindowsPathKind::network},
      {"\\x", WindowsPathKind::rooted},          {"/", WindowsPathKind::rooted},
      {"C:\\x", WindowsPathKind::driveAbsolute}, {"c:/", WindowsPathKind::driveAbsolute},
      {"C:x", WindowsPathKind::driveRelative},   {"C:", WindowsPathKind::driveRelative},
      {"x", WindowsPathKind::relative},          {"", WindowsPathKind::relative},
      {"1:x", WindowsPathKind::relative},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(os::windowsPathKind(path), kind);
  }
}

// The extended-length form the Windows file calls are given, made below a
// current folder of C:\cur (D:\dcur for drive-relative paths), and what the
// system gives back in any form, in plain form.
TEST(ExtendedLengthPath, IsTheFullPathAsTheSystemMakesIt) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> form;
  };
  const std::string longName(300, 'n');
  const std::string longPath = "C:\\" + longName + "\\f";
  const std::string longForm = "\\\\?\\C:\\" + longName + "\\f";
  const Case cases[] = {
      {"C:\\data\\in\\R1.DAT", "\\\\?\\C:\\data\\in\\R1.DAT"},
      {"C:/data/./x/../in/", "\\\\?\\C:\\data\\in\\"},
      {"C:\\in\\..\\..\\R1.DAT", "\\\\?\\C:\\R1.DAT"},
      {"C:\\", "\\\\?\\C:\\"},
      {longPath, longForm},
      {"\\\\server\\share\\in\\R1.DAT", "\\\\?\\UNC\\server\\share\\in\\R1.DAT"},
      {"//server/share/in", "\\\\?\\UNC\\server\\share\\in"},
      {"\\\\server\\share\\..\\x", "\\\\?\\UNC\\server\\share\\x"},
      {"\\\\.srv\\share\\x", "\\\\?\\UNC\\.srv\\share\\x"},
      {"\\\\server\\.share", "\\\\?\\UNC\\server\\.share"},
      // Relative paths below the current folder (of their drive).
      {"R1.DAT", "\\\\?\\C:\\cur\\R1.DAT"},
      {".\\in/./R1.DAT", "\\\\?\\C:\\cur\\in\\R1.DAT"},
      {"..\\..\\..\\in", "\\\\?\\C:\\in"},
      {"in\\", "\\\\?\\C:\\cur\\in\\"},
      {"\\in\\R1.DAT", "\\\\?\\C:\\in\\R1.DAT"},
      {"D:R1.DAT", "\\\\?\\D:\\dcur\\R1.DAT"},
      {"D:", "\\\\?\\D:\\dcur"},
      // Device names stay names of files.
      {"C:\\in\\aux.DAT", "\\\\?\\C:\\in\\aux.DAT"},
      {"CON", "\\\\?\\C:\\cur\\CON"},
      {"C:/in/nul.dat", "\\\\?\\C:\\in\\nul.dat"},
      {"lpt1.DAT", "\\\\?\\C:\\cur\\lpt1.DAT"},
      {"COM1.", "\\\\?\\C:\\cur\\COM1"},
      // Trailing dots and spaces: all of them of the last name, one dot of
      // any other; names of full stops alone are "." and ".." or names.
      {"in.", "\\\\?\\C:\\cur\\in"},
      {"in.\\R1.DAT", "\\\\?\\C:\\cur\\in\\R1.DAT"},
      {"C:\\in.\\", "\\\\?\\C:\\in\\"},
      {"C:\\in\\R1.DAT. .", "\\\\?\\C:\\in\\R1.DAT"},
      {"C:\\in..\\x", "\\\\?\\C:\\in.\\x"},
      {"C:\\in \\x", "\\\\?\\C:\\in \\x"},
      {"C:\\in \\", "\\\\?\\C:\\in \\"},
      {"C:\\in\\. .", "\\\\?\\C:\\in"},
      {"in\\..", "\\\\?\\C:\\cur"},
      {"\\\\server\\share\\in.", "\\\\?\\UNC\\server\\share\\in"},
      // Passed on as they are.
      {"", std::nullopt},
      {"\\\\?\\C:\\in\\..\\R1.DAT.", std::nullopt},
      {"\\\\.\\pipe\\name", std::nullopt},
      {"\\\\server", std::nullopt},
      {"\\\\server\\", std::nullopt},
      {"\\\\\\server\\share", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const std::string_view base =
        os::windowsPathKind(c.path) == os::WindowsPathKind::driveRelative ? "D:\\dcur" : "C:\\cur";
    EXPECT_EQ(os::extendedLengthPath(c.path, base), c.form);
  }
  // With no current folder, a relative path has no full form.
  EXPECT_EQ(os::extendedLengthPath("R1.DAT", ""), std::nullopt);
  EXPECT_EQ(os::extendedLengthPath("\\R1.DAT", ""), std::nullopt);
}

TEST(PlainWindowsPath, DropsTheExtendedLengthPrefix) {
  EXPECT_EQ(os::plainWindowsPath("\\\\?\\C:\\cur"), "C:\\cur");
  EXPECT_EQ(os::plainWindowsPath("\\\\?\\UNC\\srv\\share\\x"), "\\\\srv\\share\\x");
  EXPECT_EQ(os::plainWindowsPath("C:\\cur"), "C:\\cur");
  EXPECT_EQ(os::plainWindowsPath("\\\\srv\\share"), "\\\\srv\\share");
}

// A folder of one non-ASCII character and a colon is two characters long,
// so it is joined like a bare drive; three characters are not.
TEST(JoinPath, CountsCharactersNotBytesForABareDrive) {
  EXPECT_EQ(joinPath("\xC3\xA9:", "x", PathStyle::windows), "\xC3\xA9:x");
  EXPECT_EQ(joinPath("ab:", "x", PathStyle::windows), "ab:\\x");
  EXPECT_EQ(joinPath("\xC3\xA9"
                     "a:",
                     "x", PathStyle::windows),
            "\xC3\xA9"
            "a:\\x");
}

}  // namespace
