// SPDX-License-Identifier: MIT
// Text composition shared by the date and time printers of this family.
//
// Dates and times are composed completely into one 80-character buffer and then inserted into the
// caller's stream as one string, so that a field width set on that stream pads the whole text.
// The longest text composed ("September 30, 65535 11:59:59 pm") is far below the buffer size.
#ifndef TORVA_SRC_DATETIME_TEXT_BUFFER_H
#define TORVA_SRC_DATETIME_TEXT_BUFFER_H

#include <torva/date.h>

#include <cstddef>
#include <cstdint>

namespace torva::detail {

constexpr std::size_t kBufferSize = 80;

// Plain decimal of `value`, no padding; returns the end of what it wrote.
inline char* AppendDecimal(char* out, std::uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Exactly two digits of a value below 100, zero-padded.
inline char* AppendTwoDigits(char* out, std::uint32_t value) {
  *out++ = char('0' + value / 10);
  *out++ = char('0' + value % 10);
  return out;
}

inline char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// Writes the text of `date` in `format` at `out` (at least kBufferSize characters), terminates it
// and returns its length. A format outside the five gives the empty text.
std::size_t ComposeDate(const TDate& date, TDate::HowToPrint format, char* out);

}  // namespace torva::detail

#endif  // TORVA_SRC_DATETIME_TEXT_BUFFER_H
