// SPDX-License-Identifier: MIT
#include <torva/platform/directories.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace torva::platform {
namespace {

// An unset variable and one set to nothing both come back empty, so callers need one test to fall
// back.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDirectory() {
  std::string home = Setting("HOME");
  if (!home.empty()) return home;
  // Reached only when HOME is unset or empty: the user database entry of the real user ID decides.
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

// The directory named by `path`, absolute and created when missing; empty when it cannot be.
std::string Usable(const std::string& path) {
  if (path.empty()) return std::string();
  std::string absolute = detail::AbsoluteLexical(path);
  if (absolute.empty() || !detail::MakeDirectories(absolute)) return std::string();
  return absolute;
}

// Success returns the length without the terminator; a null or short buffer stays untouched and
// the size needed, terminator included, is returned. For "/a/b", size 5 gives 4 and size 4 gives
// 5. Zero means no directory.
std::size_t CopyOut(const std::string& path, char* buffer, std::size_t size) {
  if (path.empty()) return 0;
  if (buffer == nullptr || path.size() + 1 > size) return path.size() + 1;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return path.size();
}

}  // namespace

// The environment is read again on each call. With only HOME=/home/u set, the result is
// /home/u/.local/share/torva/windows.
std::string WindowsDirectory() {
  std::string dir = Setting("TORVA_WINDIR");
  if (dir.empty()) {
    std::string data = Setting("XDG_DATA_HOME");
    if (data.empty()) {
      const std::string home = HomeDirectory();
      if (home.empty()) return std::string();
      data = home + "/.local/share";
    }
    dir = data + "/torva/windows";
  }
  return Usable(dir);
}

std::string SystemDirectory() {
  std::string dir = Setting("TORVA_SYSDIR");
  if (dir.empty()) {
    // Skipped when TORVA_SYSDIR is set, so the Windows directory is then neither looked up nor
    // created.
    const std::string windows = WindowsDirectory();
    if (windows.empty()) return std::string();
    dir = windows + "/system";
  }
  return Usable(dir);
}

std::size_t GetWindowsDirectory(char* buffer, std::size_t size) {
  return CopyOut(WindowsDirectory(), buffer, size);
}

std::size_t GetSystemDirectory(char* buffer, std::size_t size) {
  return CopyOut(SystemDirectory(), buffer, size);
}

}  // namespace torva::platform
