// SPDX-License-Identifier: MIT
// Platform layer: the windows and system directories.
//
// Programs written for the old platform keep their profiles and shared files in "the windows
// directory" and "the system directory". On Linux these are ordinary per-user directories:
//
//   windows directory  $TORVA_WINDIR, else $XDG_DATA_HOME/torva/windows,
//                      else ~/.local/share/torva/windows
//   system directory   $TORVA_SYSDIR, else <windows directory>/system
//
// Both are created (owner-only, mode 0700) the first time they are asked for and do not exist.
// The environment is read at every call, so a program may change the setting while it runs.
//
//   char dir[260];
//   std::size_t n = torva::platform::GetWindowsDirectory(dir, sizeof dir);
//   if (n == 0 || n >= sizeof dir) { /* no usable directory, or the buffer is too small */ }
#ifndef TORVA_PLATFORM_DIRECTORIES_H
#define TORVA_PLATFORM_DIRECTORIES_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <string>

namespace torva::platform {

// Copies the windows directory's absolute path, without a trailing separator, into `buffer` and
// returns its length. When `size` is too small nothing is copied and the result is the size
// needed, terminator included (so a result >= size means "too small"). 0 on failure.
TORVA_API std::size_t GetWindowsDirectory(char* buffer, std::size_t size);

// The same for the system directory.
TORVA_API std::size_t GetSystemDirectory(char* buffer, std::size_t size);

// The two directories as strings; empty when no directory can be found or made.
TORVA_API std::string WindowsDirectory();
TORVA_API std::string SystemDirectory();

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_DIRECTORIES_H
