// SPDX-License-Identifier: MIT
// Name resolution shared by the file services of the platform layer.
#ifndef TORVA_SRC_PLATFORM_FILES_PATHS_H
#define TORVA_SRC_PLATFORM_FILES_PATHS_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace torva::platform::detail {

// The native absolute path of `name` by the rules of torva/platform/files.h ("Names"); false
// when it does not resolve (empty, UNC, unmapped drive, unreadable current directory) or when the
// path would not fit the platform's path limit.
bool Resolve(const std::string& name, std::string& path);

// The entry at `path`, symbolic links followed; a dangling link is reported as the link itself.
bool StatEntry(const std::string& path, struct stat& info);

// The attribute byte of an entry with status `info` whose last name component is `name`.
std::uint8_t AttributesOf(const struct stat& info, const std::string& name);

// `when` as packed local date and time words, clamped to the years 1980 to 2107.
void PackTime(std::time_t when, std::uint16_t& date, std::uint16_t& time);

// A file size in the 32-bit signed field: larger sizes saturate.
std::int32_t ClampSize(off_t size);

}  // namespace torva::platform::detail

#endif  // TORVA_SRC_PLATFORM_FILES_PATHS_H
