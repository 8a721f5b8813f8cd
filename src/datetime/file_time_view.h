// SPDX-License-Identifier: MIT
// The local-time view of TTime, for the platform layer's packed file times. Private to the date
// and time family.
#ifndef TORVA_SRC_DATETIME_FILE_TIME_VIEW_H
#define TORVA_SRC_DATETIME_FILE_TIME_VIEW_H

namespace torva::detail {

// Makes the platform layer pack and unpack file times as TTime reads local time (the built-in
// daylight rule, or the zone database when TTime::UseZoneDatabase is on), so that the packed
// words of a file and UnpackFileTime give back the file's instant. Called at load.
void InstallFileTimeView();

}  // namespace torva::detail

#endif  // TORVA_SRC_DATETIME_FILE_TIME_VIEW_H
