// SPDX-License-Identifier: MIT
// Local time through the C library's zone database, for TTime when TTime::UseZoneDatabase is on.
// Private to the date and time family.
#ifndef TORVA_SRC_DATETIME_ZONE_H
#define TORVA_SRC_DATETIME_ZONE_H

#include <cstdint>

namespace torva::detail {

// Whether TTime's local times follow the zone database.
bool ZoneDatabaseEnabled();

// The local seconds of `seconds` (on TTime's scale, GMT), and whether daylight saving is in
// force then, as localtime_r has them.
std::uint32_t ZoneLocalSecs(std::uint32_t seconds);
bool ZoneIsDaylight(std::uint32_t seconds);

// The GMT seconds whose local reading is `local` (on the same scale; the count may run outside
// 32 bits for out-of-range fields), or 0 when no instant has that reading (a skipped hour, or
// a result outside the count). Where two instants share it, the standard-time one.
std::uint32_t ZoneFromLocal(std::int64_t local);

}  // namespace torva::detail

#endif  // TORVA_SRC_DATETIME_ZONE_H
