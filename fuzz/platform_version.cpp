// SPDX-License-Identifier: MIT
// Reads arbitrary text as a platform-version setting. A text that is accepted must print back
// to a text that reads as the same version.
#include <torva/platform/system.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  std::uint8_t major = 0xAA, minor = 0xAA;
  bool ntLayer = false;
  if (!torva::platform::ParsePlatformVersion(text.c_str(), &major, &minor, &ntLayer)) {
    if (major != 0xAA || minor != 0xAA || ntLayer) std::abort();  // outputs left alone
    return 0;
  }
  char again[32];
  std::snprintf(again, sizeof again, "%u.%u%s", unsigned{major}, unsigned{minor},
                ntLayer ? ",nt" : "");
  std::uint8_t major2 = 0, minor2 = 0;
  bool nt2 = false;
  if (!torva::platform::ParsePlatformVersion(again, &major2, &minor2, &nt2) || major2 != major ||
      minor2 != minor || nt2 != ntLayer)
    std::abort();
  return 0;
}
