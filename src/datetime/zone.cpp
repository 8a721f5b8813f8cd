// SPDX-License-Identifier: MIT
// Local time through the C library's zone database (localtime_r), the opt-in alternative to the
// built-in daylight rule.
//
// Only localtime_r is used, never mktime, through the platform layer, which brings the zone up to
// date with TZ first; localtime_r may run on any thread.
#include <torva/time.h>

#include <atomic>
#include <ctime>

#include "datetime/ref_day.h"
#include "datetime/zone.h"
#include "platform/local_time.h"

namespace torva {

namespace {

// Off at load. The setting orders nothing else, so relaxed access is enough.
std::atomic<bool> gUseZoneDatabase{false};

// The broken-down local time of TTime seconds, or false when the C library cannot give it.
bool Local(std::int64_t seconds, std::tm& local) {
  return platform::detail::ToLocal(seconds - std::int64_t{TTime::UnixEpochSeconds}, local);
}

// Seconds east of Greenwich at the instant `seconds`; 0 when the C library cannot tell.
std::int64_t OffsetAt(std::int64_t seconds) {
  std::tm local{};
  return Local(seconds, local) ? std::int64_t{local.tm_gmtoff} : 0;
}

}  // namespace

bool TTime::UseZoneDatabase(bool on) {
  return gUseZoneDatabase.exchange(on, std::memory_order_relaxed);
}

bool TTime::UsesZoneDatabase() { return gUseZoneDatabase.load(std::memory_order_relaxed); }

namespace detail {

bool ZoneDatabaseEnabled() { return gUseZoneDatabase.load(std::memory_order_relaxed); }

std::uint32_t ZoneLocalSecs(std::uint32_t seconds) {
  // Wraps modulo 2^32 as the built-in rule's local seconds do.
  return std::uint32_t(std::int64_t{seconds} + OffsetAt(seconds));
}

bool ZoneIsDaylight(std::uint32_t seconds) {
  std::tm local{};
  return Local(seconds, local) && local.tm_isdst > 0;
}

std::uint32_t ZoneFromLocal(std::int64_t local) {
  // Every offset in force within a day of the reading is a candidate; a reading is real when
  // the offset at the instant it gives is the offset it was made with. Zone offsets stay far
  // below a day, and transitions lie more than a day apart.
  const std::int64_t candidates[3] = {OffsetAt(local - kSecondsPerDay), OffsetAt(local),
                                      OffsetAt(local + kSecondsPerDay)};
  std::int64_t best = 0;
  bool bestIsStandard = false;
  for (std::int64_t offset : candidates) {
    const std::int64_t instant = local - offset;
    std::tm at{};
    if (instant < 1 || instant > std::int64_t{0xFFFFFFFF} || !Local(instant, at) ||
        at.tm_gmtoff != offset) {
      continue;
    }
    const bool standard = at.tm_isdst <= 0;
    // The standard-time reading first; between two of the same kind, the later instant.
    if (best == 0 || (standard && !bestIsStandard) ||
        (standard == bestIsStandard && instant > best)) {
      best = instant;
      bestIsStandard = standard;
    }
  }
  return std::uint32_t(best);
}

}  // namespace detail

}  // namespace torva
