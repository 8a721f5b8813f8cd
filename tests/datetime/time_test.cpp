// SPDX-License-Identifier: MIT
// TTime: construction from local time, the daylight rule, local and GMT parts.
#include <torva/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "datetime/zone_scope.h"

namespace torva {
namespace {

using testing_zone::kUnixEpochSeconds;
using testing_zone::ZoneScope;

// Five hours west of Greenwich with the daylight flag set.
constexpr const char* kEastern = "EST5EDT,M4.1.0/2,M10.5.0/2";
constexpr const char* kCentralEurope = "CET-1CEST,M4.1.0/2,M10.5.0/2";

// The GMT calendar date and hour of a time, for expectations written as dates.
TTime Gmt(std::uint16_t day, std::uint16_t month, std::uint16_t year, std::uint16_t hour,
          std::uint16_t minute = 0) {
  return TTime::FromSeconds((TDate(day, month, year).GetDayNumber() - 2415386u) * 86400u +
                            hour * 3600u + minute * 60u);
}

TEST(TimeStatics, ReferenceDatesAndAssertDate) {
  EXPECT_EQ(TTime::RefDate.GetDayNumber(), 2415386u);
  EXPECT_EQ(TTime::RefDate, TDate(1, 1, 1901));
  EXPECT_EQ(TTime::MaxDate.GetDayNumber(), 2465095u);
  EXPECT_EQ(TTime::MaxDate, TDate(5, 2, 2037));
  EXPECT_EQ(TTime::AssertDate(TTime::RefDate), 1);
  EXPECT_EQ(TTime::AssertDate(TTime::MaxDate), 1);
  EXPECT_EQ(TTime::AssertDate(TDate(31, 12, 1900)), 0);
  EXPECT_EQ(TTime::AssertDate(TDate(6, 2, 2037)), 0);
  EXPECT_EQ(TTime::PrintDateFlag, 1);
}

TEST(TimeDaylight, TransitionInstantsOfTheBuiltInRule) {
  ZoneScope zone(kEastern);
  EXPECT_EQ(TTime::BeginDST(1995), Gmt(2, 4, 1995, 7));
  EXPECT_EQ(TTime::EndDST(1995), Gmt(29, 10, 1995, 6));
  EXPECT_EQ(TTime::BeginDST(1986), Gmt(27, 4, 1986, 7));
  EXPECT_EQ(TTime::BeginDST(1987), Gmt(5, 4, 1987, 7));
  EXPECT_EQ(TTime::BeginDST(1974), Gmt(6, 1, 1974, 7));
  EXPECT_EQ(TTime::BeginDST(1975), Gmt(23, 2, 1975, 7));
  EXPECT_EQ(TTime::EndDST(1974), Gmt(27, 10, 1974, 6));
  EXPECT_EQ(TTime::BuildLocal(TDate(2, 4, 1995), 0), Gmt(2, 4, 1995, 5));
  EXPECT_EQ(Gmt(2, 4, 1995, 6, 59).IsDST(), 0);
  EXPECT_EQ(Gmt(2, 4, 1995, 7).IsDST(), 1);
  EXPECT_EQ(Gmt(29, 10, 1995, 5, 59).IsDST(), 1);
  EXPECT_EQ(Gmt(29, 10, 1995, 6).IsDST(), 0);
}

TEST(TimeDaylight, LocalTimesAroundTheTransitions) {
  ZoneScope zone(kEastern);
  const struct {
    std::uint16_t day, month, hour, minute;
    bool valid;
    std::uint16_t hourGmt;
  } kCases[] = {
      {2, 4, 1, 30, true, 6},    // standard time, just before the change
      {2, 4, 2, 30, false, 0},   // the skipped hour
      {2, 4, 3, 30, true, 7},    // daylight time
      {29, 10, 0, 30, true, 4},  // still daylight time
      {29, 10, 1, 30, true, 6},  // the hour that occurs twice: read as standard time
      {29, 10, 2, 30, true, 7},  // standard time
      {15, 7, 12, 0, true, 16},  // midsummer
      {15, 1, 12, 0, true, 17},  // midwinter
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.day << '/' << c.month << ' ' << c.hour << ':' << c.minute);
    const TTime time(TDate(c.day, c.month, 1995), c.hour, c.minute, 0);
    ASSERT_EQ(time.IsValid(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(time.HourGMT(), c.hourGmt);
    EXPECT_EQ(time.Hour(), c.hour);
    EXPECT_EQ(time.Minute(), c.minute);
    EXPECT_EQ(time.MinuteGMT(), c.minute);
    EXPECT_EQ(TDate(time), TDate(c.day, c.month, 1995));
  }
}

// The C library sets its daylight flag for a zone that has had daylight saving at any time, even
// one that keeps standard time all year now; the built-in rule then applies there too. Its
// conversions rewrite that flag to the rule in force at the instant converted (0 for today in
// these zones); the library reads the zone as tzset sets it however much is converted in between,
// on this thread or others.
TEST(TimeDaylight, TheBuiltInRuleAppliesWhereverTheDaylightFlagIsSet) {
  const struct {
    const char* zone;
    std::uint16_t gmtHourOfNoon;  // 1 July 2000, 12:00 local daylight time by the built-in rule
  } kCases[] = {
      {"America/Phoenix", 18},  // the zone itself would say 19
      {"Asia/Tokyo", 2},        // 3
      {"Europe/Moscow", 8},     // 8, its offset then being 4 hours
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    if (daylight == 0) GTEST_SKIP() << "no zone data for " << c.zone;
    const auto noonInGmt = [] { return TTime(TDate(1, 7, 2000), 12, 0, 0).HourGMT(); };
    EXPECT_EQ(noonInGmt(), c.gmtHourOfNoon);
    const TTime now;  // the library's own conversion of today
    EXPECT_TRUE(now.IsValid());
    EXPECT_EQ(noonInGmt(), c.gmtHourOfNoon);
    const std::time_t today = std::time(nullptr);
    std::tm parts{};
    ASSERT_NE(localtime_r(&today, &parts), nullptr);  // the program's own
    EXPECT_EQ(noonInGmt(), c.gmtHourOfNoon);
    EXPECT_EQ(TTime(TDate(1, 7, 2000), 12, 0, 0).IsDST(), 1);
    EXPECT_EQ(TTime(TDate(1, 7, 2000), 12, 0, 0).Hour(), 12);

    // Threads that read the clock while others build local times.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&wrong, &c, t] {
        for (int i = 0; i < 200; ++i) {
          if (t % 2 == 0) {
            const TTime clock;
            if (!clock.IsValid()) ++wrong;
          } else if (TTime(TDate(1, 7, 2000), 12, 0, 0).HourGMT() != c.gmtHourOfNoon) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

TEST(TimeDaylight, NoDaylightFlagMeansStandardTimeAllYear) {
  ZoneScope zone("EST5");
  ASSERT_EQ(daylight, 0);
  for (std::uint16_t month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    const TTime time(TDate(15, month, 1995), 12, 0, 0);
    EXPECT_EQ(time.IsDST(), 0);
    EXPECT_EQ(time.HourGMT(), 17);
    EXPECT_EQ(time.Hour(), 12);
  }
  const TTime skipped(TDate(2, 4, 1995), 2, 30, 0);
  EXPECT_EQ(skipped.HourGMT(), 7);  // nothing is skipped without daylight saving
}

TEST(TimeConstruction, InvalidInputsAndEdgesOfTheRange) {
  {
    ZoneScope zone("UTC0");
    EXPECT_EQ(TTime(TTime::RefDate, 0, 0, 0).GetSeconds(), 0u);  // the invalid time
    EXPECT_EQ(TTime(TTime::RefDate, 0, 0, 1).GetSeconds(), 1u);
    EXPECT_EQ(TTime(TTime::MaxDate, 23, 59, 59).GetSeconds(), 4294943999u);
  }
  ZoneScope zone(kEastern);
  EXPECT_FALSE(TTime(TDate::FromDayNumber(0), 12, 0, 0).IsValid());
  EXPECT_FALSE(TTime(TDate(31, 2, 1995), 12, 0, 0).IsValid());
  // 01:00:00 local on RefDate is an instant like any other: 06:00 GMT.
  const TTime early(TTime::RefDate, 1, 0, 0);
  EXPECT_EQ(early.GetSeconds(), 6u * 3600u);
  EXPECT_EQ(early.Hour(), 1);
  // TDate of the invalid time is the invalid date.
  EXPECT_FALSE(TDate(TTime::FromSeconds(0)).IsValid());
}

TEST(TimeConstruction, NowAndToday) {
  const TTime now;
  const std::time_t t = std::time(nullptr);
  EXPECT_TRUE(now.IsValid());
  // Within a day of the clock, whatever the zone and its daylight rule.
  const std::uint32_t clock = std::uint32_t(t) + kUnixEpochSeconds;
  EXPECT_LT(now.GetSeconds() > clock ? now.GetSeconds() - clock : clock - now.GetSeconds(), 86400u);
  const TTime noon(12, 0, 0);
  EXPECT_EQ(noon.Hour(), 12);
}

TEST(TimeCompare, CompareMaxMinHash) {
  const TTime early = TTime::FromSeconds(1000);
  const TTime late = TTime::FromSeconds(2000);
  EXPECT_EQ(early.CompareTo(late), -1);
  EXPECT_EQ(late.CompareTo(early), 1);
  EXPECT_EQ(late.CompareTo(late), 0);
  EXPECT_EQ(early.Max(late), late);
  EXPECT_EQ(late.Max(early), late);
  EXPECT_EQ(early.Min(late), early);
  EXPECT_EQ(late.Min(early), early);
  EXPECT_EQ(TTime::FromSeconds(0x12345678u).Hash(), 0x5678u);
  EXPECT_EQ(TTime::FromSeconds(59).Second(), 59);
  EXPECT_EQ(TTime::FromSeconds(3600 + 61).MinuteGMT(), 1);
}

// Every hour from 1987 to 2006, and the second before each, against glibc's localtime in zones
// that state the same daylight rule to the C library.
TEST(TimeOracle, LocalHourAndMinuteAgreeWithTheCLibraryFrom1987To2006) {
  for (const char* tz : {kEastern, kCentralEurope}) {
    SCOPED_TRACE(tz);
    ZoneScope zone(tz);
    // Day 0 of the C library's clock is Julian day 2,440,588.
    const std::time_t first = std::time_t(TDate(1, 1, 1987).GetDayNumber() - 2440588) * 86400;
    const std::time_t last = std::time_t(TDate(1, 1, 2007).GetDayNumber() - 2440588) * 86400;
    int failures = 0;
    long checked = 0;
    for (std::time_t hour = first; hour <= last && failures < 10; hour += 3600) {
      for (std::time_t t : {hour - 1, hour}) {
        std::tm local{};
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        const TTime time = TTime::FromSeconds(std::uint32_t(t) + kUnixEpochSeconds);
        const TDate expectedDate(std::uint16_t(local.tm_mday), std::uint16_t(local.tm_mon + 1),
                                 std::uint16_t(local.tm_year + 1900));
        ++checked;
        if (time.Hour() != local.tm_hour || time.Minute() != local.tm_min ||
            time.IsDST() != (local.tm_isdst > 0) || TDate(time) != expectedDate) {
          ADD_FAILURE() << "at " << t << ": " << time.Hour() << ':' << time.Minute() << " dst "
                        << time.IsDST() << ", C library " << local.tm_hour << ':' << local.tm_min
                        << " dst " << local.tm_isdst;
          ++failures;
        }
      }
    }
    EXPECT_GT(checked, 2 * 20 * 365 * 24);
  }
}

// Every valid local time built from a date strictly between RefDate and MaxDate gives back its
// parts: days sampled every five days at every hour, and the transition days of every year at
// every minute of the hours around the change.
TEST(TimeRoundTrip, LocalPartsComeBackInZonesEastAndWestOfGreenwich) {
  for (const char* tz : {kEastern, kCentralEurope, "NST3:30NDT", "UTC0", "IST-5:30"}) {
    SCOPED_TRACE(tz);
    ZoneScope zone(tz);
    int failures = 0;
    auto check = [&](const TDate& date, std::uint16_t hour, std::uint16_t minute,
                     std::uint16_t second) {
      const TTime time(date, hour, minute, second);
      if (!time.IsValid()) return;  // the skipped hour
      if (time.Hour() != hour || time.Minute() != minute || time.Second() != second ||
          TDate(time) != date) {
        if (failures++ < 10) {
          ADD_FAILURE() << date.GetDayNumber() << ' ' << hour << ':' << minute << ':' << second
                        << " came back as " << time.Hour() << ':' << time.Minute() << ':'
                        << time.Second() << " on " << TDate(time).GetDayNumber();
        }
      }
    };
    const std::uint32_t firstDay = TTime::RefDate.GetDayNumber() + 1;
    const std::uint32_t lastDay = TTime::MaxDate.GetDayNumber() - 1;
    for (std::uint32_t day = firstDay; day <= lastDay; day += 5) {
      for (std::uint16_t hour = 0; hour < 24; ++hour) {
        check(TDate::FromDayNumber(day), hour, std::uint16_t((day * 7 + hour * 13) % 60),
              std::uint16_t((day + hour) % 60));
      }
    }
    for (std::uint16_t year = 1902; year <= 2036; ++year) {
      for (const TTime change : {TTime::BeginDST(year), TTime::EndDST(year)}) {
        const TDate date = change;  // the local date of the change
        for (std::uint16_t hour = 0; hour < 5; ++hour) {
          for (std::uint16_t minute = 0; minute < 60; ++minute) check(date, hour, minute, 30);
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
}  // namespace torva
