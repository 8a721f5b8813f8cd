// SPDX-License-Identifier: MIT
// TTime's local time as the platform layer's view of file times.
//
// The file services fill packed local date and time words, which UnpackFileTime reads with
// TTime(date, hour, minute, second); PackFileTime takes them from a TTime's local parts. When
// the words were made by another reading of local time (the zone's real transitions against
// the built-in rule), a file's time came back an hour off for weeks of each year. Both ways go
// through TTime here. Instants that the seconds count cannot hold (before 1901, after
// 6 February 2037) keep the C library's reading: no TTime names them anyway.
#include "datetime/file_time_view.h"

#include <torva/time.h>

#include <cstdint>

#include "platform/local_time.h"

namespace torva::detail {

namespace {

bool ToLocal(std::int64_t unixSeconds, platform::detail::LocalReading& reading) {
  const std::int64_t seconds = unixSeconds + std::int64_t{TTime::UnixEpochSeconds};
  if (seconds < 1 || seconds > std::int64_t{0xFFFFFFFF}) {
    return platform::detail::LibraryView().toLocal(unixSeconds, reading);
  }
  const TTime time = TTime::FromSeconds(std::uint32_t(seconds));
  std::uint16_t month = 0, day = 0, year = 0;
  TDate(time).Mdy(month, day, year);
  reading =
      platform::detail::LocalReading{year, month, day, time.Hour(), time.Minute(), time.Second()};
  return true;
}

bool FromLocal(const platform::detail::LocalReading& reading, std::int64_t& unixSeconds) {
  const TDate date(std::uint16_t(reading.day), std::uint16_t(reading.month),
                   std::uint16_t(reading.year));
  if (!date.IsValid() || reading.hour > 23 || reading.minute > 59 || reading.second > 59) {
    return false;
  }
  if (TTime::AssertDate(date) == 0)
    return platform::detail::LibraryView().fromLocal(reading, unixSeconds);
  const TTime time(date, std::uint16_t(reading.hour), std::uint16_t(reading.minute),
                   std::uint16_t(reading.second));
  if (!time.IsValid()) return false;  // the hour skipped when daylight saving begins
  std::uint16_t month = 0, day = 0, year = 0;
  TDate(time).Mdy(month, day, year);
  if (day != reading.day || time.Hour() != reading.hour) {
    // Late on MaxDate west of Greenwich the instant lies past the end of the count and wrapped.
    return platform::detail::LibraryView().fromLocal(reading, unixSeconds);
  }
  unixSeconds = std::int64_t{time.GetSeconds()} - std::int64_t{TTime::UnixEpochSeconds};
  return true;
}

}  // namespace

void InstallFileTimeView() {
  platform::detail::SetFileTimeView(platform::detail::LocalTimeView{&ToLocal, &FromLocal});
}

}  // namespace torva::detail
