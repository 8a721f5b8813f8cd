// SPDX-License-Identifier: MIT
// Local times from the C library's zone database (TTime::UseZoneDatabase), against localtime_r.
#include <torva/time.h>

#include <gtest/gtest.h>

#include <ctime>

#include "datetime/zone_scope.h"

namespace torva {
namespace {

using testing_zone::kUnixEpochSeconds;
using testing_zone::ZoneScope;

// Turns the setting on for a scope and puts back what was there.
class ZoneDatabaseScope {
 public:
  ZoneDatabaseScope() : saved_(TTime::UseZoneDatabase(true)) {}
  ~ZoneDatabaseScope() { TTime::UseZoneDatabase(saved_); }
  ZoneDatabaseScope(const ZoneDatabaseScope&) = delete;
  ZoneDatabaseScope& operator=(const ZoneDatabaseScope&) = delete;

 private:
  bool saved_;
};

TTime Gmt(const char* iso) {
  const auto time = TTime::ParseIso(iso);
  EXPECT_TRUE(time.has_value()) << iso;
  return time.value_or(TTime::FromSeconds(0));
}

TEST(ZoneDatabase, SetterReturnsTheSettingItReplaced) {
  EXPECT_FALSE(TTime::UsesZoneDatabase());  // off at load
  EXPECT_FALSE(TTime::UseZoneDatabase(true));
  EXPECT_TRUE(TTime::UsesZoneDatabase());
  EXPECT_TRUE(TTime::UseZoneDatabase(true));
  EXPECT_TRUE(TTime::UseZoneDatabase(false));
  EXPECT_FALSE(TTime::UsesZoneDatabase());
}

TEST(ZoneDatabase, EveryHourAgreesWithLocaltimeAndBuildsBack) {
  const struct {
    const char* tz;
    std::int64_t step;  // seconds between the instants checked
  } kZones[] = {
      {"Europe/Berlin", 3600 * 2 + 1},     {"America/Phoenix", 3600 * 7 + 60},
      {"America/New_York", 3600 * 3 + 13}, {"Asia/Kolkata", 3600 * 11 + 1},
      {"Australia/Lord_Howe", 1800 * 7},   {"CET-1CEST,M3.5.0,M10.5.0/3", 3600 * 5 + 7},
  };
  ZoneDatabaseScope database;
  for (const auto& zone : kZones) {
    SCOPED_TRACE(zone.tz);
    ZoneScope scope(zone.tz);
    int failures = 0;
    // 1960 to 2036, inside the count and the zone database's history.
    for (std::int64_t unixSeconds = -315619200; unixSeconds < 2082758400 && failures < 5;
         unixSeconds += zone.step) {
      const TTime time = TTime::FromSeconds(std::uint32_t(unixSeconds + kUnixEpochSeconds));
      const std::time_t t = unixSeconds;
      std::tm local{};
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      const TDate date(std::uint16_t(local.tm_mday), std::uint16_t(local.tm_mon + 1),
                       std::uint16_t(local.tm_year + 1900));
      bool ok = time.Hour() == local.tm_hour && time.Minute() == local.tm_min &&
                time.IsDST() == (local.tm_isdst > 0 ? 1 : 0) && TDate(time) == date &&
                time.LocalSecs() == std::uint32_t(time.GetSeconds() + local.tm_gmtoff);
      // Built back from its local reading: the same instant, or, in a repeated hour, the
      // standard-time instant with the same reading.
      const TTime built(date, std::uint16_t(local.tm_hour), std::uint16_t(local.tm_min),
                        std::uint16_t(local.tm_sec));
      if (built != time) {
        ok = ok && local.tm_isdst > 0 && !built.IsDST() && built.Hour() == time.Hour() &&
             built.Minute() == time.Minute() && TDate(built) == date;
      }
      if (!ok) {
        ADD_FAILURE() << time.AsIso() << " local " << local.tm_hour << ':' << local.tm_min
                      << " dst " << local.tm_isdst << " built " << built.AsIso();
        ++failures;
      }
    }
  }
}

TEST(ZoneDatabase, SkippedAndRepeatedHoursAndTheZonesTheBuiltInRuleGetsWrong) {
  ZoneDatabaseScope database;
  {
    ZoneScope scope("Europe/Berlin");
    EXPECT_FALSE(TTime(TDate(28, 3, 2021), 2, 30, 0).IsValid());  // skipped
    EXPECT_EQ(TTime(TDate(28, 3, 2021), 3, 30, 0), Gmt("2021-03-28T01:30:00Z"));
    EXPECT_EQ(TTime(TDate(31, 10, 2021), 2, 30, 0), Gmt("2021-10-31T01:30:00Z"));  // standard
    EXPECT_EQ(Gmt("2021-10-31T00:30:00Z").Hour(), 2);                              // daylight
    EXPECT_EQ(Gmt("2021-03-30T12:00:00Z").Hour(), 14);  // summer time from the last Sunday
  }
  {
    ZoneScope scope("America/Phoenix");
    EXPECT_EQ(TTime(TDate(1, 7, 2000), 12, 0, 0), Gmt("2000-07-01T19:00:00Z"));
    EXPECT_EQ(Gmt("2000-07-01T19:00:00Z").IsDST(), 0);
  }
  {
    ZoneScope scope("Asia/Kolkata");
    EXPECT_EQ(Gmt("2000-01-01T00:00:00Z").Minute(), 30);
  }
  // Off again, the built-in rule is back: it reads Phoenix's summer as daylight time.
  TTime::UseZoneDatabase(false);
  ZoneScope scope("America/Phoenix");
  EXPECT_EQ(TTime(TDate(1, 7, 2000), 12, 0, 0), Gmt("2000-07-01T18:00:00Z"));
}

TEST(ZoneDatabase, NowIsTheClocksInstant) {
  ZoneDatabaseScope database;
  ZoneScope scope("Europe/Berlin");
  const std::uint32_t before = std::uint32_t(std::time(nullptr) + kUnixEpochSeconds);
  const TTime now;
  const std::uint32_t after = std::uint32_t(std::time(nullptr) + kUnixEpochSeconds);
  EXPECT_LE(before, now.GetSeconds());
  EXPECT_LE(now.GetSeconds(), after);
}

}  // namespace
}  // namespace torva
