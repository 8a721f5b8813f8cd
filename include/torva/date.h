// SPDX-License-Identifier: MIT
// Calendar dates: TDate.
//
// A TDate is one 32-bit Julian Day Number (1 January 1900 is day 2,415,021) in the Gregorian
// calendar applied to every year. Day number 0 is the invalid date: every constructor that cannot
// form a date from its arguments gives it, and nothing here throws.
//
//   torva::TDate xmas(25, 12, 2005);                // day, month, year
//   assert(xmas.WeekDay() == 7);                     // Monday is 1, Sunday is 7
//   assert(torva::TDate(1, "jan", 2006).GetDayNumber() == xmas.GetDayNumber() + 7);
//   torva::TDate::SetPrintOption(torva::TDate::Abbreviated);
//   std::cout << xmas;                               // "25-Dec-05"
//
// Years, months, days and week days are 16-bit unsigned values. Years 0 to 99 passed to Jday (and
// so to the constructors) mean 1900 to 1999; year 100 and above are taken as they stand.
//
// warning: the print format is one setting for the whole library (`PrintOption`), shared by every
// caller and by the printed times of <torva/time.h>; it is neither atomic nor locked.
#ifndef TORVA_DATE_H
#define TORVA_DATE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// The C++20 calendar (std::chrono::sys_days, year_month_day). libstdc++ 11 to 13 ship it but
// still report the C++17 value of __cpp_lib_chrono, so their release number is asked as well.
#if (defined(__cpp_lib_chrono) && __cpp_lib_chrono >= 201907L) || \
    (__cplusplus >= 202002L && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11)
#define TORVA_HAS_CHRONO_CALENDAR 1
#endif

namespace torva {

using std::string;

class TTime;
class ipstream;
class opstream;

namespace detail {
// Days per month of a common year.
inline constexpr std::uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Julian Day Number of 1 March of year 0, less 1: the origin of the March-based count.
inline constexpr std::uint32_t kMarchEpoch = 1721119;
// 2^32 / 1461 rounded down: for n = 4 * d + 3 with d below 36525, (kYearReciprocal * n) >> 32
// is n / 1461, and the low word over 4 * kYearReciprocal is the day of the year (n % 1461) / 4.
inline constexpr std::uint32_t kYearReciprocal = 2939745;
// Days from 1 March to the first of each month (January first), in the year that begins in
// March: (153 * m + 2) / 5 for the month m counted from March (January and February are months
// 10 and 11 of the year before). A look-up in place of the multiply and divide.
inline constexpr std::uint16_t kDaysFromMarch[12] = {306, 337, 0,   31,  61,  92,
                                                     122, 153, 184, 214, 245, 275};
constexpr bool DaysFromMarchMatch() {
  for (std::uint32_t month = 1; month <= 12; ++month) {
    const std::uint32_t fromMarch = month > 2 ? month - 3 : month + 9;
    if (kDaysFromMarch[month - 1] != (153 * fromMarch + 2) / 5) return false;
  }
  return true;
}
static_assert(DaysFromMarchMatch(), "the table is the 153/5 rule of the March-based year");

constexpr bool IsLeap(std::uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr bool DayExists(std::uint32_t month, std::uint32_t day, std::uint32_t year) {
  if (day == 0 || month - 1 >= 12) return false;  // month 0 wraps to a huge value
  if (day <= kDaysInMonth[month - 1]) return true;
  return month == 2 && day == 29 && IsLeap(year);
}
}  // namespace detail

class TORVA_API TDate {
 public:
  // The five print formats, shown for 5 January 1995 and 25 December 2005.
  enum HowToPrint : std::int16_t {
    TextMonthFirst = 0,     // "January 5, 1995"   "December 25, 2005"
    Abbreviated = 1,        // " 5-Jan-95"         "25-Dec-05"
    NumbersMonthFirst = 2,  // "1/5/95"            "12/25/5"
    NumbersDayFirst = 3,    // "5/1/95"            "25/12/5"
    TextDayFirst = 4        // "5 January 1995"    "25 December 2005"
  };

  // Today's date in local time, from the system clock.
  TDate();
  // The day-th day of year: day 1 of year 1995 is 1 January 1995. Year 0 counts from
  // 1 January 1901 (day 0 of year 0 is 1 January 1901, day 1 is 2 January); any other year counts
  // from 31 December of year - 1, with the two-digit rule applied to year - 1, so years 1 to 100
  // mean 1901 to 2000. Day is not checked: `TDate(366, 1995)` is 1 January 1996.
  TDate(std::uint16_t day, std::uint16_t year);
  // Jday(IndexOfMonth(monthName), day, year): the invalid date for an unknown or null name.
  TDate(std::uint16_t day, const char* monthName, std::uint16_t year);
  // Jday(month, day, year). Note the order: day, month, year. Out of line: an inline
  // constructor is not exported as programs built against earlier headers call it by every
  // compiler (clang emits only one of its two symbols).
  TDate(std::uint16_t day, std::uint16_t month, std::uint16_t year);
  // The local date of a time (defined with TTime in <torva/time.h>); invalid for the invalid time.
  TDate(const TTime& time);  // NOLINT: a time converts to its date, as it always has

  // A date holding `dayNumber` as it stands (0 is the invalid date).
  static constexpr TDate FromDayNumber(std::uint32_t dayNumber) { return TDate(dayNumber, Raw{}); }
  // The Julian Day Number this date holds.
  constexpr std::uint32_t GetDayNumber() const { return DayNumber; }
  // True unless this is the invalid date.
  constexpr bool IsValid() const { return DayNumber != 0; }

  // The day number of month/day/year, or 0 when that day does not exist (month outside 1 to 12,
  // day 0 or past the month's end). Years 0 to 99 are read as 1900 to 1999.
  // Inline, so that a conversion costs no call.
  static std::uint32_t Jday(std::uint16_t month, std::uint16_t day, std::uint16_t year) {
    std::uint32_t y = year <= 99 ? year + 1900u : year;
    if (!detail::DayExists(month, day, y)) return 0;
    // Count from March so that the leap day falls at the end of the counted year: January and
    // February belong to the year before. y is 99 to 65535 here, so every intermediate stays
    // below 2^25 (365 * 65535 is the largest).
    if (month <= 2) y -= 1;
    // (146097 * c) / 4 + (1461 * (y - 100 * c)) / 4 for the century c = y / 100 is
    // 365 * y + y / 4 - c + c / 4, since 100 * c is a multiple of 4: one multiply fewer.
    const std::uint32_t century = y / 100;  // 0 to 655
    return 365 * y + y / 4 - century + century / 4 + detail::kDaysFromMarch[month - 1] + day +
           detail::kMarchEpoch;
  }
  // 1 for a Gregorian leap year, else 0. The year is used as it stands (no two-digit rule).
  static int LeapYear(std::uint16_t year);
  // 366 for a leap year, else 365.
  static std::uint16_t DaysInYear(std::uint16_t year);
  // 1 when `day` exists in `month` of `year`, else 0.
  static int DayWithinMonth(std::uint16_t month, std::uint16_t day, std::uint16_t year);
  // "Monday" for 1 ... "Sunday" for 7; null outside 1 to 7.
  static const char* DayName(std::uint16_t weekDay);
  // "January" for 1 ... "December" for 12; null outside 1 to 12.
  static const char* MonthName(std::uint16_t month);
  // Week day 1 to 7 of a case-insensitive prefix of a day name, or 0 (also for null). Where
  // several names share the prefix the later in the week wins: "T" is Thursday, "" is Sunday.
  static std::uint16_t DayOfWeek(const char* name);
  // Month 1 to 12 of a case-insensitive prefix of a month name, or 0 (also for null). The later
  // month wins a shared prefix: "Ju" is July, "M" is May, "" is December; "Mayo" matches nothing.
  static std::uint16_t IndexOfMonth(const char* name);

  // Fills month 1 to 12, day of month and full year of this date. The invalid date is not
  // treated specially: its parts are computed from day number 0 like any other. Inline, so that
  // a conversion costs no call (Ymd() went from 1.84 to 0.93 times std::chrono's, bench/datetime).
  TORVA_INLINE_API void Mdy(std::uint16_t& month, std::uint16_t& day, std::uint16_t& year) const {
    // The inverse of Jday, counted from 1 March of year 0: centuries of 146097 days, then years
    // of 1461/4 days and months of 153/5 days, the last two each as one multiply and shift that
    // give the same quotients as the divisions over every value they can meet here (checked in
    // date.cpp). Ymd() went from 1.02 to 0.88 times std::chrono's, Mdy from 0.84 to 0.65.
    // The 4-fold count wraps for day numbers before that day (0 among them), by the same steps
    // for every day number as the divisions.
    const std::uint32_t quarters = 4 * (DayNumber - detail::kMarchEpoch) - 1;
    const std::uint32_t century = quarters / 146097;  // 0 to 655 for years 1 to 65535
    // 4 * (day of the century) + 3: the remainder's low two bits are the quarter, set to 3.
    const std::uint32_t ofCentury = (quarters % 146097) | 3;
    // (ofCentury / 1461) in the high word, its remainder scaled by 2939745 in the low one.
    const std::uint64_t scaled = std::uint64_t{detail::kYearReciprocal} * ofCentury;
    const std::uint32_t yearOfCentury = std::uint32_t(scaled >> 32);  // 0 to 99
    const std::uint32_t dayOfYear = std::uint32_t(scaled) / (4 * detail::kYearReciprocal);
    // dayOfYear is 0 to 365 from 1 March; the month counted from March 3 (March) to 14
    // (February) is the high half, the day of the month the low half over 2141.
    const std::uint32_t monthAndDay = 2141 * dayOfYear + 197913;
    const std::uint32_t marchMonth = monthAndDay >> 16;
    const bool nextYear = dayOfYear >= 306;  // January and February of the following year
    month = std::uint16_t(nextYear ? marchMonth - 12 : marchMonth);
    day = std::uint16_t((monthAndDay & 0xFFFF) / 2141 + 1);
    year = std::uint16_t(100 * century + yearOfCentury + (nextYear ? 1 : 0));
  }
  std::uint16_t Month() const;
  std::uint16_t DayOfMonth() const;
  std::uint16_t Year() const;
  // Day of year, 1 to 366 (meaningful for years above 100).
  std::uint16_t Day() const;
  // 1 (Monday) to 7 (Sunday).
  std::uint16_t WeekDay() const;
  // Day of year of the first of `month` in this date's year, or 0 for a month outside 1 to 12.
  std::uint16_t FirstDayOfMonth(std::uint16_t month) const;
  // The latest date on or before this one that falls on `weekDay` (1 to 7).
  // warning: weekDay is not checked; 0 (an unknown name) gives WeekDay() + 7 days earlier.
  TDate Previous(std::uint16_t weekDay) const;
  TDate Previous(const char* dayName) const;

  // -1, 0 or 1 as this day number is smaller than, equal to or greater than other's.
  int CompareTo(const TDate& other) const;
  TDate Max(const TDate& other) const;
  TDate Min(const TDate& other) const;
  // The low 16 bits of the day number.
  std::uint16_t Hash() const;

  // Stores the library-wide print format and returns the one it replaced.
  static HowToPrint SetPrintOption(HowToPrint format);
  // The text of this date in the current format (empty for a format outside the five).
  string AsString() const;
  // Reads a date from `is` into this date. The text is three fields in one of three orders:
  //
  //   date   := sep* number sep* number sep* number end   month day year:  "12/25/95 "
  //           | sep* number sep* word   sep* number end   day word year:   "25-Dec-95 "
  //           | sep* word   sep* number sep* number end   word day year:   "December 25, 1995 "
  //   number := decimal digits, at most 65535
  //   word   := 1 to 10 letters, a case-insensitive prefix of a month name ("Sept", "ju")
  //   sep    := any character other than an ASCII letter or digit
  //   end    := end of input, or any further characters (left unread)
  //
  // For example "Dec. 25 95 " is the word "Dec" (December), the separators ". ", the day 25, the
  // separator " ", the year 95 (1995, by the two-digit rule) and the closing blank.
  //
  // On success the date is set and the stream stays good, positioned after the year; when the
  // year's digits run to the end of the input ("12/25/95" as the whole text) the date is set and
  // the state is eofbit alone. When the fields are present but do not form a date (a number
  // above 65535 among them, as in "70000Dec 25 95", or the stream was not good on entry) the
  // date is invalid and the stream state is set to badbit alone.
  // warning: when the input ends after the first or second field ("12/25"), or before the
  // year's digits ("12/25/"), the date is invalid: after the first or second field the
  // end-of-input state is left as it was (eofbit, with failbit if nothing was read), before the
  // year it is badbit alone.
  void ParseFrom(std::istream& is);

  // The library-wide print format; TextMonthFirst at load.
  static HowToPrint PrintOption;

  // ---- Standard-library views: parts at once, std::chrono, ISO 8601 text ----

  // Year, month 1 to 12 and day of month, from one conversion. Each of Month(), DayOfMonth()
  // and Year() converts the whole date again, so take the three from here:
  //   auto [year, month, day] = date.Ymd();
  struct TYmd {
    std::uint16_t Year;
    std::uint16_t Month;
    std::uint16_t Day;
  };
  TYmd Ymd() const {
    TYmd parts{};
    Mdy(parts.Month, parts.Day, parts.Year);
    return parts;
  }

  // A day on the system clock: std::chrono::sys_days where the C++20 calendar is available,
  // otherwise the same kind of time point with a 64-bit count of days.
#ifdef TORVA_HAS_CHRONO_CALENDAR
  using SysDays = std::chrono::sys_days;
#else
  using SysDays = std::chrono::time_point<std::chrono::system_clock,
                                          std::chrono::duration<std::int64_t, std::ratio<86400> > >;
#endif
  // The day number of 1 January 1970, the system clock's epoch.
  static constexpr std::uint32_t UnixEpochDayNumber = 2440588;

  // The date of a system-clock day (its calendar day in GMT); the invalid date for a day whose
  // day number would fall outside 1 to 2^32 - 1. For a finer time point, take its day first:
  //   TDate::FromSysDays(std::chrono::floor<TDate::SysDays::duration>(timePoint))
  static constexpr TDate FromSysDays(SysDays day) {
    const auto count = day.time_since_epoch().count();  // days since 1970, signed
    if (count < 1 - std::int64_t{UnixEpochDayNumber} ||
        count > std::int64_t{0xFFFFFFFF} - UnixEpochDayNumber) {
      return FromDayNumber(0);
    }
    return FromDayNumber(std::uint32_t(std::int64_t(count) + UnixEpochDayNumber));
  }
  // The system-clock day of this date. Like Mdy, it does not treat the invalid date specially:
  // day number 0 is the day 2,440,588 days before 1970; check IsValid() first.
  constexpr SysDays ToSysDays() const {
    return SysDays(SysDays::duration(std::int64_t{DayNumber} - UnixEpochDayNumber));
  }
#ifdef TORVA_HAS_CHRONO_CALENDAR
  // The same through the civil calendar; the invalid date for a year_month_day that is not ok().
  static constexpr TDate FromYearMonthDay(const std::chrono::year_month_day& ymd) {
    return ymd.ok() ? FromSysDays(std::chrono::sys_days(ymd)) : FromDayNumber(0);
  }
  constexpr std::chrono::year_month_day ToYearMonthDay() const {
    return std::chrono::year_month_day(ToSysDays());
  }
#endif

  // The ISO 8601 calendar date "YYYY-MM-DD" ("1995-12-25"): four-digit years 0000 to 9999, no
  // two-digit rule. The empty text for the invalid date and for any date outside those years.
  string AsIso() const;
  // Reads exactly one ISO 8601 calendar date in the extended form, nothing before or after it:
  //
  //   iso   := year "-" month "-" day
  //   year  := 4 ASCII digits, 0000 to 9999, taken as they stand ("0095" is the year 95)
  //   month := 2 ASCII digits, 01 to 12
  //   day   := 2 ASCII digits, 01 to the last day of that month in that year
  //
  // For example "1996-02-29" is the year 1996, the separator "-", the month 02, "-", and the
  // day 29, which February has in the leap year 1996. The date, or std::nullopt for any other
  // text: a day the month lacks ("1995-02-29"), another width ("95-12-25", "1995-1-5"), the
  // basic form ("19951225"), a time after the date, or a blank anywhere.
  static std::optional<TDate> ParseIso(std::string_view text);

 private:
  struct Raw {};
  constexpr TDate(std::uint32_t dayNumber, Raw) : DayNumber(dayNumber) {}

  std::uint32_t DayNumber;
};

static_assert(sizeof(TDate) == 4, "a date is one 32-bit day number");
static_assert(std::is_trivially_copyable<TDate>::value, "dates are copied as plain values");
static_assert(sizeof(TDate::HowToPrint) == 2, "the print format is a 16-bit value");

inline bool operator==(const TDate& a, const TDate& b) {
  return a.GetDayNumber() == b.GetDayNumber();
}
inline bool operator!=(const TDate& a, const TDate& b) { return !(a == b); }
inline bool operator<(const TDate& a, const TDate& b) {
  return a.GetDayNumber() < b.GetDayNumber();
}
inline bool operator>(const TDate& a, const TDate& b) { return b < a; }
inline bool operator<=(const TDate& a, const TDate& b) { return !(b < a); }
inline bool operator>=(const TDate& a, const TDate& b) { return !(a < b); }

// Writes the date's text in the current format as one insertion, so a field width set on `os`
// pads the whole text.
TORVA_API std::ostream& operator<<(std::ostream& os, const TDate& date);

// The persistent form (<torva/pstream.h>): the four bytes of the day number, least significant
// first, and nothing else. A read that fails (the stream already failed, or fewer than four bytes
// left) sets the stream's state and leaves the date as it was.
TORVA_API opstream& operator<<(opstream& os, const TDate& date);
TORVA_API ipstream& operator>>(ipstream& is, TDate& date);

}  // namespace torva

// Dates as keys of the unordered containers: a date hashes as its day number, so equal dates
// hash alike.
template <>
struct std::hash<torva::TDate> {
  std::size_t operator()(const torva::TDate& date) const noexcept {
    return std::hash<std::uint32_t>{}(date.GetDayNumber());
  }
};

#endif  // C++17
#endif  // TORVA_DATE_H
