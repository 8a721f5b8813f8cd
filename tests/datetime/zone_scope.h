// SPDX-License-Identifier: MIT
// Sets TZ for the life of a scope and restores the caller's zone afterwards.
#ifndef TORVA_TESTS_DATETIME_ZONE_SCOPE_H
#define TORVA_TESTS_DATETIME_ZONE_SCOPE_H

#include <cstdint>
#include <ctime>
#include <optional>

#include "support/temp_dir.h"  // EnvGuard

namespace torva::testing_zone {

class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    env_.emplace();
    env_->Set("TZ", tz);
    tzset();
  }
  ~ZoneScope() {
    env_.reset();  // the caller's TZ, or none, back before the C library reads it again
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<torva_test::EnvGuard> env_;
};

// Seconds from 00:00:00 GMT on 1 January 1901 to the Unix epoch (25,202 days).
constexpr std::uint32_t kUnixEpochSeconds = 25202u * 86400u;

}  // namespace torva::testing_zone

#endif  // TORVA_TESTS_DATETIME_ZONE_SCOPE_H
