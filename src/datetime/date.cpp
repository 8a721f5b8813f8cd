// SPDX-License-Identifier: MIT
// Calendar arithmetic of TDate: day numbers, parts, names and week days.
//
// All day-number arithmetic is unsigned 32-bit and every division truncates; years and the parts
// handed out are 16-bit. For any 16-bit year no intermediate comes near 2^32: the largest are
// 146097 * 655 in Jday and 4 * (day number - 1721119) in Mdy, both below 2^27. Day numbers that
// no year produces (0 among them) wrap modulo 2^32 by the same steps.
#include <torva/date.h>

#include <cstring>
#include <ctime>

#include "datetime/ref_day.h"
#include "platform/local_time.h"

namespace torva {

namespace {

constexpr std::uint16_t kFirstDayOfMonth[12] = {1,   32,  60,  91,  121, 152,
                                                182, 213, 244, 274, 305, 335};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
constexpr const char* kMonthKeys[12] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                        "MAY",       "JUNE",     "JULY",     "AUGUST",
                                        "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
constexpr const char* kDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};
constexpr const char* kDayKeys[7] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                     "FRIDAY", "SATURDAY", "SUNDAY"};

using detail::kRefDayNumber;

static_assert(146097u * 655u < (1u << 27), "the century term of Jday for year 65535 fits");

// Mdy's multiply-and-shift steps against the divisions they stand for, over every value that
// can reach them: 4 * d + 3 for each day d of a century, and each day of a March-based year.
constexpr bool YearStepMatches() {
  for (std::uint32_t d = 0; d < 36525; ++d) {
    const std::uint32_t n = 4 * d + 3;
    const std::uint64_t scaled = std::uint64_t{detail::kYearReciprocal} * n;
    if (std::uint32_t(scaled >> 32) != n / 1461) return false;
    if (std::uint32_t(scaled) / (4 * detail::kYearReciprocal) != (n % 1461) / 4) return false;
  }
  return true;
}
constexpr bool MonthStepMatches() {
  for (std::uint32_t dayOfYear = 0; dayOfYear < 366; ++dayOfYear) {
    const std::uint32_t monthAndDay = 2141 * dayOfYear + 197913;
    const std::uint32_t fromMarch = (5 * dayOfYear + 2) / 153;  // 0 for March
    if ((monthAndDay >> 16) != fromMarch + 3) return false;
    if ((monthAndDay & 0xFFFF) / 2141 != (5 * dayOfYear + 2 - 153 * fromMarch) / 5) return false;
  }
  return true;
}
static_assert(YearStepMatches(), "Mdy's year step is the division by 1461 it replaces");
static_assert(MonthStepMatches(), "Mdy's month step is the 153/5 rule it replaces");

// ASCII upper case, independent of the process locale.
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Searches a capital table from its last entry down and returns the 1-based position of the first
// entry whose first strlen(name) characters equal name's regardless of case. The entry's
// terminator takes part, so a name longer than the entry never matches it.
std::uint16_t FindByPrefix(const char* const* keys, std::uint16_t count, const char* name) {
  if (name == nullptr) return 0;
  const std::size_t length = std::strlen(name);
  for (std::uint16_t index = count; index > 0; --index) {
    const char* key = keys[index - 1];
    std::size_t i = 0;
    while (i < length && key[i] != '\0' && UpperAscii(name[i]) == key[i]) ++i;
    if (i == length) return index;
  }
  return 0;
}

using detail::DayExists;
using detail::IsLeap;

}  // namespace

TDate::HowToPrint TDate::PrintOption = TDate::TextMonthFirst;

TDate::TDate() : DayNumber(0) {
  const auto now = static_cast<std::time_t>(platform::detail::Now());
  std::tm local{};
  if (platform::detail::ToLocal(now, local)) {
    DayNumber = Jday(std::uint16_t(local.tm_mon + 1), std::uint16_t(local.tm_mday),
                     std::uint16_t(local.tm_year + 1900));
  }
}

TDate::TDate(std::uint16_t day, std::uint16_t month, std::uint16_t year)
    : DayNumber(Jday(month, day, year)) {}

TDate::TDate(std::uint16_t day, std::uint16_t year)
    : DayNumber(year == 0 ? kRefDayNumber + day : Jday(12, 31, std::uint16_t(year - 1)) + day) {}

TDate::TDate(std::uint16_t day, const char* monthName, std::uint16_t year)
    : DayNumber(Jday(IndexOfMonth(monthName), day, year)) {}

int TDate::LeapYear(std::uint16_t year) { return IsLeap(year) ? 1 : 0; }

std::uint16_t TDate::DaysInYear(std::uint16_t year) { return IsLeap(year) ? 366 : 365; }

int TDate::DayWithinMonth(std::uint16_t month, std::uint16_t day, std::uint16_t year) {
  return DayExists(month, day, year) ? 1 : 0;
}

const char* TDate::DayName(std::uint16_t weekDay) {
  return (weekDay >= 1 && weekDay <= 7) ? kDayNames[weekDay - 1] : nullptr;
}

const char* TDate::MonthName(std::uint16_t month) {
  return (month >= 1 && month <= 12) ? kMonthNames[month - 1] : nullptr;
}

std::uint16_t TDate::DayOfWeek(const char* name) { return FindByPrefix(kDayKeys, 7, name); }

std::uint16_t TDate::IndexOfMonth(const char* name) { return FindByPrefix(kMonthKeys, 12, name); }

std::uint16_t TDate::Month() const {
  std::uint16_t month, day, year;
  Mdy(month, day, year);
  return month;
}

std::uint16_t TDate::DayOfMonth() const {
  std::uint16_t month, day, year;
  Mdy(month, day, year);
  return day;
}

std::uint16_t TDate::Year() const {
  std::uint16_t month, day, year;
  Mdy(month, day, year);
  return year;
}

std::uint16_t TDate::Day() const {
  return std::uint16_t(DayNumber - Jday(12, 31, std::uint16_t(Year() - 1)));
}

std::uint16_t TDate::WeekDay() const {
  // (DayNumber + 1) mod 7 is 0 on a Sunday; renumber so that Monday is 1 and Sunday 7.
  return std::uint16_t(((DayNumber + 1) % 7 + 6) % 7 + 1);
}

std::uint16_t TDate::FirstDayOfMonth(std::uint16_t month) const {
  if (month < 1 || month > 12) return 0;
  std::uint16_t first = kFirstDayOfMonth[month - 1];
  if (month > 2 && IsLeap(Year())) ++first;
  return first;
}

TDate TDate::Previous(std::uint16_t weekDay) const {
  // 16-bit arithmetic throughout: week day 0 makes wanted 65535 and steps back WeekDay() + 7.
  const std::uint16_t wanted = std::uint16_t(weekDay - 1);
  const std::uint16_t today = std::uint16_t(WeekDay() - 1);
  const std::uint16_t back =
      wanted <= today ? std::uint16_t(today - wanted) : std::uint16_t(today + 7 - wanted);
  return FromDayNumber(DayNumber - back);
}

TDate TDate::Previous(const char* dayName) const { return Previous(DayOfWeek(dayName)); }

int TDate::CompareTo(const TDate& other) const {
  if (DayNumber < other.DayNumber) return -1;
  return DayNumber > other.DayNumber ? 1 : 0;
}

TDate TDate::Max(const TDate& other) const { return other.DayNumber > DayNumber ? other : *this; }

TDate TDate::Min(const TDate& other) const { return other.DayNumber < DayNumber ? other : *this; }

std::uint16_t TDate::Hash() const { return std::uint16_t(DayNumber); }

TDate::HowToPrint TDate::SetPrintOption(HowToPrint format) {
  const HowToPrint previous = PrintOption;
  PrintOption = format;
  return previous;
}

}  // namespace torva
