// SPDX-License-Identifier: MIT
// Points in time with the built-in daylight rule: TTime.
//
// A TTime is one 32-bit count of seconds since 00:00:00 GMT on 1 January 1901 (`RefDate`); the
// last day whose every second fits is 5 February 2037 (`MaxDate`). Seconds 0 is the invalid time.
// Times are built from and shown in local time, which is GMT less the C library's zone offset
// plus one hour inside the library's own daylight-saving period. The zone offset and daylight
// flag are `timezone` and `daylight` as tzset sets them for TZ: read at first use (not when the
// library loads) and again whenever TZ changes, and not changed by any local-time conversion in
// between (the C library rewrites its own copies at each one).
//
//   torva::TTime meeting(torva::TDate(2, 4, 1995), 14, 30, 0);   // local date and time
//   assert(meeting.Hour() == 14 && meeting.Minute() == 30);
//   assert(torva::TDate(meeting) == torva::TDate(2, 4, 1995));
//   std::cout << meeting;                                        // "April 2, 1995 2:30:00 pm"
//   torva::TTime::PrintDate(0);                                  // now "2:30:00 pm"
//
// The daylight rule is built in and the same for every zone; the C library's daylight flag only
// switches it on or off. From 1987 on, daylight time runs from 2:00 local standard time on the
// first Sunday in April to 1:00 local standard time on the last Sunday in October; up to 1986 it
// begins on the last Sunday in April, except 6 January 1974 and 23 February 1975.
//
// warning: the zone's own transition dates are not used. The C library sets its daylight flag for
// any zone that has ever had daylight saving, so with TZ=Europe/Berlin a summer time here runs
// from the first Sunday in April (not the last in March), and with TZ=America/Phoenix, which has
// kept standard time all year since 1968, 1 July 2000 at 12:00 is read as daylight time and taken
// to be 18:00 GMT rather than 19:00. Only a zone whose daylight flag is 0 (UTC, "EST5") has no
// daylight saving here. TTime::UseZoneDatabase(true) makes local times follow the zone's own
// transitions instead.
//
// warning: nothing checks that a date lies between RefDate and MaxDate (AssertDate tells);
// seconds outside that range wrap modulo 2^32.
#ifndef TORVA_TIME_H
#define TORVA_TIME_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/date.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace torva {

class TORVA_API TTime {
 public:
  // Now, read from the system clock as local time.
  TTime();
  // That local time of day today.
  TTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second);
  // That local date and time. The invalid time for the invalid date and for a local time in the
  // hour skipped when daylight saving begins; in the hour that occurs twice when it ends, the
  // standard-time reading.
  TTime(const TDate& date, std::uint16_t hour, std::uint16_t minute, std::uint16_t second);

  // A time holding `seconds` since RefDate as they stand (0 is the invalid time).
  static constexpr TTime FromSeconds(std::uint32_t seconds) { return TTime(seconds, Raw{}); }
  // Seconds since 00:00:00 GMT on RefDate.
  constexpr std::uint32_t GetSeconds() const { return Seconds; }
  // True unless this is the invalid time.
  constexpr bool IsValid() const { return Seconds != 0; }

  // 1 when RefDate <= date <= MaxDate, else 0.
  static int AssertDate(const TDate& date);
  // The GMT instant of `hour`:00 local standard time on `date` (no daylight saving applied).
  static TTime BuildLocal(const TDate& date, std::uint16_t hour);
  // When daylight saving begins and ends in `year` (two-digit years mean 1900 to 1999 in the
  // dates built, but choose the rule by the year as given).
  static TTime BeginDST(std::uint16_t year);
  static TTime EndDST(std::uint16_t year);

  // The time in local seconds, daylight saving included, on the scale of GetSeconds().
  std::uint32_t LocalSecs() const;
  // 1 when the daylight flag is set and this time lies in the daylight period of its GMT year.
  int IsDST() const;
  // Local hour 0 to 23 and minute 0 to 59.
  std::uint16_t Hour() const;
  std::uint16_t Minute() const;
  // The same in GMT.
  std::uint16_t HourGMT() const;
  std::uint16_t MinuteGMT() const;
  // 0 to 59 (the same in every zone).
  std::uint16_t Second() const;

  // -1, 0 or 1 as this time is earlier than, equal to or later than other.
  int CompareTo(const TTime& other) const;
  TTime Max(const TTime& other) const;
  TTime Min(const TTime& other) const;
  // The low 16 bits of the seconds count.
  std::uint16_t Hash() const;

  // Sets whether printed times begin with their date (not 0: yes) and returns the old setting.
  static std::int16_t PrintDate(std::int16_t flag);
  // "[date ]h:mm:ss am|pm": the local date in the current TDate print format when PrintDateFlag
  // is set, then the local time on a twelve-hour clock whose first hour prints as 0 ("0:15:00 am",
  // "12:00:00 pm", "11:59:59 pm").
  string AsString() const;

  // 1 January 1901 and 5 February 2037, set when the library is loaded.
  static TDate RefDate;
  static TDate MaxDate;
  // Whether printed times begin with their date; 1 at load.
  // warning: one setting for the whole library, neither atomic nor locked.
  static std::int16_t PrintDateFlag;

  // ---- Standard-library views: std::chrono, ISO 8601 text, the zone database ----

  // Seconds from RefDate to 1 January 1970, both at 00:00:00 GMT (25,202 days).
  static constexpr std::uint32_t UnixEpochSeconds = 2177452800u;

  // The instant on the system clock. Like GetSeconds(), it does not treat the invalid time
  // specially: seconds 0 is 00:00:00 GMT on RefDate; check IsValid() first.
  constexpr std::chrono::system_clock::time_point ToTimePoint() const {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(std::int64_t{Seconds} - std::int64_t{UnixEpochSeconds})));
  }
  // The time of an instant, rounded down to its second. The invalid time for an instant that
  // the count cannot hold: before 00:00:01 GMT on 1 January 1901 or after 06:28:15 GMT on
  // 6 February 2037 (seconds 0 is taken by the invalid time itself).
  static constexpr TTime FromTimePoint(std::chrono::system_clock::time_point instant) {
    const std::int64_t unixSeconds =
        std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
    if (unixSeconds < 1 - std::int64_t{UnixEpochSeconds} ||
        unixSeconds > std::int64_t{0xFFFFFFFF} - UnixEpochSeconds) {
      return FromSeconds(0);
    }
    return FromSeconds(std::uint32_t(unixSeconds + UnixEpochSeconds));
  }

  // The ISO 8601 date and time in GMT, "YYYY-MM-DDThh:mm:ssZ" ("1995-12-25T18:00:09Z"); the
  // empty text for the invalid time.
  string AsIso() const;
  // Reads exactly one ISO 8601 date and time of day with its offset from GMT, in the extended
  // form, nothing before or after it:
  //
  //   iso    := date "T" hour ":" minute ":" second zone     date as for TDate::ParseIso
  //   hour   := 2 ASCII digits, 00 to 23
  //   minute := 2 ASCII digits, 00 to 59
  //   second := 2 ASCII digits, 00 to 59
  //   zone   := "Z" | sign hour ":" minute                   the local time's offset from GMT
  //   sign   := "+" (east of Greenwich) | "-" (west)
  //
  // For example "1995-12-25T19:00:09+01:00" is the date 1995-12-25, "T", the local time
  // 19:00:09 and the zone "+01:00", one hour east of Greenwich: the instant 18:00:09 GMT, the
  // same time as "1995-12-25T18:00:09Z". The time, or std::nullopt for any other text: a
  // lower-case "t" or "z", a blank for the "T", a fraction of a second, a leap second (:60),
  // 24:00:00, an offset without its colon or minutes, no zone at all, and any instant the count
  // cannot hold (see FromTimePoint).
  static std::optional<TTime> ParseIso(std::string_view text);

  // Local time from the C library's zone database. By default local times follow the built-in
  // daylight rule above with the zone's standard offset; with this setting on they follow
  // localtime_r, the transitions and offsets of the zone TZ names (Europe/Berlin's last Sundays
  // of March and October, America/Phoenix's year-round standard time, a zone's past offsets),
  // in LocalSecs, IsDST, Hour, Minute, the local date of a time and the constructors from local
  // dates and times (a local time in a skipped hour is still the invalid time, and in a repeated
  // hour the standard-time reading is still taken); TTime() is then the clock's instant itself.
  // BuildLocal, BeginDST and EndDST stay those of the built-in rule. One setting for the whole
  // library, off at load; it is atomic, so any thread may set it, but a time computed before a
  // change is not recomputed. Returns the setting it replaced.
  static bool UseZoneDatabase(bool on);
  // Whether local times follow the zone database.
  static bool UsesZoneDatabase();

 private:
  struct Raw {};
  constexpr TTime(std::uint32_t seconds, Raw) : Seconds(seconds) {}

  std::uint32_t Seconds;
};

static_assert(sizeof(TTime) == 4, "a time is one 32-bit seconds count");
static_assert(std::is_trivially_copyable<TTime>::value, "times are copied as plain values");

inline bool operator==(const TTime& a, const TTime& b) { return a.GetSeconds() == b.GetSeconds(); }
inline bool operator!=(const TTime& a, const TTime& b) { return !(a == b); }
inline bool operator<(const TTime& a, const TTime& b) { return a.GetSeconds() < b.GetSeconds(); }
inline bool operator>(const TTime& a, const TTime& b) { return b < a; }
inline bool operator<=(const TTime& a, const TTime& b) { return !(b < a); }
inline bool operator>=(const TTime& a, const TTime& b) { return !(a < b); }

// Writes AsString()'s text as one insertion, so a field width set on `os` pads the whole text.
TORVA_API std::ostream& operator<<(std::ostream& os, const TTime& time);

// The persistent form (<torva/pstream.h>): the four bytes of the seconds count, least significant
// first, and nothing else. A read that fails (the stream already failed, or fewer than four bytes
// left) sets the stream's state and leaves the time as it was.
TORVA_API opstream& operator<<(opstream& os, const TTime& time);
TORVA_API ipstream& operator>>(ipstream& is, TTime& time);

}  // namespace torva

// Times as keys of the unordered containers: a time hashes as its seconds count.
template <>
struct std::hash<torva::TTime> {
  std::size_t operator()(const torva::TTime& time) const noexcept {
    return std::hash<std::uint32_t>{}(time.GetSeconds());
  }
};

#endif  // C++17
#endif  // TORVA_TIME_H
