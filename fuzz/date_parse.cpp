// SPDX-License-Identifier: MIT
// Fuzz target for the date parser: arbitrary bytes in, and the outcome must be one the parser
// documents: a valid date with a good stream (or eofbit alone, when the year ends the input), or
// the invalid date with either badbit alone or the end-of-input state it stopped at. The stream
// never reads past the bytes given.
#include <torva/date.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
  torva::TDate date(1, 1, 2000);
  date.ParseFrom(is);
  const std::ios_base::iostate state = is.rdstate();
  if (date.IsValid()) {
    // A date was formed: the stream is good (or at the end of the input just after the year)
    // and the date exists in the calendar.
    if (state != std::ios_base::goodbit && state != std::ios_base::eofbit) std::abort();
    std::uint16_t month, day, year;
    date.Mdy(month, day, year);
    if (torva::TDate(day, month, year) != date) std::abort();
  } else if (state != std::ios_base::badbit && (state & std::ios_base::eofbit) == 0) {
    std::abort();
  }
  // Whatever was read, the position stays within the input.
  is.clear();
  const std::streamoff position = is.tellg();
  if (position < 0 || std::size_t(position) > size) std::abort();
  return 0;
}
