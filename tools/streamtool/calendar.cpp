/*
 * Converts between calendar text and the two stored forms, day numbers and second counts. Both
 * directions pass through the day number: DayNumber and Civil are integer inverses of each other,
 * and the time functions add the seconds within the day to the distance from kRefDay. The parsers
 * check the shape first, then ValidCivil, and write their output only on success.
 */
#include "calendar.h"

#include <cstdio>

namespace torva::inspect {
namespace {

constexpr std::int64_t kRefDay = 2415386;    // 1 January 1901
constexpr std::int64_t kFirstDay = 1721426;  // 1 January of year 1
constexpr std::int64_t kLastDay = 5373484;   // 31 December 9999

// Gregorian date to Julian Day Number; every intermediate fits 64 bits easily.
std::int64_t DayNumber(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, so the leap day comes last and (153 * mm + 2) / 5 gives the days
  // before a month: 31 for April (mm 1), 61 for May (mm 2).
  const std::int64_t a = (14 - m) / 12;
  const std::int64_t yy = y + 4800 - a;
  const std::int64_t mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void Civil(std::int64_t jdn, int& y, int& m, int& d) {
  const std::int64_t f = jdn + 1401 + (((4 * jdn + 274277) / 146097) * 3) / 4 - 38;
  const std::int64_t e = 4 * f + 3;
  const std::int64_t g = (e % 1461) / 4;
  const std::int64_t h = 5 * g + 2;
  d = static_cast<int>((h % 153) / 5 + 1);
  m = static_cast<int>((h / 153 + 2) % 12 + 1);
  y = static_cast<int>(e / 1461 - 4716 + (12 + 2 - m) / 12);
}

bool ValidCivil(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

std::string DateText(std::uint32_t day_number) {
  if (day_number < kFirstDay || day_number > kLastDay) return std::string();
  int y, m, d;
  Civil(day_number, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

bool ParseDateText(const std::string& text, std::uint32_t& day_number) {
  int y, m, d;
  char rest;
  // The widths are maxima and scanning skips blanks, so the length and the hyphens are checked
  // too: " 2001-1-01" scans as a date but fails at text[4].
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 ||
      text[4] != '-' || text[7] != '-' || !ValidCivil(y, m, d)) {
    return false;
  }
  day_number = static_cast<std::uint32_t>(DayNumber(y, m, d));
  return true;
}

std::string TimeText(std::uint32_t seconds) {
  if (seconds == 0) return std::string();
  int y, m, d;
  Civil(kRefDay + seconds / 86400, y, m, d);
  const std::uint32_t in_day = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02uZ", y, m, d, in_day / 3600,
                in_day % 3600 / 60, in_day % 60);
  return text;
}

bool ParseTimeText(const std::string& text, std::uint32_t& seconds) {
  int y, m, d;
  unsigned hh, mm, ss;
  char rest;
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z' ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2u:%2u:%2uZ%c", &y, &m, &d, &hh, &mm, &ss, &rest) !=
          6 ||
      !ValidCivil(y, m, d) || hh > 23 || mm > 59 || ss > 59) {
    return false;
  }
  // Signed, so that dates before 1901 come out negative and are refused, as is 0, which has no
  // text. The last second that fits is 2037-02-06T06:28:15Z.
  const std::int64_t total = (DayNumber(y, m, d) - kRefDay) * 86400 + hh * 3600 + mm * 60 + ss;
  if (total <= 0 || total > 0xFFFFFFFFll) return false;
  seconds = static_cast<std::uint32_t>(total);
  return true;
}

}  // namespace torva::inspect
