// SPDX-License-Identifier: MIT
#include <torva/platform/files.h>

#include <cstdlib>
#include <cstring>

#include "platform/files_paths.h"
#include "platform/paths.h"

namespace torva::platform {
namespace detail {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool Resolve(const std::string& name, std::string& path) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return false;  // network name
  std::string result;
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
    const std::string root = DriveRoot(name[0]);
    if (root.empty()) return false;
    // The rest lies inside the drive: resolve it against "/" so that `..` stops at the root.
    const std::string inside = detail::AbsoluteLexical("/" + name.substr(2));
    result = inside == "/" ? root : (root == "/" ? inside : root + inside);
  } else {
    result = detail::AbsoluteLexical(name);
    if (result.empty()) return false;
  }
  if (result.size() >= kMaxPath) return false;
  path = std::move(result);
  return true;
}

}  // namespace detail

std::string DriveRoot(char letter) {
  if (!detail::IsDriveLetter(letter)) return std::string();
  if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
  const char setting[] = {'T', 'O', 'R', 'V', 'A', '_', 'D', 'R', 'I', 'V', 'E', '_', letter, '\0'};
  const char* value = std::getenv(setting);
  if (value == nullptr || value[0] != '/') return std::string();
  // Normalise the setting itself, so that the root compares and joins cleanly.
  return detail::AbsoluteLexical(value);
}

std::size_t GetFullPathName(const char* name, char* buffer, std::size_t size) {
  std::string path;
  if (name == nullptr || buffer == nullptr || !detail::Resolve(name, path)) return 0;
  if (path.size() + 1 > size) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return path.size();
}

std::size_t GetShortPathName(const char* name, char* buffer, std::size_t size) {
  return GetFullPathName(name, buffer, size);
}

int GetFileTitle(const char* name, char* title, std::size_t size) {
  if (name == nullptr) return -1;
  // A colon ends a leading drive ("C:name"); anywhere else it is part of a Linux name.
  const char* last = (detail::IsDriveLetter(name[0]) && name[1] == ':') ? name + 2 : name;
  for (const char* p = last; *p != '\0'; ++p) {
    if (detail::IsSeparator(*p)) last = p + 1;
  }
  const std::size_t length = std::strlen(last);
  if (length == 0) return -1;
  if (title == nullptr || length + 1 > size) return static_cast<int>(length + 1);
  std::memcpy(title, last, length + 1);
  return 0;
}

}  // namespace torva::platform
