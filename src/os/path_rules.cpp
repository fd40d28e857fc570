#include "os/path_rules.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/utf8.h"

namespace os {

namespace {

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::size_t findWindowsSeparator(std::string_view path, std::size_t from) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (isWindowsSeparator(path[i])) return i;
  }
  return path.size();
}

// C: or D: and anything after it.
bool hasDrive(std::string_view path) {
  return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
}

// How names are read: by the program's own rules of cleaning and joining,
// or as the system's name rules leave them in a path it makes full (see
// extendedLengthPath).
enum class Names { asWritten, asTheSystemReadsThem };

// Length of a network volume name (\\server\share) at the start of a network
// path, or 0 when there is none. The system takes any server and share that
// are there ("\\.srv\share" too: only "\\.\" and "\\?\" begin device paths);
// the program's own rules want a server and a share that begin with neither
// a separator nor a full stop, so that "\\.srv\share" is the rooted path
// "\.srv\share" to them.
std::size_t networkVolumeLength(std::string_view path, Names names) {
  if (windowsPathKind(path) != WindowsPathKind::network) return 0;
  const std::size_t serverEnd = findWindowsSeparator(path, 2);
  if (serverEnd == 2 || serverEnd + 1 >= path.size()) return 0;
  const std::size_t shareEnd = findWindowsSeparator(path, serverEnd + 1);
  if (shareEnd == serverEnd + 1) return 0;
  if (names == Names::asWritten && (path[2] == '.' || path[serverEnd + 1] == '.')) return 0;
  return shareEnd;
}

std::size_t windowsVolumeLength(std::string_view path, Names names) {
  if (hasDrive(path)) return 2;
  return networkVolumeLength(path, names);
}

// Splits the part after the volume name into elements and resolves "." and
// ".." in it. A ".." that has nothing left to remove stays in a relative path
// (it still climbs from wherever the path starts) and goes in a rooted one
// (the root has no parent).
std::vector<std::string_view> resolveElements(std::string_view rest, bool rooted,
                                              bool (*isSeparator)(char)) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view element = rest.substr(start, end - start);
    if (element.empty() || element == ".") {
      // Repeated and trailing separators and "." say nothing.
    } else if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
    } else {
      kept.push_back(element);
    }
    start = end + 1;
  }
  return kept;
}

void appendJoined(std::string& out, const std::vector<std::string_view>& elements, char separator) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.append(elements[i]);
  }
}

// The names of a full path without the trailing dots and spaces the system
// drops: all of them of the last name, unless the path ends in a separator,
// and one dot of every other name. A name left empty goes.
void dropTrailingDotsAndSpaces(std::vector<std::string_view>& elements, bool endsInSeparator) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::string_view& name = elements[i];
    if (i + 1 == elements.size() && !endsInSeparator) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    } else if (name.ends_with('.')) {
      name.remove_suffix(1);
    }
  }
  std::erase_if(elements, [](std::string_view name) { return name.empty(); });
}

std::string cleanWindowsPath(std::string_view path, Names names = Names::asWritten) {
  // The system's own names stay as they are. Made full for the system, a
  // network path it refuses (no server or share) stays too; by the written
  // rules, two separators without a volume name begin a rooted path.
  const WindowsPathKind kind = windowsPathKind(path);
  if (kind == WindowsPathKind::device ||
      (names == Names::asTheSystemReadsThem && kind == WindowsPathKind::network &&
       networkVolumeLength(path, names) == 0)) {
    return std::string(path);
  }
  const std::size_t volumeLength = windowsVolumeLength(path, names);
  std::string out(path.substr(0, volumeLength));
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = path.substr(volumeLength);
  if (rest.empty()) {
    // A share alone is complete; a drive alone means its current folder.
    if (networkVolumeLength(path, names) == 0) out.push_back('.');
    return out;
  }
  const bool rooted = isWindowsSeparator(rest[0]);
  auto elements = resolveElements(rest, rooted, isWindowsSeparator);
  if (names == Names::asTheSystemReadsThem) {
    dropTrailingDotsAndSpaces(elements, isWindowsSeparator(rest.back()));
  }
  if (rooted) {
    out.push_back('\\');
  } else if (elements.empty()) {
    out.push_back('.');
    return out;
  }
  appendJoined(out, elements, '\\');
  return out;
}

bool isPosixSeparator(char c) { return c == '/'; }

std::string cleanPosixPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  const auto elements = resolveElements(path, rooted, isPosixSeparator);
  std::string out;
  if (rooted) {
    out.push_back('/');
  } else if (elements.empty()) {
    return ".";
  }
  appendJoined(out, elements, '/');
  return out;
}

// A folder of two characters whose second is a colon: a drive with no path.
bool isBareDrive(std::string_view folder) {
  if (folder.size() < 2 || folder.back() != ':') return false;
  // A byte that begins no well-formed sequence is a character of its own.
  const std::string_view first = folder.substr(0, folder.size() - 1);
  return decodeUtf8(first, Surrogates::accepted).length == first.size();
}

std::string joinWindowsPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanWindowsPath(name);
  std::string combined(folder);
  if (isBareDrive(folder)) {
    // D: and R1.DAT give D:R1.DAT, relative to the drive's current folder.
    combined.append(name);
    return cleanWindowsPath(combined);
  }
  // A device folder is taken as it is, so no separator is doubled there.
  if (!isWindowsSeparator(folder.back())) combined.push_back('\\');
  combined.append(name);
  std::string joined = cleanWindowsPath(combined);
  // "\\NOARC" and "R1.DAT" would read as \\NOARC\R1.DAT, "\\" and "?" as the
  // device path \\?: keep the folder's own root and put the name below it
  // instead (\NOARC\R1.DAT, \?).
  std::string below = cleanWindowsPath(folder);
  const auto isNetworkOrDevice = [](std::string_view path) {
    return windowsPathKind(path) == WindowsPathKind::device ||
           networkVolumeLength(path, Names::asWritten) != 0;
  };
  if (isNetworkOrDevice(joined) && !isNetworkOrDevice(below)) {
    if (below.back() != '\\') below.push_back('\\');
    const std::size_t nameStart = std::min(name.find_first_not_of("\\/"), name.size());
    below.append(name.substr(nameStart));
    return cleanWindowsPath(below);
  }
  return joined;
}

std::string joinPosixPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return cleanPosixPath(name);
  std::string combined(folder);
  combined.push_back('/');
  combined.append(name);
  return cleanPosixPath(combined);
}

// The volume at the start of a full path: "C:" or "\\server\share"; empty
// for any other path.
std::string_view volumeOf(std::string_view full) {
  return full.substr(0, windowsVolumeLength(full, Names::asTheSystemReadsThem));
}

// The path made full by text alone, as the system makes it (see
// extendedLengthPath); none when it needs a base and has none.
std::optional<std::string> fullWindowsPath(std::string_view path, std::string_view base) {
  switch (windowsPathKind(path)) {
    case WindowsPathKind::driveAbsolute:
    case WindowsPathKind::network:
      return std::string(path);
    case WindowsPathKind::device:
      return std::nullopt;
    case WindowsPathKind::rooted:
      if (volumeOf(base).empty()) return std::nullopt;
      return std::string(volumeOf(base)) + std::string(path);
    case WindowsPathKind::driveRelative:
      path.remove_prefix(2);
      break;
    case WindowsPathKind::relative:
      break;
  }
  if (base.empty()) return std::nullopt;
  return std::string(base) + "\\" + std::string(path);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

WindowsPathKind windowsPathKind(std::string_view path) {
  const auto separatorAt = [&](std::size_t at) {
    return at < path.size() && isWindowsSeparator(path[at]);
  };
  if (separatorAt(0)) {
    if (!separatorAt(1)) return WindowsPathKind::rooted;
    const bool dotOrQuestionMark = path.size() > 2 && (path[2] == '.' || path[2] == '?');
    if (dotOrQuestionMark && (path.size() == 3 || separatorAt(3))) return WindowsPathKind::device;
    return WindowsPathKind::network;
  }
  if (hasDrive(path)) {
    return separatorAt(2) ? WindowsPathKind::driveAbsolute : WindowsPathKind::driveRelative;
  }
  return WindowsPathKind::relative;
}

std::optional<std::string> extendedLengthPath(std::string_view path, std::string_view base) {
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> full = fullWindowsPath(path, base);
  if (!full) return std::nullopt;
  std::string clean = cleanWindowsPath(*full, Names::asTheSystemReadsThem);
  // A trailing separator says the path must name a folder; it stays.
  if (isWindowsSeparator(path.back()) && clean.back() != '\\') clean.push_back('\\');
  if (windowsPathKind(clean) == WindowsPathKind::driveAbsolute) return "\\\\?\\" + clean;
  if (networkVolumeLength(clean, Names::asTheSystemReadsThem) != 0) {
    return "\\\\?\\UNC" + clean.substr(1);
  }
  return std::nullopt;
}

std::string plainWindowsPath(std::string_view folder) {
  if (startsWith(folder, "\\\\?\\UNC\\")) return "\\" + std::string(folder.substr(7));
  if (startsWith(folder, "\\\\?\\")) return std::string(folder.substr(4));
  return std::string(folder);
}

std::string cleanPath(std::string_view path, PathStyle style) {
  return style == PathStyle::windows ? cleanWindowsPath(path) : cleanPosixPath(path);
}

std::string joinPath(std::string_view folder, std::string_view name, PathStyle style) {
  return style == PathStyle::windows ? joinWindowsPath(folder, name) : joinPosixPath(folder, name);
}

}  // namespace os
