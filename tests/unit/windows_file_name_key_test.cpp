/*
 * Pins down fileNameKey from two sides: which pairs of paths share a key, and what the key's exact
 * bytes are. Both tests walk a table of UTF-8 paths, with non-ASCII letters written as byte
 * escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/file_name_key.h"

namespace {

using os::fileNameKey;

TEST(WindowsFileNameKey, PathsHaveOneKeyExactlyWhenTheFileSystemTakesThemForOneName) {
  struct Case {
    const char* a;
    const char* b;
    bool oneName;
  };
  // Full upper-casing would turn ß into SS and give two different names one key, so those pairs
  // must stay apart.
  const Case cases[] = {
      {"x.csv", "X.CSV", true},
      {"C:\\Data\\r1.csv", "c:\\DATA\\R1.csv", true},
      {"\xc3\x89.csv", "\xc3\xa9.csv", true},                  // É, é
      {"\xce\xa9\xd0\x94.csv", "\xcf\x89\xd0\xb4.csv", true},  // ΩД, ωд
      {"a.csv", "b.csv", false},
      {"x.csv", "x.csv ", false},
      // Simple case mapping only: one unit stays one unit.
      {"\xc3\x9f.csv", "SS.csv", false},  // ß
      {"\xc3\x9f.csv", "ss.csv", false},
      {"\xc3\xa9.csv", "e.csv", false},                         // no folding of accents
      {"\xf0\x9f\x98\x80.csv", "\xf0\x9f\x98\x81.csv", false},  // two emoji
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    // Comparing the equality itself with the expected flag catches keys that wrongly differ as
    // well as keys that wrongly match.
    EXPECT_EQ(fileNameKey(c.a) == fileNameKey(c.b), c.oneName);
  }
}

TEST(WindowsFileNameKey, IsThePathInUpperCase) {
  struct Case {
    const char* path;
    const char* key;
  };
  // Only letter case changes: separators stay, a relative path stays relative, and characters
  // without a single-unit capital, such as ß or an emoji, pass through as they are.
  const Case cases[] = {
      {"F:\\Users\\TARVIK\\AMR\\r1.csv", "F:\\USERS\\TARVIK\\AMR\\R1.CSV"},
      {"\\\\server\\share\\x.csv", "\\\\SERVER\\SHARE\\X.CSV"},
      {"relative\\\xc3\xa9t\xc3\xa9.csv", "RELATIVE\\\xc3\x89T\xc3\x89.CSV"},  // été
      {"\xc3\x9f.csv", "\xc3\x9f.CSV"},
      {"\xf0\x9f\x98\x80 a.csv", "\xf0\x9f\x98\x80 A.CSV"},  // a pair of surrogates
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileNameKey(c.path), c.key);
  }
}

}  // namespace
