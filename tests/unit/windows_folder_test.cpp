#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "os/file_system.h"
#include "os/folder.h"
#include "os/windows/system_message.h"
#include "os/windows/wide.h"
#include "windows_scratch_folder.h"

namespace {

using os::windows::systemMessage;
using Names = std::vector<std::string>;

// The listing's names alone.
util::Result<Names> listFolder(const std::string& path) {
  auto entries = os::listFolder(path);
  if (!entries) return std::unexpected(std::move(entries.error()));
  Names names;
  for (const os::FolderEntry& entry : *entries) names.push_back(entry.name);
  return names;
}

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsListFolder, GivesEveryEntryButDotAndDotDot) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", ""));
  ASSERT_TRUE(scratch::writeWhole(folder / "b.dat", ""));
  ASSERT_TRUE(scratch::writeWhole(folder / "hidden.dat", "", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(scratch::writeWhole(folder / "system.dat", "", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(scratch::makeFolder(folder / "PPSource"));
  ASSERT_TRUE(scratch::makeFolder(folder / "x.dat"));

  const Names expected{"PPSource", "R1.DAT", "b.dat", "hidden.dat", "system.dat", "x.dat"};
  for (const std::string& setting :
       {folder.path(), folder.path() + "\\", folder.path() + "\\.\\"}) {
    SCOPED_TRACE(setting);
    auto names = listFolder(setting);
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_EQ(sorted(*names), expected);
  }
}

TEST(WindowsListFolder, AnEmptyFolderGivesNoNames) {
  scratch::Folder folder;
  auto names = listFolder(folder.path());
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_TRUE(names->empty());
}

bool holdsIgnoringCase(const Names& names, std::string_view wanted) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::equal(
        name.begin(), name.end(), wanted.begin(), wanted.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
  });
}

TEST(WindowsListFolder, ADriveRootCanBeListed) {
  for (const char* setting : {"C:\\", "C:/"}) {
    SCOPED_TRACE(setting);
    auto names = listFolder(setting);
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_TRUE(holdsIgnoringCase(*names, "windows"));
  }
}

TEST(WindowsListFolder, ABareDriveIsTheCurrentFolderOfThatDrive) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", ""));
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(os::windows::wideFromUtf8(folder.path()).c_str()));
  auto names = listFolder(folder.path().substr(0, 2));  // "C:"
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_EQ(*names, Names{"R1.DAT"});
}

// Each listed name opens the file it names, and the file holds its name.
void expectNamesOpenTheirFiles(const scratch::Folder& folder, const Names& names) {
  auto listed = listFolder(folder.path());
  ASSERT_TRUE(listed) << listed.error().text;
  EXPECT_EQ(sorted(*listed), sorted(names));
  for (const std::string& name : *listed) {
    os::FileSystem& files = os::systemFileSystem();
    auto handle = files.open(folder / name, os::OpenMode::reading, os::Waiting::never);
    ASSERT_TRUE(handle) << handle.error().message;
    const os::OpenHandle file(files, *handle);
    std::string content(64, '\0');
    auto got = files.read(file.get(), content);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(content.substr(0, *got), name);
  }
}

TEST(WindowsListFolder, NamesComeAsUtf8AndOpenAgain) {
  scratch::Folder folder;
  const Names names{"Z\xC3\xA4hlerstand \xE2\x82\xAC.DAT", "\xE6\x97\xA5\xE6\x9C\xAC.dat",
                    "\xF0\x9F\x98\x80.dat"};
  for (const std::string& name : names) ASSERT_TRUE(scratch::writeWhole(folder / name, name));
  expectNamesOpenTheirFiles(folder, names);
}

TEST(WindowsListFolder, ANameWithAnUnpairedSurrogateOpensAgain) {
  scratch::Folder folder;
  // Not valid UTF-16, yet a name NTFS takes; it must come back so that the
  // file can still be opened by it.
  const std::string name =
      os::windows::utf8FromWide(std::wstring(L"odd") + wchar_t(0xD800) + L".dat");
  if (!scratch::writeWhole(folder / name, name)) {
    GTEST_SKIP() << "this file system takes no such name (Wine keeps names in UTF-8)";
  }
  expectNamesOpenTheirFiles(folder, {name});
}

TEST(WindowsListFolder, FoldersLongerThanMaxPathCanBeListed) {
  scratch::Folder folder;
  std::string path = folder.path();
  while (path.size() < 300) {
    path += "\\" + std::string(50, 'l');
    ASSERT_TRUE(scratch::makeFolder(path));
  }
  ASSERT_TRUE(scratch::writeWhole(path + "\\R1.DAT", ""));
  auto names = listFolder(path);
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_EQ(*names, Names{"R1.DAT"});
}

TEST(WindowsListFolder, FailuresShowTheSettingUnchanged) {
  scratch::Folder folder;
  ASSERT_TRUE(scratch::writeWhole(folder / "R1.DAT", "x"));
  const std::string missing = folder / "missing";
  const std::string missingParent = folder / "missing\\in";
  const std::string file = folder / "R1.DAT";
  const std::string fileSlashed = folder.path() + "/R1.DAT/";

  struct Case {
    std::string setting;
    std::string expected;
  };
  const Case cases[] = {
      {"", "open : " + systemMessage(ERROR_FILE_NOT_FOUND)},
      {missing, "open " + missing + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      {missingParent, "open " + missingParent + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      {file, "Readdir " + file + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
      {fileSlashed, "Readdir " + fileSlashed + ": " + systemMessage(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto names = listFolder(c.setting);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().text, c.expected);
  }
}

}  // namespace
