// SPDX-License-Identifier: MIT
// Path helpers shared inside the platform layer.
#ifndef TORVA_SRC_PLATFORM_PATHS_H
#define TORVA_SRC_PLATFORM_PATHS_H

#include <string>

namespace torva::platform::detail {

// `name` made absolute without touching the file system: `\` read as `/`, the current directory
// put in front of a relative name, empty and `.` components dropped, `..` removing the component
// before it (never above the root). No trailing separator except for "/" itself. Empty when the
// current directory cannot be read.
std::string AbsoluteLexical(const std::string& name);

// mkdir -p with owner-only permissions for the directories it creates. True when `dir` exists as
// a directory afterwards.
bool MakeDirectories(const std::string& dir);

}  // namespace torva::platform::detail

#endif  // TORVA_SRC_PLATFORM_PATHS_H
