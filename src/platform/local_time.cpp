// SPDX-License-Identifier: MIT
// The library's reads of the C library's time zone, and the view of local time of file times.
#include "platform/local_time.h"

#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/posix.h"

namespace torva::platform::detail {

namespace {

namespace posix = platform::posix;

// The zone inputs taken for one value of TZ.
struct ZoneCache {
  bool filled = false;
  bool tzSet = false;  // whether TZ was set at all (unset and empty differ to the C library)
  std::string tz;
  LocalZone zone{0, false};
};

// Exclusive while the zone is read for a new TZ; shared around every conversion of the library,
// so that none of them runs between tzset and the read of what it set.
std::shared_mutex gZoneLock;
ZoneCache gZone;

bool Matches(const ZoneCache& cache, const char* tz) {
  return cache.filled && cache.tzSet == (tz != nullptr) && (tz == nullptr || cache.tz == tz);
}

// Reads the zone for `tz`; the caller holds gZoneLock exclusively.
void ReadZone(const char* tz) {
  const posix::SystemCalls& calls = posix::Calls();
  calls.tzset();
  // glibc sets timezone and daylight to the rule in force at the instant of each conversion
  // (daylight 0 for today in a zone that had daylight saving only in the past), and tzset leaves
  // them so while TZ is unchanged. A conversion of an instant before the zone's recorded
  // changes sets them back to what tzset read from the zone.
  const std::time_t early = std::numeric_limits<std::int32_t>::min();
  std::tm ignored{};
  calls.localtime_r(&early, &ignored);
  long offset = 0;
  int daylight = 0;
  calls.read_zone(&offset, &daylight);
  gZone.filled = true;
  gZone.tzSet = tz != nullptr;
  gZone.tz = tz != nullptr ? tz : "";
  gZone.zone = LocalZone{static_cast<std::int32_t>(offset), daylight != 0};
}

// Brings the zone up to date with TZ and returns it.
LocalZone UpToDate() {
  const char* tz = std::getenv("TZ");
  {
    std::shared_lock<std::shared_mutex> reading(gZoneLock);
    if (Matches(gZone, tz)) return gZone.zone;
  }
  std::unique_lock<std::shared_mutex> writing(gZoneLock);
  if (!Matches(gZone, tz)) ReadZone(tz);
  return gZone.zone;
}

std::tm TmOf(const LocalReading& reading, int isDst) {
  std::tm local{};
  local.tm_year = reading.year - 1900;
  local.tm_mon = reading.month - 1;
  local.tm_mday = reading.day;
  local.tm_hour = reading.hour;
  local.tm_min = reading.minute;
  local.tm_sec = reading.second;
  local.tm_isdst = isDst;
  return local;
}

bool SameReading(const std::tm& local, const LocalReading& reading) {
  return local.tm_year == reading.year - 1900 && local.tm_mon == reading.month - 1 &&
         local.tm_mday == reading.day && local.tm_hour == reading.hour &&
         local.tm_min == reading.minute && local.tm_sec == reading.second;
}

bool LibraryToLocal(std::int64_t unixSeconds, LocalReading& reading) {
  std::tm local{};
  if (!ToLocal(unixSeconds, local)) return false;
  reading = LocalReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  return true;
}

bool LibraryFromLocal(const LocalReading& reading, std::int64_t& unixSeconds) {
  UpToDate();
  // Standard time first, so that the hour that occurs twice reads as standard time; a reading
  // that mktime has to move (a skipped hour, a day that does not exist) names no instant.
  for (int isDst = 0; isDst <= 1; ++isDst) {
    std::tm local = TmOf(reading, isDst);
    std::time_t when;
    {
      std::shared_lock<std::shared_mutex> converting(gZoneLock);
      when = posix::Calls().mktime(&local);
    }
    std::tm back{};
    if (ToLocal(when, back) && SameReading(back, reading)) {
      unixSeconds = when;
      return true;
    }
  }
  return false;
}

LocalTimeView gFileTimeView = {&LibraryToLocal, &LibraryFromLocal};

}  // namespace

std::int64_t Now() { return static_cast<std::int64_t>(posix::Calls().time(nullptr)); }

LocalZone CurrentZone() { return UpToDate(); }

bool ToLocal(std::int64_t unixSeconds, std::tm& local) {
  UpToDate();
  const std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::shared_lock<std::shared_mutex> converting(gZoneLock);
  return posix::Calls().localtime_r(&when, &local) != nullptr;
}

LocalTimeView LibraryView() { return LocalTimeView{&LibraryToLocal, &LibraryFromLocal}; }

const LocalTimeView& FileTimeView() { return gFileTimeView; }

void SetFileTimeView(const LocalTimeView& view) { gFileTimeView = view; }

}  // namespace torva::platform::detail
