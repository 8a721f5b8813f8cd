// Shared between the platform's version and system-colour services.
#ifndef TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H
#define TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H

namespace torva::platform::detail {

// True on an older platform: version below 3.95 and not the NT layer. Does not count as a
// version query.
bool IsOlderPlatform();

}  // namespace torva::platform::detail

#endif  // TORVA_SRC_PLATFORM_SYSTEM_INTERNAL_H
