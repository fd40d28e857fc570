// Cleaning and joining paths by the Windows rules (and the POSIX ones), over
// arbitrary folder texts and entry names.
//
// Properties of cleaning, in both styles:
// - Windows style: a path the system takes as it is (a device path: two
//   separators, "." or "?" and a separator or nothing) is left as it is;
// - the result is never empty; in the Windows style it holds no slash, and
//   no "." or empty element stands between its separators past a network
//   volume (whose server and share are names as they stand: "\\\\srv\\.");
// - cleaning a cleaned path changes nothing (Windows style: unless the first
//   element of a relative path begins like a drive, as in "./C:" or "./a:x",
//   which reads as a drive once it stands at the front; no folder or file can
//   have such a name on Windows);
// Properties of joining a folder with an entry name as a listing gives it
// (no separator, not "." or "..", not empty; Windows style: no colon):
// - the result is the cleaned folder, one separator unless the folder ends
//   in one, and the name (Windows style: a device folder as it is, and the
//   name after it); a folder that cleans to
//   "." (or a drive and ".") leaves the name alone (or the drive and the name); a bare drive (two
//   characters, the second a colon, as in D:) is followed directly by the name;
// - the result is clean, and it names an entry inside the folder: taking off
//   the name gives the cleaned folder back.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "os/path_rules.h"

namespace {

using os::PathStyle;

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isBareAsciiDrive(std::string_view path) {
  return path.size() == 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

// Whether cleaning again must leave a path cleaned from `original` alone: not
// when a first element that begins like a drive ("./C:", "./a:x") has come
// to the front, where it reads as one.
bool staysClean(std::string_view original, std::string_view cleaned, PathStyle style) {
  return style == PathStyle::posix || !isBareAsciiDrive(cleaned.substr(0, 2)) ||
         isBareAsciiDrive(original.substr(0, 2));
}

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// See the properties of cleaning: a device path.
bool isLeftAsItIs(std::string_view path) {
  auto separatorAt = [&](std::size_t at) {
    return at < path.size() && isWindowsSeparator(path[at]);
  };
  return separatorAt(0) && separatorAt(1) && path.size() > 2 &&
         (path[2] == '.' || path[2] == '?') && (path.size() == 3 || separatorAt(3));
}

// The end of the network volume (\\\\server\\share) a clean path begins
// with, or 0.
std::size_t networkVolumeEnd(std::string_view path) {
  if (!path.starts_with("\\\\")) return 0;
  const std::size_t serverEnd = path.find('\\', 2);
  return std::min(path.find('\\', serverEnd + 1), path.size());
}

void checkWindowsClean(std::string_view path) {
  const std::string cleaned = os::cleanPath(path, PathStyle::windows);
  if (isLeftAsItIs(path)) {
    FUZZ_CHECK(cleaned == path, fuzz::printable(path) + " cleans to " + fuzz::printable(cleaned));
    return;
  }
  FUZZ_CHECK(!cleaned.empty(), "an empty clean path for " + fuzz::printable(path));
  FUZZ_CHECK(cleaned.find('/') == std::string::npos, "a slash in " + fuzz::printable(cleaned));
  // Past a network volume's leading pair, no separator follows another.
  FUZZ_CHECK(cleaned.find("\\\\", 1) == std::string::npos,
             "a doubled separator in " + fuzz::printable(cleaned));
  // Past a network volume, whose server and share are names as they stand
  // ("\\\\server\\." has the share "."), no "." element is left.
  const std::string_view elements = std::string_view(cleaned).substr(networkVolumeEnd(cleaned));
  FUZZ_CHECK(elements.find("\\.\\") == std::string::npos && !elements.ends_with("\\."),
             "a \".\" element in " + fuzz::printable(cleaned));
  const std::string again = os::cleanPath(cleaned, PathStyle::windows);
  if (!staysClean(path, cleaned, PathStyle::windows)) return;
  FUZZ_CHECK(again == cleaned, fuzz::printable(path) + " cleans to " + fuzz::printable(cleaned) +
                                   ", and that to " + fuzz::printable(again));
}

void checkPosixClean(std::string_view path) {
  const std::string cleaned = os::cleanPath(path, PathStyle::posix);
  FUZZ_CHECK(!cleaned.empty(), "an empty clean path");
  FUZZ_CHECK(cleaned.find("//") == std::string::npos, "a doubled separator");
  FUZZ_CHECK(cleaned == "/" || !cleaned.ends_with('/'), "a trailing separator");
  FUZZ_CHECK(os::cleanPath(cleaned, PathStyle::posix) == cleaned,
             fuzz::printable(path) + " cleans to " + fuzz::printable(cleaned) + ", not for good");
}

// Two characters, the second a colon: "D:", but also "%:" or "é:", which the
// join treats alike.
bool isBareDrive(std::string_view folder) {
  if (folder.empty() || !folder.ends_with(':') || !fuzz::isValidUtf8(folder)) return false;
  return fuzz::decodeUtf8(folder).length + 1 == folder.size();
}

// The join as the listing's names meet it, compared with the cleaned folder.
void checkJoin(std::string_view folder, std::string_view name, PathStyle style) {
  const bool windows = style == PathStyle::windows;
  const char separator = windows ? '\\' : '/';
  const std::string joined = os::joinPath(folder, name, style);
  const std::string cleanFolder = os::cleanPath(folder, style);
  if (!staysClean(folder, cleanFolder, style)) return;  // see staysClean

  std::string expected;
  if (folder.empty()) {
    expected = name;
  } else if (windows && isBareDrive(folder)) {
    // No separator between them; the drive letter itself may be one ("/:").
    expected = os::cleanPath(std::string(folder) + std::string(name), style);
    FUZZ_CHECK(expected.ends_with(name), "a bare drive's join that lost the name");
  } else {
    std::string base = cleanFolder;
    // "." and "D:." mean the folder itself: the name takes the dot's place.
    if (base == "." ||
        (windows && base.size() == 3 && base.ends_with(":.") && isAsciiLetter(base[0]))) {
      base.pop_back();
    }
    expected = base;
    const bool endsInSeparator =
        !base.empty() && (base.back() == separator || (windows && isWindowsSeparator(base.back())));
    if (!base.empty() && !endsInSeparator && !(windows && isBareAsciiDrive(base))) {
      expected.push_back(separator);
    }
    expected.append(name);
  }
  FUZZ_CHECK(joined == expected, fuzz::printable(folder) + " and " + fuzz::printable(name) +
                                     " join to " + fuzz::printable(joined) + ", not " +
                                     fuzz::printable(expected));
  FUZZ_CHECK(os::cleanPath(joined, style) == joined, "a join that is not clean");
}

// Folder texts on Windows come from UTF-16, so they are always valid UTF-8;
// whether a stray byte before a final colon makes a drive is left open.
bool isListingFolder(std::string_view folder, PathStyle style) {
  return style == PathStyle::posix || !folder.ends_with(':') || fuzz::isValidUtf8(folder);
}

bool isListingName(std::string_view name, PathStyle style) {
  if (name.empty() || name == "." || name == "..") return false;
  const std::string_view excluded =
      style == PathStyle::windows ? std::string_view("\\/:", 3) : std::string_view("/\0", 2);
  return name.find_first_of(excluded) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const std::string folder = data.ConsumeRandomLengthString(300);
  const std::string name = data.ConsumeRemainingBytesAsString();

  checkWindowsClean(folder);
  checkWindowsClean(name);
  checkPosixClean(folder);
  checkPosixClean(name);
  for (PathStyle style : {PathStyle::windows, PathStyle::posix}) {
    if (isListingFolder(folder, style) && isListingName(name, style)) {
      checkJoin(folder, name, style);
    }
  }
  return 0;
}
