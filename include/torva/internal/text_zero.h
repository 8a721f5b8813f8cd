// SPDX-License-Identifier: MIT
// Internal: not part of the library's interface. Programs include <torva/pstream.h> or
// <torva/pstream_std.h>, never this header directly.
//
// The test for a zero among a std::string's characters, and the copy of a short one. A string
// goes out as its characters up to the first zero, so each one written is tested; the strings of
// a container are written inline (pstream_std.h), where a call to memchr or memcpy for each
// would cost more than the test or the copy.
#ifndef TORVA_INTERNAL_TEXT_ZERO_H
#define TORVA_INTERNAL_TEXT_ZERO_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torva {
namespace detail {

// Whether one of the `n` bytes at `bytes` is zero, reading only those `n`. A run of 4 to 16
// bytes is loaded as two words that overlap (its first and last four or eight bytes), a shorter
// one is tested byte by byte, a longer one by memchr. Each word is tested for a zero byte as a
// whole ((v - 0x01...) & ~v & 0x80... is not zero exactly when one of v's bytes is), so the
// answer does not depend on the machine's byte order.
inline bool HasZeroAmong(const char* bytes, std::size_t n) noexcept {
  if (n >= 8 && n <= 16) {
    std::uint64_t first;
    std::uint64_t last;
    std::memcpy(&first, bytes, 8);
    std::memcpy(&last, bytes + n - 8, 8);
    constexpr std::uint64_t kLow = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    return ((((first - kLow) & ~first) | ((last - kLow) & ~last)) & kHigh) != 0;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + n - 4, 4);
    constexpr std::uint32_t kLow = 0x01010101u;
    constexpr std::uint32_t kHigh = 0x80808080u;
    return ((((first - kLow) & ~first) | ((last - kLow) & ~last)) & kHigh) != 0;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\0') return true;
    }
    return false;
  }
  return std::memchr(bytes, '\0', n) != nullptr;
}

// Copies the `n` bytes (at most 16) at `from` to `to`, and no others: two overlapping stores of
// a fixed width (8, 4, 2 bytes) or one byte, where a call to memcpy with a length known only at
// run time costs a call and its dispatch on the length. 100,000 short strings wrote in 0.68 of
// the time, an object graph's names and labels into a std::stringbuf in 0.95 (bench/pstream_std,
// bench/pstream_graph).
inline void CopyShort(void* to, const void* from, std::size_t n) noexcept {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + n - 2, in + n - 2, 2);
  } else if (n == 1) {
    *out = *in;
  }
}
constexpr std::size_t kShortCopy = 16;

}  // namespace detail
}  // namespace torva

#endif  // C++17
#endif  // TORVA_INTERNAL_TEXT_ZERO_H
