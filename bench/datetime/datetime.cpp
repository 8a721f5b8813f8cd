// SPDX-License-Identifier: MIT
// Calendar conversions, date printing and date parsing, each beside the standard library doing
// the same work on the same values:
//   Jday            vs sys_days{year_month_day}   (month, day, year to a day count)
//   TDate(d, m, y)  vs sys_days{year_month_day}   (the constructor over Jday)
//   Mdy             vs year_month_day{sys_days}   (and back)
//   Ymd             vs year_month_day{sys_days}   (the three parts as one value)
//   AsString(f)     vs snprintf of the same text
//   ParseFrom       vs std::get_time with the format that reads the same text
#include <torva/date.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace chr = std::chrono;
using torva::TDate;

// Each pass covers this many dates. The last one lies 9 * 4095 = 36855 days after the first, on 27
// November 2050.
constexpr std::size_t kDays = 4096;

// The parts stand in the order Jday takes them, while the TDate constructor takes the day first.
// All three have the same type, so a swapped month and day would compile without complaint.
struct Civil {
  std::uint16_t month, day, year;
};

// Every 9th day from 1 January 1950: spread over months, leap years and centuries.
const std::vector<Civil>& CivilDays() {
  // Built once, on the first call, and shared by reference after that. The benchmarks call this
  // before their timed loops, so the building is never timed.
  static const std::vector<Civil> days = [] {
    std::vector<Civil> out;
    for (std::size_t i = 0; i < kDays; ++i) {
      // Stepping in day counts and converting back gives only dates that exist: i = 7 is 63 days
      // on, 5 March 1950.
      const chr::year_month_day ymd{chr::sys_days{chr::year{1950} / 1 / 1} + chr::days{9 * i}};
      // chrono's month, day and year convert to integers only explicitly, and the outer casts are
      // needed because braces refuse a narrowing conversion.
      out.push_back({std::uint16_t(unsigned(ymd.month())), std::uint16_t(unsigned(ymd.day())),
                     std::uint16_t(int(ymd.year()))});
    }
    return out;
  }();
  return days;
}

void BM_Jday(benchmark::State& state) {
  const auto& days = CivilDays();
  for (auto _ : state) {
    // Without DoNotOptimize the compiler could drop a call whose result nobody uses.
    for (const Civil& c : days) benchmark::DoNotOptimize(TDate::Jday(c.month, c.day, c.year));
  }
  // Counts dates rather than passes, so the reported rate is per conversion.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(days.size()));
}
BENCHMARK(BM_Jday);

void BM_StdToDays(benchmark::State& state) {
  const auto& days = CivilDays();
  for (auto _ : state) {
    for (const Civil& c : days) {
      // The conversion does not check its parts; it relies on CivilDays holding valid dates.
      const chr::sys_days d{chr::year{c.year} / chr::month{c.month} / chr::day{c.day}};
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(days.size()));
}
BENCHMARK(BM_StdToDays);

void BM_DateFromParts(benchmark::State& state) {
  const auto& days = CivilDays();
  for (auto _ : state) {
    for (const Civil& c : days) benchmark::DoNotOptimize(TDate(c.day, c.month, c.year));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(days.size()));
}
BENCHMARK(BM_DateFromParts);

void BM_Mdy(benchmark::State& state) {
  std::vector<TDate> dates;
  // The dates are built ahead of the loop, so that only the way back to month, day and year is
  // timed.
  for (const Civil& c : CivilDays()) dates.push_back(TDate(c.day, c.month, c.year));
  for (auto _ : state) {
    for (const TDate& date : dates) {
      std::uint16_t month, day, year;
      date.Mdy(month, day, year);
      // Each part is consumed separately, so that the work for none of them can be left out.
      benchmark::DoNotOptimize(month);
      benchmark::DoNotOptimize(day);
      benchmark::DoNotOptimize(year);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(dates.size()));
}
BENCHMARK(BM_Mdy);

void BM_Ymd(benchmark::State& state) {
  std::vector<TDate> dates;
  for (const Civil& c : CivilDays()) dates.push_back(TDate(c.day, c.month, c.year));
  for (auto _ : state) {
    for (const TDate& date : dates) benchmark::DoNotOptimize(date.Ymd());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(dates.size()));
}
BENCHMARK(BM_Ymd);

void BM_StdFromDays(benchmark::State& state) {
  std::vector<chr::sys_days> dates;
  for (const Civil& c : CivilDays()) {
    // Stored as day counts, which leaves only the conversion to a calendar date inside the loop.
    dates.push_back(chr::sys_days{chr::year{c.year} / chr::month{c.month} / chr::day{c.day}});
  }
  for (auto _ : state) {
    for (const chr::sys_days& date : dates) {
      const chr::year_month_day ymd{date};
      benchmark::DoNotOptimize(ymd);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(dates.size()));
}
BENCHMARK(BM_StdFromDays);

// The dates printed and parsed: one per format, the longer month names among them.
const TDate kPrinted[] = {TDate(25, 12, 2005), TDate(5, 1, 1995), TDate(30, 9, 1987)};

// Indexed by month - 1. The first three letters also serve as the abbreviation.
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

// Takes the format as an argument and splits the date with Mdy on every call, so that cost is part
// of the figure. The month must be 1 to 12, or the name look-up leaves the table. A format outside
// the switch leaves length at 0 and gives an empty string. The buffer must stay larger than any
// text, since snprintf returns the length it wanted, not the length it stored.
std::string Snprintf(TDate::HowToPrint format, const TDate& date) {
  std::uint16_t month, day, year;
  date.Mdy(month, day, year);
  char text[80];
  int length = 0;
  switch (format) {
    case TDate::TextMonthFirst:
      length = std::snprintf(text, sizeof text, "%s %u, %u", kMonthNames[month - 1], unsigned(day),
                             unsigned(year));
      break;
    case TDate::Abbreviated:
      // The day is padded with a space and the year with a zero: 5 January 1995 gives " 5-Jan-95",
      // and a year of 2005 ends in "05".
      length = std::snprintf(text, sizeof text, "%2u-%.3s-%.2u", unsigned(day),
                             kMonthNames[month - 1], unsigned(year % 100));
      break;
    case TDate::NumbersMonthFirst:
      // Nothing is padded here, so 25 December 2005 gives "12/25/5".
      length = std::snprintf(text, sizeof text, "%u/%u/%u", unsigned(month), unsigned(day),
                             unsigned(year % 100));
      break;
    case TDate::NumbersDayFirst:
      length = std::snprintf(text, sizeof text, "%u/%u/%u", unsigned(day), unsigned(month),
                             unsigned(year % 100));
      break;
    case TDate::TextDayFirst:
      length = std::snprintf(text, sizeof text, "%u %s %u", unsigned(day), kMonthNames[month - 1],
                             unsigned(year));
      break;
  }
  return std::string(text, std::size_t(length));
}

void BM_AsString(benchmark::State& state) {
  const auto format = TDate::HowToPrint(state.range(0));
  // AsString takes no format: the print option is state shared by all dates, so it is set before
  // the loop and the old value put back afterwards for the benchmarks that follow.
  const TDate::HowToPrint saved = TDate::SetPrintOption(format);
  for (auto _ : state) {
    for (const TDate& date : kPrinted) benchmark::DoNotOptimize(date.AsString());
  }
  TDate::SetPrintOption(saved);
  // The 3 is the length of kPrinted, here and in the benchmarks below, and must change with it.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_AsString)->DenseRange(0, 4);

void BM_Snprintf(benchmark::State& state) {
  const auto format = TDate::HowToPrint(state.range(0));
  for (auto _ : state) {
    for (const TDate& date : kPrinted) benchmark::DoNotOptimize(Snprintf(format, date));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_Snprintf)->DenseRange(0, 4);

// strftime for the two forms it can write as they are (full month name, four-digit year).
void BM_Strftime(benchmark::State& state) {
  const char* pattern = state.range(0) == 0 ? "%B %e, %Y" : "%e %B %Y";
  std::vector<std::tm> tms;
  for (const TDate& date : kPrinted) {
    // The two patterns read only the day, month and year, so the other fields can stay zero.
    std::tm tm{};
    tm.tm_mday = date.DayOfMonth();
    // A tm counts months from 0 and years from 1900: 25 December 2005 becomes month 11, year 105.
    tm.tm_mon = date.Month() - 1;
    tm.tm_year = date.Year() - 1900;
    tms.push_back(tm);
  }
  for (auto _ : state) {
    for (const std::tm& tm : tms) {
      char text[80];
      const std::size_t length = std::strftime(text, sizeof text, pattern, &tm);
      // Building the string is timed too, as Snprintf also returns one.
      benchmark::DoNotOptimize(std::string(text, length));
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
// The same case numbers as in BM_AsString and BM_Snprintf, so that equal numbers can be compared.
BENCHMARK(BM_Strftime)->Arg(0)->Arg(4);

// Makes the input for both parsing benchmarks, and restores the print option before any parsing
// starts.
std::vector<std::string> PrintedTexts(TDate::HowToPrint format) {
  const TDate::HowToPrint saved = TDate::SetPrintOption(format);
  std::vector<std::string> texts;
  // The space gives a reader something to stop at after the last digit, instead of the end of the
  // input.
  for (const TDate& date : kPrinted) texts.push_back(date.AsString() + " ");
  TDate::SetPrintOption(saved);
  return texts;
}

void BM_ParseFrom(benchmark::State& state) {
  const auto texts = PrintedTexts(TDate::HowToPrint(state.range(0)));
  // One stream serves all rounds, which keeps its construction out of the timing.
  std::istringstream is;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // str() replaces the text and rewinds but leaves the state flags alone. An end or failure
      // flag from one text would otherwise make the next read fail at once.
      is.clear();
      is.str(text);
      TDate date;
      date.ParseFrom(is);
      benchmark::DoNotOptimize(date);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_ParseFrom)->DenseRange(0, 4);

void BM_GetTime(benchmark::State& state) {
  // Indexed by the format's value, so the order must follow the enumerators of HowToPrint.
  static const char* const kPatterns[] = {"%B %d, %Y", "%d-%b-%y", "%m/%d/%y", "%d/%m/%y",
                                          "%d %B %Y"};
  const auto format = TDate::HowToPrint(state.range(0));
  const auto texts = PrintedTexts(format);
  std::istringstream is;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      is.clear();
      is.str(text);
      // Zeroed for every text, because get_time sets only the fields its pattern names.
      std::tm tm{};
      is >> std::get_time(&tm, kPatterns[format]);
      benchmark::DoNotOptimize(tm);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_GetTime)->DenseRange(0, 4);

}  // namespace
