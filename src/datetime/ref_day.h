// SPDX-License-Identifier: MIT
// The reference day of the date and time family. Private to src/datetime/.
#ifndef TORVA_SRC_DATETIME_REF_DAY_H
#define TORVA_SRC_DATETIME_REF_DAY_H

#include <cstdint>

namespace torva::detail {

// Day number of 1 January 1901: the origin of TDate(day, 0), and the day whose midnight GMT is
// second 0 of TTime (TTime::RefDate holds it after load).
inline constexpr std::uint32_t kRefDayNumber = 2415386;

}  // namespace torva::detail

#endif  // TORVA_SRC_DATETIME_REF_DAY_H
