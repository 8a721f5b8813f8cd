// SPDX-License-Identifier: MIT
// Load-time constants of this family (see src/startup.h): the reference dates of TTime. They are
// defined here, beside the initialiser, so that a static link pulling in the data pulls in the
// start-up routine too.
#include <torva/time.h>

#include "datetime/file_time_view.h"
#include "startup.h"

namespace torva {

// Constant-initialised to the invalid date, so that no dynamic initialiser of this file can run
// after the start-up routine and undo what it set.
TDate TTime::RefDate = TDate::FromDayNumber(0);
TDate TTime::MaxDate = TDate::FromDayNumber(0);

}  // namespace torva

namespace torva::detail {

namespace {
__attribute__((used)) const int* const kStartup = &kStartupAnchor;

// The last day whose every second fits the 32-bit count: 49709 * 86400 + 86399 < 2^32.
constexpr std::uint16_t kMaxDaysAfterRef = 49709;
static_assert(std::uint64_t(kMaxDaysAfterRef) * 86400 + 86399 <= 0xFFFFFFFFull &&
                  std::uint64_t(kMaxDaysAfterRef + 1) * 86400 + 86399 > 0xFFFFFFFFull,
              "MaxDate is the last whole day of the seconds count");
}  // namespace

void InitTimes() {
  // The time zone is not read here: the platform layer reads it at first use, so that a TZ the
  // C library cannot read at once (a FIFO, a slow file system) never holds up loading.
  detail::InstallFileTimeView();
  TTime::RefDate = TDate(0, 0);                 // 1 January 1901
  TTime::MaxDate = TDate(kMaxDaysAfterRef, 0);  // 5 February 2037
}

}  // namespace torva::detail
