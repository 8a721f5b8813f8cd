// SPDX-License-Identifier: MIT
// Shared between the platform's version and system-colour services, and its tests.
#ifndef TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H
#define TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H

#include <cstdint>

namespace torva::platform {

// How many times GetVersion has asked the platform since load: the tests check with it that the
// answers are cached.
std::uint32_t VersionQueryCount();

}  // namespace torva::platform

namespace torva::platform::detail {

// True on an older platform: version below 3.95 and not the NT layer. Does not count as a
// version query.
bool IsOlderPlatform();

}  // namespace torva::platform::detail

#endif  // TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H
