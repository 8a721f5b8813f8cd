// SPDX-License-Identifier: MIT
// Short runs of bytes (a class name) compared eight at a time, where a call to memcmp costs more
// than the test. The zero test of a text is HasZeroAmong (<torva/internal/text_zero.h>).
// The words are the bytes as they lie in memory, and the masks are built the same way, so the
// tests give the same answer whatever the machine's byte order.
#ifndef TORVA_STREAMS_BYTE_WORDS_H
#define TORVA_STREAMS_BYTE_WORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <torva/internal/text_zero.h>  // CopyShort

namespace torva {
namespace detail {

constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// The eight bytes at `bytes`, all of which must be readable.
inline std::uint64_t LoadWord(const void* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, kWordBytes);
  return word;
}

// A word whose first `n` bytes (at most 8) are all ones and whose others are zero.
inline std::uint64_t LeadingBytesMask(std::size_t n) noexcept {
  static constexpr unsigned char kOnesThenZeros[2 * kWordBytes] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  return LoadWord(kOnesThenZeros + (kWordBytes - n));
}

// The first `n` bytes (at most 8) at `bytes`, the others zero; reads only those `n`.
inline std::uint64_t LeadingBytes(const void* bytes, std::size_t n) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, n);
  return word;
}

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_BYTE_WORDS_H
