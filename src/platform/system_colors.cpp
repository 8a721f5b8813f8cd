// SPDX-License-Identifier: MIT
// The system-colour table: the classic default colours, one process-wide copy that any thread
// may read or set.
#include <torva/platform/system.h>

#include <atomic>

#include "platform/system_internal.h"

namespace torva::platform {
namespace {

constexpr int kNewerColorCount = 25;
constexpr int kOlderColorCount = 21;

// Red in the low byte, green in the next, blue in the third.
constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red | (green << 8) | (blue << 16);
}

// The current colours, constant-initialised with the defaults so that the table is ready before
// any start-up code runs.
std::atomic<std::uint32_t> colors[kNewerColorCount] = {
    Rgb(192, 192, 192),  //  0 scroll bar
    Rgb(0, 128, 128),    //  1 desktop
    Rgb(0, 0, 128),      //  2 active caption
    Rgb(128, 128, 128),  //  3 inactive caption
    Rgb(192, 192, 192),  //  4 menu
    Rgb(255, 255, 255),  //  5 window
    Rgb(0, 0, 0),        //  6 window frame
    Rgb(0, 0, 0),        //  7 menu text
    Rgb(0, 0, 0),        //  8 window text
    Rgb(255, 255, 255),  //  9 caption text
    Rgb(192, 192, 192),  // 10 active border
    Rgb(192, 192, 192),  // 11 inactive border
    Rgb(128, 128, 128),  // 12 application workspace
    Rgb(0, 0, 128),      // 13 highlight
    Rgb(255, 255, 255),  // 14 highlight text
    Rgb(192, 192, 192),  // 15 3D face
    Rgb(128, 128, 128),  // 16 3D shadow
    Rgb(128, 128, 128),  // 17 grey text
    Rgb(0, 0, 0),        // 18 button text
    Rgb(192, 192, 192),  // 19 inactive caption text
    Rgb(255, 255, 255),  // 20 3D highlight
    Rgb(0, 0, 0),        // 21 3D dark shadow
    Rgb(223, 223, 223),  // 22 3D light
    Rgb(0, 0, 0),        // 23 tooltip text
    Rgb(255, 255, 225),  // 24 tooltip background
};

bool HasIndex(std::int16_t index) { return index >= 0 && index < GetSysColorCount(); }

}  // namespace

int GetSysColorCount() { return detail::IsOlderPlatform() ? kOlderColorCount : kNewerColorCount; }

std::uint32_t GetSysColor(std::int16_t index) {
  if (!HasIndex(index)) return 0;
  return colors[index].load(std::memory_order_relaxed);
}

bool SetSysColor(std::int16_t index, std::uint32_t rgb) {
  if (!HasIndex(index)) return false;
  colors[index].store(rgb, std::memory_order_relaxed);
  return true;
}

}  // namespace torva::platform
