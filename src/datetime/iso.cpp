// SPDX-License-Identifier: MIT
// ISO 8601 text of dates and times: the extended calendar form, times in GMT or with an offset.
//
// Years 0 to 99 are ISO years as they stand, while Jday and Mdy read them by the two-digit rule
// (and Mdy counts from 1 March of year 0). Both are therefore asked about the same day 400 years
// later: the Gregorian calendar repeats every 400 years, which are exactly 146,097 days.
#include <torva/date.h>
#include <torva/time.h>

#include "datetime/ref_day.h"

namespace torva {

namespace {

constexpr std::uint32_t kDaysPer400Years = 146097;
constexpr std::uint16_t kYearsPerCycle = 400;
// Day numbers of 0000-01-01 and 9999-12-31, the ends of the four-digit years.
constexpr std::uint32_t kFirstIsoDay = 1721060;
constexpr std::uint32_t kLastIsoDay = 5373484;
using detail::kRefDayNumber;
using detail::kSecondsPerDay;

// Reads `count` ASCII digits at text[at]; false when any of them is not a digit.
bool Digits(std::string_view text, std::size_t at, std::size_t count, std::uint32_t& value) {
  if (text.size() < at + count) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + std::uint32_t(text[i] - '0');
  }
  return true;
}

// The day number of "YYYY-MM-DD" at the start of `text`, or 0.
std::uint32_t ParseDatePart(std::string_view text) {
  std::uint32_t year, month, day;
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day)) {
    return 0;
  }
  if (!detail::DayExists(month, day, year)) return 0;
  return TDate::Jday(std::uint16_t(month), std::uint16_t(day),
                     std::uint16_t(year + kYearsPerCycle)) -
         kDaysPer400Years;
}

char* AppendDigits(char* out, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = char('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// "YYYY-MM-DD" of a day number within the four-digit years; returns the end of the text.
char* ComposeDatePart(std::uint32_t dayNumber, char* out) {
  std::uint16_t month, day, year;
  TDate::FromDayNumber(dayNumber + kDaysPer400Years).Mdy(month, day, year);
  out = AppendDigits(out, year - kYearsPerCycle, 4);
  *out++ = '-';
  out = AppendDigits(out, month, 2);
  *out++ = '-';
  return AppendDigits(out, day, 2);
}

}  // namespace

string TDate::AsIso() const {
  if (DayNumber < kFirstIsoDay || DayNumber > kLastIsoDay) return string();
  char text[10];
  return string(text, std::size_t(ComposeDatePart(DayNumber, text) - text));
}

std::optional<TDate> TDate::ParseIso(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  const std::uint32_t dayNumber = ParseDatePart(text);
  if (dayNumber == 0) return std::nullopt;
  return FromDayNumber(dayNumber);
}

string TTime::AsIso() const {
  if (!IsValid()) return string();
  char text[20];
  char* end = ComposeDatePart(kRefDayNumber + Seconds / kSecondsPerDay, text);
  const std::uint32_t ofDay = Seconds % kSecondsPerDay;
  *end++ = 'T';
  end = AppendDigits(end, ofDay / 3600, 2);
  *end++ = ':';
  end = AppendDigits(end, ofDay / 60 % 60, 2);
  *end++ = ':';
  end = AppendDigits(end, ofDay % 60, 2);
  *end++ = 'Z';
  return string(text, std::size_t(end - text));
}

std::optional<TTime> TTime::ParseIso(std::string_view text) {
  // "YYYY-MM-DDThh:mm:ss" is 19 characters; then "Z" or "+hh:mm".
  std::uint32_t hour, minute, second;
  const std::uint32_t dayNumber = ParseDatePart(text);
  if (dayNumber == 0 || text.size() < 20 || text[10] != 'T' || !Digits(text, 11, 2, hour) ||
      text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
      !Digits(text, 17, 2, second) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::int64_t offset = 0;  // seconds east of Greenwich
  if (text.size() == 20 && text[19] == 'Z') {
    offset = 0;
  } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':') {
    std::uint32_t offsetHour, offsetMinute;
    if (!Digits(text, 20, 2, offsetHour) || !Digits(text, 23, 2, offsetMinute) || offsetHour > 23 ||
        offsetMinute > 59) {
      return std::nullopt;
    }
    offset = std::int64_t{offsetHour} * 3600 + std::int64_t{offsetMinute} * 60;
    if (text[19] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  // The local reading less its offset is GMT; every term is far inside 64 bits.
  const std::int64_t seconds = (std::int64_t{dayNumber} - kRefDayNumber) * kSecondsPerDay +
                               std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                               offset;
  if (seconds < 1 || seconds > std::int64_t{0xFFFFFFFF}) return std::nullopt;
  return FromSeconds(std::uint32_t(seconds));
}

}  // namespace torva
