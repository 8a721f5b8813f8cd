// SPDX-License-Identifier: MIT
#include <torva/version.h>

namespace torva {

// Compiled into the library, so it names the version of the library that is loaded.
const char* Version() noexcept { return TORVA_VERSION; }

}  // namespace torva
