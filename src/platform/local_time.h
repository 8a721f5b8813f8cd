// SPDX-License-Identifier: MIT
// Local time for the whole library: the C library's time zone, read through the POSIX seam
// (posix.h), and the one view of local time that packed file times are made and read with.
//
//   const detail::LocalZone zone = detail::CurrentZone();  // as tzset sets it for TZ
//   std::tm parts{};
//   if (detail::ToLocal(unixSeconds, parts)) ...          // localtime_r
//   detail::LocalReading r;
//   if (detail::FileTimeView().toLocal(unixSeconds, r)) ... // what the file words hold
//
// The zone is read at first use, never when the library loads (a TZ that names a FIFO would
// block the program before main), and again whenever TZ has changed since.
//
// Internal: not installed; the families under src/ include it.
//
// warning: the C library keeps its zone state in globals that any conversion may rewrite. The
// library's own conversions are ordered against its reads of that state; a conversion the
// program makes on another thread while the library reads a new TZ for the first time is not.
#ifndef TORVA_PLATFORM_LOCAL_TIME_H
#define TORVA_PLATFORM_LOCAL_TIME_H

#include <cstdint>
#include <ctime>

namespace torva::platform::detail {

// The zone inputs as tzset sets them for the TZ in force.
struct LocalZone {
  // Seconds that, added to local standard time, give GMT (positive west of Greenwich).
  std::int32_t offset;
  // False when the zone has no daylight saving at all.
  bool daylight;
};

// The current instant, in seconds since 1970 UTC (time()).
std::int64_t Now();

// The zone inputs of the current TZ: taken once for each TZ value, right after tzset, so that
// no conversion in between (glibc rewrites `daylight` to the rule in force at the instant it
// converts) changes them.
LocalZone CurrentZone();

// The C library's local time of `unixSeconds` (localtime_r), after bringing the zone up to date
// with TZ. False when it cannot be converted.
bool ToLocal(std::int64_t unixSeconds, std::tm& local);

// A local date and time of day, as the packed file date and time words hold them.
struct LocalReading {
  int year;    // the full year
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 59
};

// How instants become local readings and back for the file services.
struct LocalTimeView {
  // The local reading of an instant; false when it has none.
  bool (*toLocal)(std::int64_t unixSeconds, LocalReading& reading);
  // The instant of a local reading; false when no instant has it (an hour that daylight saving
  // skips, a day that does not exist).
  bool (*fromLocal)(const LocalReading& reading, std::int64_t& unixSeconds);
};

// The C library's view (localtime_r and mktime; in a repeated hour, the standard-time reading).
LocalTimeView LibraryView();

// The view the file services use: LibraryView() until the date and time family installs the
// one its TTime reads local time with, which it does when the library loads.
const LocalTimeView& FileTimeView();
// Installs `view`. Called once, at load, before any client code runs.
void SetFileTimeView(const LocalTimeView& view);

}  // namespace torva::platform::detail

#endif  // TORVA_PLATFORM_LOCAL_TIME_H
