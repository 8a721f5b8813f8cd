// SPDX-License-Identifier: MIT
// The library takes the C library's time zone through the POSIX layer's table: once for each
// value of TZ, right after tzset, and whatever the C library's own globals say afterwards.
#include <gtest/gtest.h>

#include <torva/date.h>
#include <torva/time.h>

#include <ctime>

#include "platform/posix.h"
#include "support/temp_dir.h"

namespace {

namespace posix = torva::platform::posix;

int gZoneSets = 0;

TEST(ZoneSeam, TheZoneIsReadThroughTheTableOnceForEachTz) {
  posix::SystemCalls table = posix::RealCalls();
  table.tzset = [] {
    ++gZoneSets;
    ::tzset();
  };
  // Five hours west, no daylight saving, whatever TZ says.
  table.read_zone = [](long* offset, int* daylight) {
    *offset = 18000;
    *daylight = 0;
  };
  const posix::SystemCalls before = posix::ReplaceCalls(table);
  {
    torva_test::EnvGuard env;
    env.Set("TZ", "SEAM0");  // a value no other test uses, so the zone is read again
    gZoneSets = 0;
    const torva::TTime noon(torva::TDate(15, 1, 1995), 12, 0, 0);
    EXPECT_EQ(noon.HourGMT(), 17);
    EXPECT_EQ(torva::TTime(torva::TDate(1, 7, 1995), 12, 0, 0).HourGMT(), 17);
    EXPECT_EQ(noon.Hour(), 12);
    EXPECT_EQ(gZoneSets, 1);
  }
  posix::ReplaceCalls(before);
  // The real zone again, read anew now that TZ is back.
  EXPECT_EQ(torva::TTime(torva::TDate(15, 1, 1995), 12, 0, 0).Hour(), 12);
}

// TDate() and TTime() read the clock through the table too.
TEST(ZoneSeam, TheClockIsReadThroughTheTable) {
  posix::SystemCalls table = posix::RealCalls();
  // 2000-06-15 12:00:00 UTC.
  table.time = [](time_t* now) -> time_t {
    const time_t instant = 961070400;
    if (now != nullptr) *now = instant;
    return instant;
  };
  const posix::SystemCalls before = posix::ReplaceCalls(table);
  {
    torva_test::EnvGuard env;
    env.Set("TZ", "UTC0");
    EXPECT_EQ(torva::TDate(), torva::TDate(15, 6, 2000));
    const torva::TTime now;
    EXPECT_EQ(now.HourGMT(), 12);
    EXPECT_EQ(torva::TDate(now), torva::TDate(15, 6, 2000));
  }
  posix::ReplaceCalls(before);
}

}  // namespace
