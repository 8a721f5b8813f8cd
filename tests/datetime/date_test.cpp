// SPDX-License-Identifier: MIT
// Calendar arithmetic of TDate: day numbers, parts, names and week days.
#include <torva/date.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace torva {
namespace {

namespace chr = std::chrono;

// Julian Day Number of 1 January 1970, the standard library's day 0.
constexpr std::int64_t kUnixEpochJdn = 2440588;

// Checks both directions for each day: Jday from the parts, then Mdy and Ymd from the number. The
// expected value shifts the standard day count by the epoch: 1 January 1900 is -25567 + 2440588 =
// 2415021. The loop stops after ten failures, so one systematic error does not flood the output.
TEST(DateCalendar, EveryDayFrom1900To9999AgreesWithTheStandardCivilCalendar) {
  const chr::sys_days first = chr::year{1900} / 1 / 1;
  const chr::sys_days last = chr::year{9999} / 12 / 31;
  int failures = 0;
  for (chr::sys_days day = first; day <= last && failures < 10; day += chr::days{1}) {
    const chr::year_month_day ymd{day};
    const auto month = std::uint16_t(unsigned(ymd.month()));
    const auto dom = std::uint16_t(unsigned(ymd.day()));
    const auto year = std::uint16_t(int(ymd.year()));
    const std::uint32_t expected = std::uint32_t(day.time_since_epoch().count() + kUnixEpochJdn);

    const std::uint32_t jday = TDate::Jday(month, dom, year);
    std::uint16_t m = 0, d = 0, y = 0;
    TDate::FromDayNumber(expected).Mdy(m, d, y);
    const TDate::TYmd parts = TDate::FromDayNumber(expected).Ymd();
    if (jday != expected || m != month || d != dom || y != year || parts.Year != y ||
        parts.Month != m || parts.Day != d) {
      ADD_FAILURE() << int(ymd.year()) << '-' << month << '-' << dom << ": Jday " << jday
                    << " expected " << expected << ", Mdy " << y << '-' << m << '-' << d;
      ++failures;
    }
  }
}

// Jday in its long form: the two-digit rule, the month-length check, the March-based year and
// the century and year-of-century terms, each quotient taken on its own.
std::uint32_t LongFormJday(std::uint32_t m, std::uint32_t d, std::uint32_t y) {
  // Works in unsigned arithmetic and returns 0 for an impossible date. For 1 January 1970, m
  // becomes 10 and y 1969, so c is 19 and ya is 69: 693960 + 25202 + 306 + 1 + 1721119 = 2440588,
  // the epoch constant above.
  static const std::uint32_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also keeps y at 100 or more, so the decrement for January and February cannot wrap below zero.
  if (y <= 99) y += 1900;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month range is tested before the table is read, which keeps the index m - 1 within 0 to
  // 11.
  if (d == 0 || m < 1 || m > 12 || d > kLength[m - 1] + (m == 2 && leap ? 1 : 0)) return 0;
  // March becomes month 0 and February month 11 of the year before, which puts the leap day at the
  // very end of the year. The term (153 * m + 2) / 5 then gives the days before each month: 0, 31,
  // 61, 92 and so on.
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  const std::uint32_t c = y / 100;
  const std::uint32_t ya = y - 100 * c;
  // 146097 is the days in 400 years, 1461 the days in four. Each division must truncate
  // separately: for c = 19 and ya = 69 the quotients add up to 719162, while dividing the sum once
  // would give 719163.
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + d + 1721119;
}

TEST(DateCalendar, JdayAndTheConstructorAgreeWithTheLongFormForEveryInput) {
  // Every year of 16 bits, months and days one past each end: 30 million cases.
  int failures = 0;
  // The counter has 32 bits because a 16-bit one would wrap from 0xFFFF to 0 and never end the
  // loop. The failure limit is tested between years only, so a year once begun is finished.
  for (std::uint32_t year = 0; year <= 0xFFFF && failures < 10; ++year) {
    for (std::uint16_t month = 0; month <= 13; ++month) {
      for (std::uint16_t day = 0; day <= 32; ++day) {
        const std::uint32_t expected = LongFormJday(month, day, year);
        const std::uint32_t jday = TDate::Jday(month, day, std::uint16_t(year));
        // The constructor takes the day first, whereas Jday takes the month first. Both must give
        // 0 for an impossible date.
        const std::uint32_t built = TDate(day, month, std::uint16_t(year)).GetDayNumber();
        if (jday != expected || built != expected) {
          ADD_FAILURE() << year << '-' << month << '-' << day << ": Jday " << jday << ", TDate "
                        << built << ", expected " << expected;
          ++failures;
        }
      }
    }
  }
}

TEST(DateCalendar, TwoDigitYearsMeanTheTwentiethCentury) {
  for (std::uint16_t year = 0; year <= 99; ++year) {
    SCOPED_TRACE(year);
    for (std::uint16_t month = 1; month <= 12; ++month) {
      const std::uint32_t jday = TDate::Jday(month, 1, year);
      EXPECT_EQ(jday, TDate::Jday(month, 1, std::uint16_t(1900 + year)));
      std::uint16_t m = 0, d = 0, y = 0;
      TDate::FromDayNumber(jday).Mdy(m, d, y);
      EXPECT_EQ(y, 1900 + year);  // comes back as the full year
      // The full year that Mdy returns leads back to the same day number, so the short and the
      // long form of the year are interchangeable as input.
      EXPECT_EQ(TDate::Jday(m, d, y), jday);
    }
  }
  // Year 100 and above stand as they are.
  EXPECT_EQ(TDate(1, 1, 100).Year(), 100);
  // The January rule moves this date to year 99, month 10: 36159 + 306 + 1 + 1721119 = 1757585.
  // Had 100 been taken as a short year, the result would lie in a far later century.
  EXPECT_EQ(TDate::Jday(1, 1, 100), 1757585u);
}

// Rows are month, day, year, and an expected 0 marks an impossible date. 29 February fails in 1900
// but stands in 2000, since a century year is leap only when 400 divides it.
TEST(DateCalendar, JdayKnownDaysAndImpossibleDates) {
  const struct {
    std::uint16_t month, day, year;
    std::uint32_t expected;
  } kCases[] = {
      {1, 1, 1900, 2415021},   {1, 1, 0, 2415021},     {1, 1, 1901, 2415386},
      {12, 31, 1900, 2415385}, {1, 1, 99, 2451180},    {1, 1, 1999, 2451180},
      {2, 29, 1900, 0},        {2, 29, 2000, 2451604}, {2, 28, 1900, 2415079},
      {4, 31, 1995, 0},        {13, 1, 1995, 0},       {0, 1, 1995, 0},
      {5, 0, 1995, 0},         {12, 32, 1995, 0},      {2, 29, 1996, 2450143},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.month << '/' << c.day << '/' << c.year);
    EXPECT_EQ(TDate::Jday(c.month, c.day, c.year), c.expected);
    EXPECT_EQ(TDate(c.day, c.month, c.year).GetDayNumber(), c.expected);
  }
}

TEST(DateCalendar, LeapYearsAndMonthLengths) {
  // Year 0 counts as leap because 400 divides it, whereas Jday would read the same 0 as 1900,
  // which is not leap.
  EXPECT_EQ(TDate::LeapYear(0), 1);  // no two-digit rule here
  EXPECT_EQ(TDate::DaysInYear(0), 366);
  EXPECT_EQ(TDate::LeapYear(1900), 0);
  EXPECT_EQ(TDate::LeapYear(2000), 1);
  EXPECT_EQ(TDate::LeapYear(1996), 1);
  EXPECT_EQ(TDate::LeapYear(1995), 0);
  EXPECT_EQ(TDate::DaysInYear(1995), 365);
  EXPECT_EQ(TDate::DayWithinMonth(2, 29, 1996), 1);
  EXPECT_EQ(TDate::DayWithinMonth(2, 29, 1995), 0);
  EXPECT_EQ(TDate::DayWithinMonth(12, 31, 1995), 1);
  EXPECT_EQ(TDate::DayWithinMonth(12, 0, 1995), 0);
  EXPECT_EQ(TDate::DayWithinMonth(0, 1, 1995), 0);
}

// The two-argument form is day of year, then year, and it does not reject a day past the year's
// end but runs on: day 366 of 1995 is 1 January 1996. Year 100 means 2000 here, unlike in the
// three-argument form, where it stays 100.
TEST(DateConstructors, DayOfYearForm) {
  EXPECT_EQ(TDate(0, 0).GetDayNumber(), 2415386u);
  EXPECT_EQ(TDate(1, 1).GetDayNumber(), 2415386u);
  EXPECT_EQ(TDate(1, 100), TDate(1, 1, 2000));
  EXPECT_EQ(TDate(366, 1995), TDate(1, 1, 1996));
  EXPECT_EQ(TDate(60, 1996), TDate(29, 2, 1996));
  // A 16-bit day count at its maximum must be added in full, without wrapping.
  EXPECT_EQ(TDate(65535, 0).GetDayNumber(), 2415386u + 65535u);
}

TEST(DateConstructors, ByMonthNameAndToday) {
  EXPECT_EQ(TDate(25, "dec", 1995), TDate(25, 12, 1995));
  // "Mayday" is longer than the month it starts with, so it matches none, and the date gets day
  // number 0, just as a null name does.
  EXPECT_EQ(TDate(25, "Mayday", 1995).GetDayNumber(), 0u);
  EXPECT_EQ(TDate(25, static_cast<const char*>(nullptr), 1995).GetDayNumber(), 0u);
  const TDate today;
  EXPECT_TRUE(today.IsValid());
  // The default constructor reads the clock, so only a lower bound can be checked, and the test
  // relies on the machine's date being set.
  EXPECT_GE(today.Year(), 2024);
}

TEST(DateParts, MonthDayYearDayOfYear) {
  const TDate date(5, 3, 1996);
  EXPECT_EQ(date.Month(), 3);
  EXPECT_EQ(date.DayOfMonth(), 5);
  EXPECT_EQ(date.Year(), 1996);
  // January 31 + February 29 + 5 = 65, so the leap day is counted.
  EXPECT_EQ(date.Day(), 65);
  EXPECT_EQ(TDate(31, 12, 1996).Day(), 366);
  EXPECT_EQ(TDate(1, 1, 1995).Day(), 1);
  // The invalid date is taken apart like any other day number.
  std::uint16_t m = 0, d = 0, y = 0;
  // Mdy gives no sign of an invalid date: the parts look like an ordinary 28 February, so a caller
  // has to test validity before using them.
  TDate::FromDayNumber(0).Mdy(m, d, y);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 28);
  EXPECT_EQ(y, 51509);
}

// Months and week days are numbered from 1, with Monday as day 1; the number just past either end
// gives null, not an empty string.
TEST(DateNames, DisplayNames) {
  EXPECT_STREQ(TDate::DayName(1), "Monday");
  EXPECT_STREQ(TDate::DayName(7), "Sunday");
  EXPECT_EQ(TDate::DayName(0), nullptr);
  EXPECT_EQ(TDate::DayName(8), nullptr);
  EXPECT_STREQ(TDate::MonthName(1), "January");
  EXPECT_STREQ(TDate::MonthName(12), "December");
  EXPECT_EQ(TDate::MonthName(0), nullptr);
  EXPECT_EQ(TDate::MonthName(13), nullptr);
}

// The given text must be a prefix of the name, so "Mayo" finds nothing. Among several matches the
// last wins: "Ju" fits June and July and gives 7, and the empty string fits all twelve and gives
// 12. The byte \xc4 must not be folded into a letter.
TEST(DateNames, LookupByCaseInsensitivePrefixLaterEntryWins) {
  const struct {
    const char* name;
    std::uint16_t month;
  } kMonths[] = {
      {"dec", 12},     {"DECEMBER", 12}, {"december", 12}, {"Ju", 7}, {"Jun", 6},
      {"Ma", 5},       {"M", 5},         {"Mar", 3},       {"", 12},  {"Sept", 9},
      {"Mayo", 0},     {"Decembers", 0}, {"x", 0},         {"j", 7},  {"a", 8},
      {"\xc4pril", 0}, {nullptr, 0},
  };
  for (const auto& c : kMonths) {
    // The null row needs a substitute text, as the trace message cannot be built from a null
    // string.
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(TDate::IndexOfMonth(c.name), c.month);
  }
  const struct {
    const char* name;
    std::uint16_t weekDay;
  } kDays[] = {
      {"wed", 3}, {"T", 4}, {"tu", 2}, {"S", 7}, {"sat", 6}, {"", 7}, {"Mondays", 0}, {nullptr, 0},
  };
  for (const auto& c : kDays) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(TDate::DayOfWeek(c.name), c.weekDay);
  }
}

TEST(DateWeekDays, WeekDayAndPrevious) {
  EXPECT_EQ(TDate(1, 1, 1900).WeekDay(), 1);  // a Monday
  EXPECT_EQ(TDate(25, 12, 2005).WeekDay(), 7);
  const TDate wednesday(4, 1, 1995);
  const TDate tuesday(3, 1, 1995);
  const TDate monday(2, 1, 1995);
  ASSERT_EQ(wednesday.WeekDay(), 3);
  EXPECT_EQ(wednesday.Previous(3), wednesday);
  // Previous looks back to the nearest such week day, the date itself included: from a Tuesday the
  // last Wednesday lies 6 days back, while a Wednesday returns itself.
  EXPECT_EQ(tuesday.Previous(3).GetDayNumber(), tuesday.GetDayNumber() - 6);
  EXPECT_EQ(wednesday.Previous("mon"), monday);
  EXPECT_EQ(wednesday.Previous(7), TDate(1, 1, 1995));
  // An unknown name is week day 0: WeekDay() + 7 days back, eight from a Monday.
  EXPECT_EQ(monday.Previous("Funday").GetDayNumber(), monday.GetDayNumber() - 8);
  // The cast is needed because a plain 0 is also a null pointer constant and would be ambiguous
  // with the overload taking a name. The distance is 3 + 7 = 10 days.
  EXPECT_EQ(wednesday.Previous(std::uint16_t(0)).GetDayNumber(), wednesday.GetDayNumber() - 10);
}

// The result is a day of the year, and only the year of the date matters: 1 March is 31 + 29 + 1 =
// 61 in 1996 and 60 in 1995. A month outside 1 to 12 gives 0.
TEST(DateWeekDays, FirstDayOfMonth) {
  EXPECT_EQ(TDate(1, 1, 1996).FirstDayOfMonth(3), 61);
  EXPECT_EQ(TDate(1, 1, 1995).FirstDayOfMonth(3), 60);
  EXPECT_EQ(TDate(1, 1, 1996).FirstDayOfMonth(2), 32);
  EXPECT_EQ(TDate(1, 1, 1995).FirstDayOfMonth(2), 32);
  EXPECT_EQ(TDate(1, 1, 1995).FirstDayOfMonth(1), 1);
  EXPECT_EQ(TDate(1, 1, 1995).FirstDayOfMonth(0), 0);
  EXPECT_EQ(TDate(1, 1, 1995).FirstDayOfMonth(13), 0);
}

TEST(DateCompare, CompareMaxMinHash) {
  const TDate early(1, 1, 1995);
  const TDate late(2, 1, 1995);
  EXPECT_EQ(early.CompareTo(early), 0);
  EXPECT_EQ(early.CompareTo(late), -1);
  EXPECT_EQ(late.CompareTo(early), 1);
  EXPECT_EQ(early.Max(late), late);
  EXPECT_EQ(late.Max(early), late);
  EXPECT_EQ(early.Min(late), early);
  EXPECT_EQ(late.Min(early), early);
  // Unsigned comparison: a wrapped day number is the greatest.
  EXPECT_EQ(TDate::FromDayNumber(0xFFFFFFFFu).CompareTo(late), 1);
  // The hash is the low 16 bits of the day number, so days 65536 apart collide by design and equal
  // hashes do not mean equal dates.
  EXPECT_EQ(TDate(100, 1995).Hash(),
            TDate::FromDayNumber(TDate(100, 1995).GetDayNumber() + 65536).Hash());
  EXPECT_EQ(TDate(1, 1, 1900).Hash(), std::uint16_t(2415021u));
}

}  // namespace
}  // namespace torva
