// SPDX-License-Identifier: MIT
// Short runs of bytes (a class name, a label) tested eight at a time: the streams compare and
// scan such runs on every record, where a call to memcmp or memchr costs more than the test.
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

// Whether one of the first `n` bytes (at most 8) of `word` is zero. The bytes after them are set
// first, so that none of them can take part.
inline bool HasZeroAmongLeading(std::uint64_t word, std::size_t n) noexcept {
  constexpr std::uint64_t kLow = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t v = word | ~LeadingBytesMask(n);
  return ((v - kLow) & ~v & kHigh) != 0;
}

// Whether one of the `n` bytes at `bytes` is zero, where `readable` bytes (at least `n`) can be
// read there: a run of up to two words that can be loaded whole is tested a word at a time, any
// other by memchr.
inline bool HasZeroIn(const char* bytes, std::size_t n, std::size_t readable) noexcept {
  if (n == 0) return false;
  if (n <= kWordBytes && readable >= kWordBytes) return HasZeroAmongLeading(LoadWord(bytes), n);
  if (n <= 2 * kWordBytes && readable >= 2 * kWordBytes) {
    return HasZeroAmongLeading(LoadWord(bytes), kWordBytes) ||
           HasZeroAmongLeading(LoadWord(bytes + kWordBytes), n - kWordBytes);
  }
  return std::memchr(bytes, '\0', n) != nullptr;
}

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_BYTE_WORDS_H
