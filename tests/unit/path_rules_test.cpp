#include "os/path_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
    {"\\\\?\\x", "\\\\?\\x", "\\\\?\\x"},
    {"\\\\s.x\\sh.y", "\\\\s.x\\sh.y", "\\\\s.x\\sh.y"},
    // Not network volume names: the path is merely rooted.
    {"\\\\.\\x", "\\\\.\\x", "\\x"},
    {"\\\\server", "\\\\server", "\\server"},
    {"\\\\server\\", "\\\\server\\", "\\server"},
    {"\\\\server\\\\share", "\\\\server\\\\share", "\\server\\share"},
    {"\\\\server\\.share", "\\\\server\\.share", "\\server\\.share"},
    {"\\\\\\server\\share", "\\\\\\server\\share", "\\server\\share"},
    {"\\\\a\\", "\\\\a\\", "\\a"},
    {"///a/b", "/a/b", "\\a\\b"},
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
