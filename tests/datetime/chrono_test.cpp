// SPDX-License-Identifier: MIT
// Dates and times as std::chrono values, their ISO 8601 text, the parts at once, and hashing.
// Built as C++20 (the civil calendar is the oracle) and once more as C++17 (see CMakeLists.txt),
// where TDate::SysDays is the library's own day-precision time point.
#include <torva/date.h>
#include <torva/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/ordering.h"

namespace torva {
namespace {

namespace chr = std::chrono;

// Day numbers of 0000-01-01 and 9999-12-31.
constexpr std::uint32_t kFirstIsoDay = 1721060;
// Both bounds are inclusive, so the range holds 5373484 - 1721060 + 1 = 3,652,425 days, exactly
// 10,000 Gregorian years of 365.2425 days.
constexpr std::uint32_t kLastIsoDay = 5373484;

// The widths are minimums that pad with zeros, so 5 March 812 becomes 0812-03-05. Three five-digit
// values and two hyphens take 17 characters, which leaves room to spare in the buffer.
std::string IsoOf(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  char text[32];
  // The casts match %u, since a std::uint16_t would otherwise be promoted to int when passed as a
  // variadic argument.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(year), unsigned(month),
                unsigned(day));
  return text;
}

TEST(DateChrono, EveryFourDigitDayRoundTripsThroughSysDaysAndIsoText) {
  int failures = 0;
  // Each step checks against the day before: one day later on the clock, and the ISO text of
  // its parts, composed independently here (years 100 and up, where Mdy needs no help).
  for (std::uint32_t n = kFirstIsoDay; n <= kLastIsoDay && failures < 10; ++n) {
    const TDate date = TDate::FromDayNumber(n);
    const TDate::SysDays day = date.ToSysDays();
    // Day number 2440588 is 1970-01-01, day 0 of the system clock. Widening n to a signed 64-bit
    // value lets earlier days come out negative instead of wrapping: 1721060 gives -719528.
    bool ok = TDate::FromSysDays(day) == date &&
              day.time_since_epoch().count() == std::int64_t{n} - 2440588;
    const std::string iso = date.AsIso();
    const auto parsed = TDate::ParseIso(iso);
    // The test for a value comes before the dereference, so a refused text counts as a failure
    // rather than reading an empty optional.
    ok = ok && parsed && *parsed == date;
    if (n >= 1757584) {  // 0100-01-01
      const auto [year, month, dom] = date.Ymd();
      ok = ok && iso == IsoOf(year, month, dom);
    }
    // Failures are counted by hand so that the loop stops after ten bad days; an expectation on
    // each of the millions of days could flood the log.
    if (!ok) {
      ADD_FAILURE() << "day number " << n << " iso " << iso;
      ++failures;
    }
  }
}

TEST(DateChrono, EndsOfTheRanges) {
  EXPECT_EQ(TDate::FromDayNumber(kFirstIsoDay).AsIso(), "0000-01-01");
  EXPECT_EQ(TDate::FromDayNumber(kLastIsoDay).AsIso(), "9999-12-31");
  EXPECT_EQ(TDate(31, 12, 9999).GetDayNumber(), kLastIsoDay);
  // One day outside either end has no four-digit year, and AsIso answers with empty text rather
  // than a longer or signed year. The invalid day number 0 gives the same.
  EXPECT_EQ(TDate::FromDayNumber(kFirstIsoDay - 1).AsIso(), "");
  EXPECT_EQ(TDate::FromDayNumber(kLastIsoDay + 1).AsIso(), "");
  EXPECT_EQ(TDate::FromDayNumber(0).AsIso(), "");
  // Years below 100 are not read by the two-digit rule.
  const auto year95 = TDate::ParseIso("0095-12-25");
  ASSERT_TRUE(year95.has_value());
  EXPECT_EQ(year95->AsIso(), "0095-12-25");
  EXPECT_NE(*year95, TDate(25, 12, 95));
  EXPECT_EQ(TDate::ParseIso("1995-12-25"), TDate(25, 12, 1995));
  // Year 0 is a leap year in this calendar, so 29 February exists and lies 31 + 28 = 59 days after
  // 1 January.
  EXPECT_EQ(TDate::ParseIso("0000-02-29"), TDate::FromDayNumber(kFirstIsoDay + 59));

  using Days = TDate::SysDays::duration;
  const TDate::SysDays epoch{};
  EXPECT_EQ(TDate::FromSysDays(epoch), TDate(1, 1, 1970));
  // Day numbers 1 to 0xFFFFFFFF are the valid ones. The next four checks take both ends and their
  // outer neighbours: 0 and 0x100000000 must both give the invalid date.
  EXPECT_EQ(TDate::FromSysDays(epoch + Days(1 - 2440588)).GetDayNumber(), 1u);
  EXPECT_FALSE(TDate::FromSysDays(epoch + Days(0 - 2440588)).IsValid());
  EXPECT_EQ(TDate::FromSysDays(epoch + Days(0xFFFFFFFFll - 2440588)).GetDayNumber(), 0xFFFFFFFFu);
  EXPECT_FALSE(TDate::FromSysDays(epoch + Days(0x100000000ll - 2440588)).IsValid());
  // A finer time point is taken to its GMT day by floor, also before 1970.
  const auto beforeEpoch = chr::system_clock::time_point(chr::seconds(-1));
  // One second before the epoch floors to day -1, which is 31 December 1969. A duration_cast
  // truncates toward zero and would give 1 January 1970.
  EXPECT_EQ(TDate::FromSysDays(chr::floor<Days>(beforeEpoch)), TDate(31, 12, 1969));
  // Being a static_assert, this also requires FromSysDays and GetDayNumber to stay usable in
  // constant expressions.
  static_assert(TDate::FromSysDays(TDate::SysDays{}).GetDayNumber() == 2440588);
}

TEST(DateIso, RejectsEveryOtherText) {
  // Some entries have the wrong shape: short or long fields, other separators, signs, surrounding
  // spaces, a digit outside ASCII. Others, such as 1995-02-29 and 1900-02-29, have the right shape
  // and must fail on the calendar alone.
  const char* const kBad[] = {
      "",           "1995-12-2",   "1995-12-251", "95-12-25",    "1995-1-25",   "1995-12-5",
      "19951225",   "1995/12/25",  "1995-12-25 ", " 1995-12-25", "1995-13-01",  "1995-00-10",
      "1995-12-00", "1995-12-32",  "1995-02-29",  "1900-02-29",  "1995-04-31",  "+1995-12-25",
      "-995-12-25", "1995-12-25T", "1995-1a-25",  "1995--12-25", "1995-12-25Z", "199５-12-25",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TDate::ParseIso(text).has_value());
  }
  // The explicit length makes the terminating zero an eleventh character of the view. A plain
  // const char* would end before it and leave the good text 1995-12-25.
  EXPECT_FALSE(TDate::ParseIso(std::string_view("1995-12-25\0", 11)).has_value());
  // Year 2000 is divisible by 400 and keeps its leap day, unlike 1900 in the list above.
  EXPECT_TRUE(TDate::ParseIso("2000-02-29").has_value());
}

TEST(DateParts, YmdIsMdyInOneCall) {
  // Day 2415021 is 1 January 1900. Steps of seven days reach 10 March 1902, so the parts are
  // compared across two changes of year.
  for (std::uint32_t n = 2415021; n < 2415021 + 800; n += 7) {
    const TDate date = TDate::FromDayNumber(n);
    const auto [year, month, day] = date.Ymd();
    EXPECT_EQ(year, date.Year());
    EXPECT_EQ(month, date.Month());
    EXPECT_EQ(day, date.DayOfMonth());
  }
}

#ifdef TORVA_HAS_CHRONO_CALENDAR
TEST(DateChrono, YearMonthDayAgreesWithTheCivilCalendar) {
  // The span is 146,400 days, a little more than the 146,097 of a full 400-year Gregorian cycle,
  // so it crosses 1600 as a leap year and 1700, 1800 and 1900 as common ones.
  for (std::uint32_t n = 2299161; n < 2299161 + 400 * 366; n += 3) {  // from 1582-10-15
    const TDate date = TDate::FromDayNumber(n);
    const chr::year_month_day ymd = date.ToYearMonthDay();
    const auto [year, month, day] = date.Ymd();
    // The calendar types convert to numbers by explicit cast only. ASSERT ends the test at the
    // first day that disagrees.
    ASSERT_EQ(int(ymd.year()), year);
    ASSERT_EQ(unsigned(ymd.month()), month);
    ASSERT_EQ(unsigned(ymd.day()), day);
    ASSERT_EQ(TDate::FromYearMonthDay(ymd), date);
  }
  // The slash operators build a year_month_day without checking it. Converting 1995/2/29 straight
  // to sys_days would yield 1 March, so FromYearMonthDay has to refuse such values itself.
  EXPECT_FALSE(TDate::FromYearMonthDay(chr::year{1995} / 2 / 29).IsValid());
  EXPECT_FALSE(TDate::FromYearMonthDay(chr::year{1995} / 13 / 1).IsValid());
  static_assert(std::is_same_v<TDate::SysDays, chr::sys_days>);
}
#endif

TEST(TimeChrono, InstantsRoundTripAndTheEndsOfTheCount) {
  // The counter has 64 bits because a 32-bit one could never exceed 0xFFFFFFFF and the loop would
  // not end. The step of 35,972,611 seconds gives 120 samples over the whole range.
  for (std::uint64_t s = 1; s <= 0xFFFFFFFFull; s += 9973 * 3607) {
    const TTime time = TTime::FromSeconds(std::uint32_t(s));
    ASSERT_EQ(TTime::FromTimePoint(time.ToTimePoint()), time) << s;
    // The offset is the time from 1901-01-01 to 1970-01-01: (2440588 - 2415386) * 86400 =
    // 2,177,452,800 seconds. The signed subtraction keeps instants before 1970 negative.
    ASSERT_EQ(chr::system_clock::to_time_t(time.ToTimePoint()),
              std::time_t(std::int64_t(s) - 2177452800ll));
  }
  const auto first = TTime::FromSeconds(1).ToTimePoint();
  const auto last = TTime::FromSeconds(0xFFFFFFFF).ToTimePoint();
  EXPECT_EQ(TTime::FromTimePoint(first).GetSeconds(), 1u);
  // One second before the first instant is count 0, which is reserved for the invalid time.
  EXPECT_FALSE(TTime::FromTimePoint(first - chr::seconds(1)).IsValid());
  // The fraction is dropped before the range is judged, so 999 ms past the last second still fits,
  // while a whole second more does not.
  EXPECT_EQ(TTime::FromTimePoint(last + chr::milliseconds(999)).GetSeconds(), 0xFFFFFFFFu);
  EXPECT_FALSE(TTime::FromTimePoint(last + chr::seconds(1)).IsValid());
  // 0xFFFFFFFF seconds are 49,710 days and 23,295 seconds, and 23,295 seconds are 6:28:15.
  EXPECT_EQ(TTime::FromSeconds(0xFFFFFFFF).AsIso(), "2037-02-06T06:28:15Z");
  // Rounded down to the second, before 1970 as after it.
  const auto epoch = chr::system_clock::time_point{};
  // Truncation toward zero would give 2177452800 here, the epoch itself.
  EXPECT_EQ(TTime::FromTimePoint(epoch - chr::milliseconds(1)).GetSeconds(), 2177452799u);
  EXPECT_EQ(TTime::FromTimePoint(epoch + chr::milliseconds(1999)).GetSeconds(), 2177452801u);
  // The system clock's now is the TTime seconds count's now. std::time reads a coarser clock,
  // which may lag the system clock's tick by a second either way.
  const std::int64_t viaClock = TTime::FromTimePoint(chr::system_clock::now()).GetSeconds();
  const std::int64_t viaTimeT = std::int64_t(std::time(nullptr)) + 2177452800ll;
  EXPECT_LE(std::llabs(viaTimeT - viaClock), 1);
}

TEST(TimeIso, GoodTextsAndTheirInstants) {
  // The instant is (2450077 - 2415386) * 86400 + 64809 = 2,997,367,209 seconds. That exceeds a
  // signed 32-bit value, hence the unsigned constants.
  const TTime xmas = TTime::FromSeconds((TDate(25, 12, 1995).GetDayNumber() - 2415386u) * 86400u +
                                        18 * 3600u + 9u);
  const struct {
    const char* text;
    std::int64_t secondsFromXmas;
  } kGood[] = {
      {"1995-12-25T18:00:09Z", 0},
      {"1995-12-25T19:00:09+01:00", 0},
      {"1995-12-25T13:30:09-04:30", 0},
      {"1995-12-25T18:00:09+00:00", 0},
      {"1995-12-25T18:00:09-00:00", 0},
      {"1995-12-26T17:59:09+23:59", 0},
      {"1995-12-24T18:01:09-23:59", 0},
      {"1995-12-25T00:00:00Z", -(18 * 3600 + 9)},
      {"1995-12-25T23:59:59Z", 5 * 3600 + 59 * 60 + 50},
  };
  // The offset is subtracted from the written time to reach GMT: 19:00:09+01:00 is 18:00:09Z, and
  // 17:59:09+23:59 on the 26th falls back to 18:00:09Z on the 25th.
  for (const auto& c : kGood) {
    SCOPED_TRACE(c.text);
    const auto time = TTime::ParseIso(c.text);
    ASSERT_TRUE(time.has_value());
    // Both counts are compared as signed 64-bit values, so an instant before xmas gives a negative
    // difference: midnight is -64809.
    EXPECT_EQ(std::int64_t{time->GetSeconds()} - xmas.GetSeconds(), c.secondsFromXmas);
  }
  EXPECT_EQ(xmas.AsIso(), "1995-12-25T18:00:09Z");
  EXPECT_EQ(TTime::FromSeconds(0).AsIso(), "");
  EXPECT_EQ(TTime::ParseIso("1901-01-01T00:00:01Z"), TTime::FromSeconds(1));
  EXPECT_EQ(TTime::ParseIso("1901-01-01T01:00:00+01:00"), std::nullopt);  // seconds 0
  // The range is judged after the offset is applied: 07:28:15 at +01:00 is 06:28:15Z, the last
  // second that fits.
  EXPECT_EQ(TTime::ParseIso("2037-02-06T07:28:15+01:00"), TTime::FromSeconds(0xFFFFFFFF));
  // Every hour of a stretch of years prints and reads back.
  for (std::uint32_t s = 1; s < 0xFFFFFFFFu - 3600; s += 3600 * 37 + 61) {
    const TTime time = TTime::FromSeconds(s);
    ASSERT_EQ(TTime::ParseIso(time.AsIso()), time) << time.AsIso();
  }
}

TEST(TimeIso, RejectsEveryOtherText) {
  // Letter case, the seconds field and the colon in the offset are all required as in the good
  // texts. Three entries are well formed but fall outside the count: 1900-12-31T23:59:59Z is one
  // second before the reserved 0, 2037-02-06T06:28:16Z is one past the last, and 2100 lies far
  // beyond.
  const char* const kBad[] = {
      "1995-12-25T18:00:09",
      "1995-12-25t18:00:09Z",
      "1995-12-25T18:00:09z",
      "1995-12-25 18:00:09Z",
      "1995-12-25T18:00:09.5Z",
      "1995-12-25T18:00:60Z",
      "1995-12-25T24:00:00Z",
      "1995-12-25T18:60:00Z",
      "1995-12-25T18:00Z",
      "1995-12-25T18:00:09+0100",
      "1995-12-25T18:00:09+01",
      "1995-12-25T18:00:09+1:00",
      "1995-12-25T18:00:09+24:00",
      "1995-12-25T18:00:09+01:60",
      "1995-12-25T18:00:09 Z",
      "1995-12-25T18:00:09Z ",
      "1995-12-25T18:00:09ZZ",
      "1995-02-29T18:00:09Z",
      "19951225T180009Z",
      "1995-12-25T8:00:09Z",
      "1995-12-25T18:00:09UTC",
      "1900-12-31T23:59:59Z",
      "2037-02-06T06:28:16Z",
      "2100-01-01T00:00:00Z",
      "1995-12-25",
      "",
      "1995-12-25T18:00:09*01:00",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TTime::ParseIso(text).has_value());
  }
}

TEST(DateTimeHash, EqualValuesAreOneKey) {
  // Both lists are written in ascending order and include the invalid value 0. The times 0 and
  // 65536 share their low sixteen bits, so they stay distinct values even where a hash looks no
  // further than those bits.
  testing::ExpectOrderedAndHashable<TDate>(
      {TDate::FromDayNumber(0), TDate(1, 1, 1901), TDate(25, 12, 1995), TDate(31, 12, 9999)});
  testing::ExpectOrderedAndHashable<TTime>({TTime::FromSeconds(0), TTime::FromSeconds(1),
                                            TTime::FromSeconds(65536),
                                            TTime::FromSeconds(0xFFFFFFFF)});
}

}  // namespace
}  // namespace torva
