// SPDX-License-Identifier: MIT
// Time text: "[date ]h:mm:ss am|pm" on a twelve-hour clock whose first hour prints as 0.
#include <torva/time.h>

#include <ostream>

#include "datetime/text_buffer.h"

namespace torva {

namespace {

// `out` needs room for the date, the time and the closing NUL, which the returned length leaves
// out.
std::size_t ComposeTime(const TTime& time, char* out) {
  char* end = out;
  if (TTime::PrintDateFlag != 0) {
    end += detail::ComposeDate(TDate(time), TDate::PrintOption, end);
    *end++ = ' ';
  }
  const std::uint16_t hour = time.Hour();
  // Only hours above 12 are reduced: 0 stays 0 (am), 12 stays 12 (pm), 13 becomes 1 (pm).
  end = detail::AppendDecimal(end, hour > 12 ? hour - 12u : hour);
  *end++ = ':';
  end = detail::AppendTwoDigits(end, time.Minute());
  *end++ = ':';
  end = detail::AppendTwoDigits(end, time.Second());
  *end++ = ' ';
  *end++ = hour < 12 ? 'a' : 'p';
  *end++ = 'm';
  *end = '\0';
  return std::size_t(end - out);
}

}  // namespace

// Returns the old flag so that a caller can restore it; ComposeTime reads the flag on every call.
std::int16_t TTime::PrintDate(std::int16_t flag) {
  const std::int16_t previous = PrintDateFlag;
  PrintDateFlag = flag;
  return previous;
}

string TTime::AsString() const {
  char text[detail::kBufferSize];
  const std::size_t length = ComposeTime(*this, text);
  return string(text, length);
}

std::ostream& operator<<(std::ostream& os, const TTime& time) {
  char text[detail::kBufferSize];
  ComposeTime(time, text);
  // Inserted as one string, so a stream width pads the whole text.
  return os << static_cast<const char*>(text);
}

}  // namespace torva
