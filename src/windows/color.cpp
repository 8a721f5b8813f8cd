// SPDX-License-Identifier: MIT
// TColor's resolution of system colours, and the colour-count conversions.
#include <torva/color.h>
#include <torva/platform/system.h>

namespace torva {

// The low 16 bits are a system colour index only when the top byte is exactly 0x80: 0x80000005
// asks the platform for colour 5.
std::uint32_t TColor::GetValue() const {
  if ((Value & 0xFF000000) == 0x80000000) {
    return platform::GetSysColor(static_cast<std::int16_t>(Value & 0xFFFF));
  }
  return Value;
}

std::int32_t NColors(std::uint16_t bitCount) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
      return std::int32_t{1} << bitCount;
    case 16:
    case 24:
    case 32:
      return 0;
    default:
      return -1;
  }
}

// Zero and negative counts give 1, so the 0 and -1 from NColors do not convert back.
std::uint16_t NBits(std::int32_t colors) {
  if (colors <= 2) return 1;
  if (colors <= 16) return 4;
  if (colors <= 256) return 8;
  if (colors <= 65536) return 16;
  return 24;
}

}  // namespace torva
