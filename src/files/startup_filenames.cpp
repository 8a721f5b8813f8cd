// SPDX-License-Identifier: MIT
// Load-time constants of the file-name family (see src/startup.h): the length of the UNC prefix.
#include <torva/filename.h>

#include <cstring>

#include "startup.h"

namespace torva {

// Zero until the library's start-up routine has run; then the length of UncPrefix.
std::uint16_t TFileName::UncPrefixLength = 0;

}  // namespace torva

namespace torva::detail {

namespace {
__attribute__((used)) const int* const kStartup = &kStartupAnchor;
}  // namespace

void InitFileNames() {
  TFileName::UncPrefixLength = static_cast<std::uint16_t>(std::strlen(TFileName::UncPrefix));
}

}  // namespace torva::detail
