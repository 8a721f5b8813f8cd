// Sets TZ for the life of a scope and restores the caller's zone afterwards.
#ifndef TORVA_TESTS_DATETIME_ZONE_SCOPE_H
#define TORVA_TESTS_DATETIME_ZONE_SCOPE_H

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace torva::testing_zone {

class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Seconds from 00:00:00 GMT on 1 January 1901 to the Unix epoch (25,202 days).
constexpr std::uint32_t kUnixEpochSeconds = 25202u * 86400u;

}  // namespace torva::testing_zone

#endif  // TORVA_TESTS_DATETIME_ZONE_SCOPE_H
