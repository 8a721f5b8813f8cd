// SPDX-License-Identifier: MIT
// The reference day and the length of a day on TTime's scale. Private to src/datetime/.
#ifndef TORVA_SRC_DATETIME_REF_DAY_H
#define TORVA_SRC_DATETIME_REF_DAY_H

#include <cstdint>

namespace torva::detail {

// Day number of 1 January 1901: the origin of TDate(day, 0), and the day whose midnight GMT is
// second 0 of TTime (TTime::RefDate holds it after load).
inline constexpr std::uint32_t kRefDayNumber = 2415386;

// Seconds in a day on TTime's scale, which has no leap seconds. Unsigned 32-bit like TTime's
// seconds; an expression of signed 64-bit seconds converts it, so it never narrows one.
inline constexpr std::uint32_t kSecondsPerDay = 86400;

}  // namespace torva::detail

#endif  // TORVA_SRC_DATETIME_REF_DAY_H
