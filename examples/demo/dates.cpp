// SPDX-License-Identifier: MIT
// The dates-and-times stop: calendar arithmetic, the five date formats, the parser and the
// twelve-hour time text.
#include <torva/date.h>
#include <torva/time.h>

#include <cstdio>
#include <sstream>

#include "tour.h"

// Runs fixed dates and times through the library, prints the results and gathers the checks into
// one flag. The date format and the print-date switch belong to the classes rather than to one
// object, so each is saved, changed and put back before the function returns.
bool TourDates() {
  using torva::TDate;
  using torva::TTime;
  bool ok = true;

  const TDate xmas(25, 12, 2005);
  std::printf("25 December 2005 is day %u, a %s; the Sunday on or before 4 January 2006 is %s\n",
              unsigned(xmas.GetDayNumber()), TDate::DayName(xmas.WeekDay()),
              TDate(4, 1, 2006).Previous("sun").AsString().c_str());
  // Sunday counts as day 7, and "Ju", which fits both June and July, must give 7.
  ok = ok && xmas.WeekDay() == 7 && TDate::IndexOfMonth("Ju") == 7;

  const TTime evening(xmas, 18, 0, 9);
  const char* names[] = {"TextMonthFirst", "Abbreviated", "NumbersMonthFirst", "NumbersDayFirst",
                         "TextDayFirst"};
  const TDate::HowToPrint saved = TDate::PrintOption;
  // The format value indexes names, so that array must keep the order of the enumerators.
  for (int format = TDate::TextMonthFirst; format <= TDate::TextDayFirst; ++format) {
    TDate::SetPrintOption(TDate::HowToPrint(format));
    std::printf("  %-18s %-18s %s\n", names[format], xmas.AsString().c_str(),
                evening.AsString().c_str());
  }
  TDate::SetPrintOption(saved);

  std::istringstream text("Dec. 25 '05 and more");
  TDate parsed;
  parsed.ParseFrom(text);
  std::printf("parsed \"Dec. 25 '05 \" as %s (two-digit years are 1900 to 1999)\n",
              parsed.AsString().c_str());
  // good() is false once the end of input is hit, so the parse must stop before the trailing words
  // run out.
  ok = ok && parsed == TDate(25, 12, 1905) && text.good();

  const std::int16_t withDate = TTime::PrintDate(0);
  std::printf("now, without its date: %s; local midnight prints as %s\n",
              TTime().AsString().c_str(), TTime(xmas, 0, 0, 0).AsString().c_str());
  ok = ok && TTime(xmas, 0, 0, 0).AsString() == "0:00:00 am";
  TTime::PrintDate(withDate);
  return ok;
}
