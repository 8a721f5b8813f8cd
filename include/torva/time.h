// Points in time with the built-in daylight rule: TTime.
//
// A TTime is one 32-bit count of seconds since 00:00:00 GMT on 1 January 1901 (`RefDate`); the
// last day whose every second fits is 5 February 2037 (`MaxDate`). Seconds 0 is the invalid time.
// Times are built from and shown in local time, which is GMT less the C library's zone offset
// (`timezone` after tzset) plus one hour inside the library's own daylight-saving period.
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
// daylight saving here.
//
// warning: nothing checks that a date lies between RefDate and MaxDate (AssertDate tells);
// seconds outside that range wrap modulo 2^32.
#ifndef TORVA_TIME_H
#define TORVA_TIME_H

#include <torva/date.h>
#include <torva/export.h>

#include <cstdint>
#include <iosfwd>
#include <string>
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

#endif  // TORVA_TIME_H
