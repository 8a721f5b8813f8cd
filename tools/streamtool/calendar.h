// torva-inspect: day numbers and second counts as calendar text.
//
// A date is held as its Julian Day Number (1 January 1900 is day 2,415,021), a time as seconds
// since 1 January 1901, 00:00 GMT, both in the Gregorian calendar applied to all years.
#ifndef TORVA_TOOLS_INSPECT_CALENDAR_H
#define TORVA_TOOLS_INSPECT_CALENDAR_H

#include <cstdint>
#include <string>

namespace torva::inspect {

// "YYYY-MM-DD" for a day number of the years 1 to 9999; empty for any other (0 included).
std::string DateText(std::uint32_t day_number);
// The day number of "YYYY-MM-DD"; false when the text is not such a date.
bool ParseDateText(const std::string& text, std::uint32_t& day_number);

// "YYYY-MM-DDTHH:MM:SSZ" for a non-zero second count; empty for 0.
std::string TimeText(std::uint32_t seconds);
bool ParseTimeText(const std::string& text, std::uint32_t& seconds);

}  // namespace torva::inspect

#endif  // TORVA_TOOLS_INSPECT_CALENDAR_H
