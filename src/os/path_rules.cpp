#include "os/path_rules.h"

#include <cstddef>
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

// Length of a network volume name (\\server\share) at the start of the path,
// or 0. Server and share must both be there and begin with neither a
// separator nor a full stop, so that \\.\x is no network volume.
std::size_t networkVolumeLength(std::string_view path) {
  if (path.size() < 5 || !isWindowsSeparator(path[0]) || !isWindowsSeparator(path[1])) return 0;
  if (isWindowsSeparator(path[2]) || path[2] == '.') return 0;
  const std::size_t serverEnd = findWindowsSeparator(path, 2);
  const std::size_t shareStart = serverEnd + 1;
  if (shareStart >= path.size() || isWindowsSeparator(path[shareStart]) ||
      path[shareStart] == '.') {
    return 0;
  }
  return findWindowsSeparator(path, shareStart);
}

std::size_t windowsVolumeLength(std::string_view path) {
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') return 2;
  return networkVolumeLength(path);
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

std::string cleanWindowsPath(std::string_view path) {
  const std::size_t volumeLength = windowsVolumeLength(path);
  std::string out(path.substr(0, volumeLength));
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = path.substr(volumeLength);
  if (rest.empty()) {
    // A share alone is complete; a drive alone means its current folder.
    if (networkVolumeLength(path) == 0) out.push_back('.');
    return out;
  }
  const bool rooted = isWindowsSeparator(rest[0]);
  const auto elements = resolveElements(rest, rooted, isWindowsSeparator);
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
  combined.push_back('\\');
  combined.append(name);
  std::string joined = cleanWindowsPath(combined);
  // "\" and "server\share" would read as \\server\share: keep the folder's
  // own root and put the name below it instead.
  if (networkVolumeLength(joined) != 0) {
    std::string cleanFolder = cleanWindowsPath(folder);
    if (networkVolumeLength(cleanFolder) == 0) {
      if (cleanFolder.back() != '\\') cleanFolder.push_back('\\');
      cleanFolder.append(cleanWindowsPath(name));
      return cleanFolder;
    }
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

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  return style == PathStyle::windows ? cleanWindowsPath(path) : cleanPosixPath(path);
}

std::string joinPath(std::string_view folder, std::string_view name, PathStyle style) {
  return style == PathStyle::windows ? joinWindowsPath(folder, name) : joinPosixPath(folder, name);
}

}  // namespace os
