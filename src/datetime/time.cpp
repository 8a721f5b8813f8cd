// SPDX-License-Identifier: MIT
// TTime: seconds since RefDate in GMT, local time through the C library's zone offset and the
// built-in daylight-saving rule.
//
// All arithmetic on seconds is unsigned 32-bit and wraps modulo 2^32, as the stored count does;
// day differences are day numbers subtracted in 32 bits.
#include <torva/time.h>

#include <ctime>

#include "datetime/ref_day.h"
#include "datetime/zone.h"
#include "platform/local_time.h"

namespace torva {

namespace {

constexpr std::uint32_t kSecondsPerHour = 3600;
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kDaylightShift = 3600;
using detail::kRefDayNumber;
using detail::kSecondsPerDay;

static_assert(0xFFFFFFFFu / kSecondsPerDay <= 0xFFFFu, "a day count of the seconds fits 16 bits");

// Seconds that, added to local standard time, give GMT (positive west of Greenwich), and whether
// the zone has daylight saving, as tzset sets them for the TZ in force. Asked at every use: a
// caller may change TZ.
std::uint32_t ZoneOffset() { return std::uint32_t(platform::detail::CurrentZone().offset); }
bool DaylightFlag() { return platform::detail::CurrentZone().daylight; }

// The date `days` after `date`.
TDate DaysLater(const TDate& date, std::uint32_t days) {
  return TDate::FromDayNumber(date.GetDayNumber() + days);
}

}  // namespace

std::int16_t TTime::PrintDateFlag = 1;

TTime::TTime() : Seconds(0) {
  const auto now = static_cast<std::time_t>(platform::detail::Now());
  if (detail::ZoneDatabaseEnabled()) {
    // The instant itself: a local reading in the repeated hour would name the wrong one.
    *this = FromTimePoint(std::chrono::system_clock::from_time_t(now));
    return;
  }
  std::tm local{};
  if (platform::detail::ToLocal(now, local)) {
    const TDate today(std::uint16_t(local.tm_mday), std::uint16_t(local.tm_mon + 1),
                      std::uint16_t(local.tm_year + 1900));
    *this = TTime(today, std::uint16_t(local.tm_hour), std::uint16_t(local.tm_min),
                  std::uint16_t(local.tm_sec));
  }
}

TTime::TTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second)
    : TTime(TDate(), hour, minute, second) {}

TTime::TTime(const TDate& date, std::uint16_t hour, std::uint16_t minute, std::uint16_t second)
    : Seconds(0) {
  if (!date.IsValid()) return;
  if (detail::ZoneDatabaseEnabled()) {
    Seconds = detail::ZoneFromLocal(
        (std::int64_t{date.GetDayNumber()} - RefDate.GetDayNumber()) * kSecondsPerDay +
        std::int64_t{hour} * kSecondsPerHour + std::int64_t{minute} * kSecondsPerMinute + second);
    return;
  }
  // The local time read as daylight time: one hour back on standard time. hour - 1 is a signed
  // 16-bit value widened to 32 bits, so hour 0 contributes -3600.
  const std::int32_t hourBack = std::int16_t(std::uint16_t(hour - 1));
  std::uint32_t s = (date.GetDayNumber() - RefDate.GetDayNumber()) * kSecondsPerDay +
                    std::uint32_t(hourBack) * kSecondsPerHour +
                    std::uint32_t(minute) * kSecondsPerMinute + second;
  // Local standard time to GMT. The offset is added whatever the sum came to: a sum of exactly 0
  // (01:00:00 on RefDate) is an instant like any other.
  s += ZoneOffset();
  const std::uint32_t standard = s + kDaylightShift;
  if (FromSeconds(s).IsDST()) {
    // Inside daylight saving the daylight reading stands; in the hour that occurs twice at its
    // end the standard reading is taken.
    Seconds = FromSeconds(standard).IsDST() ? s : standard;
  } else {
    // Read as standard time, unless that lands in daylight saving: then the local time falls in
    // the hour skipped when daylight saving begins and names no instant.
    Seconds = FromSeconds(standard).IsDST() ? 0 : standard;
  }
}

int TTime::AssertDate(const TDate& date) {
  return (RefDate.GetDayNumber() <= date.GetDayNumber() &&
          date.GetDayNumber() <= MaxDate.GetDayNumber())
             ? 1
             : 0;
}

TTime TTime::BuildLocal(const TDate& date, std::uint16_t hour) {
  return FromSeconds((date.GetDayNumber() - RefDate.GetDayNumber()) * kSecondsPerDay +
                     std::uint32_t(hour) * kSecondsPerHour + ZoneOffset());
}

TTime TTime::BeginDST(std::uint16_t year) {
  TDate begin = TDate::FromDayNumber(0);
  if (year > 1986) {
    begin = DaysLater(TDate(31, 3, year).Previous(7), 7);  // first Sunday in April
  } else if (year == 1974) {
    begin = TDate(6, 1, year);
  } else if (year == 1975) {
    begin = TDate(23, 2, year);
  } else {
    begin = TDate(30, 4, year).Previous(7);  // last Sunday in April
  }
  return BuildLocal(begin, 2);
}

TTime TTime::EndDST(std::uint16_t year) {
  return BuildLocal(TDate(31, 10, year).Previous(7), 1);  // last Sunday in October
}

int TTime::IsDST() const {
  if (detail::ZoneDatabaseEnabled()) return detail::ZoneIsDaylight(Seconds) ? 1 : 0;
  if (!DaylightFlag()) return 0;
  const std::uint16_t days = std::uint16_t(Seconds / kSecondsPerDay);
  const std::uint16_t year = TDate(days, 0).Year();  // the year of the GMT date
  return (BeginDST(year).Seconds <= Seconds && Seconds < EndDST(year).Seconds) ? 1 : 0;
}

std::uint32_t TTime::LocalSecs() const {
  if (detail::ZoneDatabaseEnabled()) return detail::ZoneLocalSecs(Seconds);
  std::uint32_t local = Seconds - ZoneOffset();
  if (IsDST()) local += kDaylightShift;
  return local;
}

std::uint16_t TTime::Hour() const {
  return std::uint16_t((LocalSecs() % kSecondsPerDay) / kSecondsPerHour);
}

std::uint16_t TTime::Minute() const {
  return std::uint16_t(((LocalSecs() % kSecondsPerDay) % kSecondsPerHour) / kSecondsPerMinute);
}

std::uint16_t TTime::HourGMT() const {
  return std::uint16_t((Seconds % kSecondsPerDay) / kSecondsPerHour);
}

std::uint16_t TTime::MinuteGMT() const {
  return std::uint16_t(((Seconds % kSecondsPerDay) % kSecondsPerHour) / kSecondsPerMinute);
}

std::uint16_t TTime::Second() const {
  return std::uint16_t(((Seconds % kSecondsPerDay) % kSecondsPerHour) % kSecondsPerMinute);
}

int TTime::CompareTo(const TTime& other) const {
  if (Seconds < other.Seconds) return -1;
  return Seconds > other.Seconds ? 1 : 0;
}

TTime TTime::Max(const TTime& other) const { return Seconds > other.Seconds ? *this : other; }

TTime TTime::Min(const TTime& other) const { return Seconds < other.Seconds ? *this : other; }

std::uint16_t TTime::Hash() const { return std::uint16_t(Seconds); }

TDate::TDate(const TTime& time)
    : DayNumber(time.IsValid() ? time.LocalSecs() / kSecondsPerDay + kRefDayNumber : 0) {}

}  // namespace torva
