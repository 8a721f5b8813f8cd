// SPDX-License-Identifier: MIT
// The platform's version word and flags, chosen once from TORVA_PLATFORM_VERSION.
#include <torva/platform/system.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/system_internal.h"

namespace torva::platform {
namespace {

struct PlatformKind {
  std::uint8_t major;
  std::uint8_t minor;
  bool ntLayer;
};

constexpr PlatformKind kDefaultPlatform{3, 95, false};
// The DOS layer reports 7.0: major in the high byte, minor in the low byte.
constexpr std::uint32_t kDosLayerVersion = 0x0700;

// Reads a decimal number of 1 to 3 digits, 0 to 255, advancing `text`.
bool ParseByte(const char*& text, std::uint8_t& value) {
  unsigned number = 0;
  int digits = 0;
  while (*text >= '0' && *text <= '9' && digits < 4) {
    number = number * 10 + static_cast<unsigned>(*text - '0');
    ++text;
    ++digits;
  }
  if (digits == 0 || digits > 3 || number > 255) return false;
  value = static_cast<std::uint8_t>(number);
  return true;
}

PlatformKind ReadSetting(const char* text) {
  PlatformKind kind{0, 0, false};
  return ParsePlatformVersion(text, &kind.major, &kind.minor, &kind.ntLayer) ? kind
                                                                             : kDefaultPlatform;
}

// Read on first use, which is the library's start-up (the colour constants ask for the version).
const PlatformKind& Platform() {
  static const PlatformKind kind = ReadSetting(std::getenv("TORVA_PLATFORM_VERSION"));
  return kind;
}

std::atomic<std::uint32_t> versionQueries{0};

}  // namespace

// setting := major "." minor [ "," ( "nt" | "NT" ) ]
// major, minor := decimal of 1 to 3 digits, 0..255
// "3.10,nt" is major 3, minor 10, on the NT layer.
bool ParsePlatformVersion(const char* text, std::uint8_t* major, std::uint8_t* minor,
                          bool* ntLayer) {
  if (text == nullptr || major == nullptr || minor == nullptr || ntLayer == nullptr) return false;
  PlatformKind kind{0, 0, false};
  if (!ParseByte(text, kind.major) || *text++ != '.' || !ParseByte(text, kind.minor)) {
    return false;
  }
  if (*text != '\0') {
    if (std::strcmp(text, ",nt") != 0 && std::strcmp(text, ",NT") != 0) return false;
    kind.ntLayer = true;
  }
  *major = kind.major;
  *minor = kind.minor;
  *ntLayer = kind.ntLayer;
  return true;
}

std::uint32_t GetVersion() {
  versionQueries.fetch_add(1, std::memory_order_relaxed);
  const PlatformKind& kind = Platform();
  return (kDosLayerVersion << 16) | (std::uint32_t{kind.minor} << 8) | kind.major;
}

std::uint32_t GetWinFlags() {
  return kWinFlagProtectedMode | (Platform().ntLayer ? kWinFlagNtLayer : 0);
}

namespace detail {
bool IsOlderPlatform() {
  const PlatformKind& kind = Platform();
  const bool newer = kind.major > 3 || (kind.major == 3 && kind.minor >= 95);
  return !newer && !kind.ntLayer;
}
}  // namespace detail

std::uint32_t VersionQueryCount() { return versionQueries.load(std::memory_order_relaxed); }

}  // namespace torva::platform
