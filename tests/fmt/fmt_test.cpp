// SPDX-License-Identifier: MIT
// The {fmt} formatters: each checked against {fmt}'s own formatting of the equivalent standard
// value (the stream text as a std::string, a std::chrono time point, a local std::tm).
#include <torva/fmt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <sstream>
#include <string>

namespace torva {
namespace {

// Gives the text that operator<< writes. For dates and times it follows the print option set at
// the moment of the call, so expected texts have to be made under the same option as the formatted
// ones.
template <class T>
std::string Streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The same format applied to a value and to the text it should stand for.
template <class T>
void ExpectLikeString(const T& value, const std::string& text) {
  // The formats cover fill, alignment and width, each also left out. The fill in one of them is a
  // two-byte UTF-8 character that must count as one column. fmt::runtime is needed because the
  // format is a loop variable and not a constant.
  for (const char* format :
       {"{}", "{:>20}", "{:*^21}", "{:<9}", "{:7}", "{:\xC3\xA9>12}", "{:^}"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(fmt::format(fmt::runtime(format), value), fmt::format(fmt::runtime(format), text));
  }
  // Widths may come from arguments too. With automatic numbering the first field takes the value
  // and its nested braces take the next argument, 25; the last width is found by its name. The
  // line after uses explicit numbers, where the width comes before the value.
  EXPECT_EQ(fmt::format("{:>{}}|{:<{w}}", value, 25, value, fmt::arg("w", 3)),
            fmt::format("{:>{}}|{:<{w}}", text, 25, text, fmt::arg("w", 3)));
  EXPECT_EQ(fmt::format("{1:_>{0}}", 18, value), fmt::format("{1:_>{0}}", 18, text));
}

TEST(Fmt, EveryTypeAsItsStreamFormPaddedAsAString) {
  const TDate xmas(25, 12, 1995);
  const TTime evening = *TTime::ParseIso("1995-12-25T18:00:09Z");
  // A numeric resource id once went through its conversion to const char* (SIGSEGV).
  ExpectLikeString(TResId(5), "5");
  ExpectLikeString(TResId(65535), "65535");
  ExpectLikeString(TResId("MAINMENU"), "MAINMENU");
  ExpectLikeString(TResId(), "0");
  ExpectLikeString(xmas, Streamed(xmas));
  ExpectLikeString(evening, Streamed(evening));
  ExpectLikeString(TPoint(-32768, 32767), Streamed(TPoint(-32768, 32767)));
  ExpectLikeString(TSize(-1, 0), Streamed(TSize(-1, 0)));
  ExpectLikeString(TRect(5, 5, 10, -10), Streamed(TRect(5, 5, 10, -10)));
  // The smallest 32-bit number is written as a subtraction because 2147483648 itself does not fit
  // an int.
  ExpectLikeString(TPointL(-2147483647 - 1, 65536), Streamed(TPointL(-2147483647 - 1, 65536)));
  ExpectLikeString(TPointF(0.1f, 3.25f), Streamed(TPointF(0.1f, 3.25f)));
  ExpectLikeString(TFileName("/tmp/notes.txt"), "/tmp/notes.txt");
  // The ISO text has 10 characters, so a width of 12 adds two fill characters, before or after it.
  EXPECT_EQ(fmt::format("{:>12iso}|{:-<12iso}", xmas, xmas), "  1995-12-25|1995-12-25--");
}

TEST(Fmt, DatesAndTimesInEveryPrintFormat) {
  const TDate xmas(25, 12, 1995);
  const TTime evening = *TTime::ParseIso("1995-12-25T18:00:09Z");
  // The print option is shared by the whole process. The old value is kept so that later tests see
  // the setting they expect.
  const TDate::HowToPrint saved = TDate::SetPrintOption(TDate::TextMonthFirst);
  for (const auto format : {TDate::TextMonthFirst, TDate::Abbreviated, TDate::NumbersMonthFirst,
                            TDate::NumbersDayFirst, TDate::TextDayFirst}) {
    SCOPED_TRACE(int(format));
    TDate::SetPrintOption(format);
    EXPECT_EQ(fmt::format("{}", xmas), Streamed(xmas));
    EXPECT_EQ(fmt::format("{}", evening), Streamed(evening));
  }
  TDate::SetPrintOption(saved);
  EXPECT_EQ(fmt::format("{:iso}", xmas), "1995-12-25");
  EXPECT_EQ(fmt::format("{:iso} {:iso}", evening, TDate()),
            "1995-12-25T18:00:09Z " + TDate().AsIso());
  // Day number 0 and second 0 stand for no date and no time: they format as empty text even with
  // iso or a percent form. A width still applies, so the last field is three spaces.
  EXPECT_EQ(fmt::format("[{:iso}|{:%F}|{:>3%F}]", TDate::FromDayNumber(0), TDate::FromDayNumber(0),
                        TTime::FromSeconds(0)),
            "[||   ]");
}

TEST(Fmt, DatePercentFormsAsTheSystemClocksDay) {
  const TDate dates[] = {TDate(1, 1, 1901),  TDate(31, 12, 1969), TDate(1, 1, 1970),
                         TDate(29, 2, 2000), TDate(31, 12, 2000), TDate(25, 12, 1995),
                         TDate(5, 2, 2037),  TDate(1, 1, 2100)};
  const char* const formats[] = {"{:%Y-%m-%d}", "{:%F}",      "{:%A %d %B %Y}", "{:%a %b %e}",
                                 "{:%j %U %W}", "{:%u %w}",   "{:%D %x}",       "{:%y %C}",
                                 "{:%G %g %V}", "{:%Ey %Od}", "{:%% %n%t}",     "{:>16%F}",
                                 "{:*<3%Y}"};
  for (const TDate& date : dates) {
    // The day number is widened to a signed 64-bit value before the subtraction, since days before
    // 1970 give negative results: 31 December 1969 is day -1, which is -86400 seconds. The year
    // 2100 also needs more than 32 signed bits of seconds.
    const std::chrono::system_clock::time_point midnight(std::chrono::seconds(
        (std::int64_t{date.GetDayNumber()} - TDate::UnixEpochDayNumber) * 86400));
    for (const char* format : formats) {
      SCOPED_TRACE(date.AsIso() + " " + format);
      const std::string text = fmt::format(fmt::runtime(format), date);
      // The padded rows: {fmt} 9 pads no std::tm, so pad its text as a string.
      const std::string form = std::string(format).substr(std::string(format).find('%'));
      // The format is split at its first percent sign. For "{:>16%F}" the sign is at index 5, so
      // the padding is ">16" and the form is "%F}". The date is formatted with "{:%F}" first and
      // the result is then padded as a string with "{:>16}".
      const std::string padding = std::string(format).substr(2, std::string(format).find('%') - 2);
      const std::string expected = fmt::format(fmt::runtime("{:" + padding + "}"),
                                               fmt::format(fmt::runtime("{:" + form), midnight));
      EXPECT_EQ(text, expected);
    }
  }
}

TEST(Fmt, TimePercentFormsInTheLibrarysLocalTime) {
  // With the zone database the library's local time is localtime_r's, an independent oracle.
  const bool saved = TTime::UseZoneDatabase(true);
  const char* const formats[] = {"{:%F %T}", "{:%H:%M:%S %z %Z}", "{:%I %p %r}",
                                 "{:%c}",    "{:%R %X}",          "{:>30%a %H:%M%z}"};
  // The pairs in March and October 2021 lie one second apart around 01:00 GMT on the last Sunday
  // of the month, when European summer time begins and ends. In such a zone, the local hour and
  // offset must jump between them.
  const char* const instants[] = {"1995-12-25T18:00:09Z", "1995-07-04T12:30:00Z",
                                  "2021-03-28T00:59:59Z", "2021-03-28T01:00:00Z",
                                  "2021-10-31T00:59:59Z", "2021-10-31T01:00:00Z",
                                  "1970-01-01T00:00:01Z", "2037-02-05T23:59:59Z"};
  for (const char* iso : instants) {
    const TTime time = *TTime::ParseIso(iso);
    const std::time_t unix = std::chrono::system_clock::to_time_t(time.ToTimePoint());
    std::tm local{};
    ASSERT_NE(localtime_r(&unix, &local), nullptr);
    for (const char* format : formats) {
      SCOPED_TRACE(std::string(iso) + " " + format);
      const std::string form = std::string(format).substr(std::string(format).find('%'));
      const std::string padding = std::string(format).substr(2, std::string(format).find('%') - 2);
      EXPECT_EQ(fmt::format(fmt::runtime(format), time),
                fmt::format(fmt::runtime("{:" + padding + "}"),
                            fmt::format(fmt::runtime("{:" + form), local)));
    }
  }
  // The built-in rule may differ from localtime_r, so the second loop compares with the time's own
  // Hour, Minute and Second.
  TTime::UseZoneDatabase(false);
  // With the built-in rule the fields are those AsString() prints.
  for (const char* iso : instants) {
    SCOPED_TRACE(iso);
    const TTime time = *TTime::ParseIso(iso);
    EXPECT_EQ(fmt::format("{:%F %H:%M:%S}", time),
              fmt::format("{} {:02}:{:02}:{:02}", TDate(time).AsIso(), time.Hour(), time.Minute(),
                          time.Second()));
  }
  TTime::UseZoneDatabase(saved);
}

TEST(Fmt, FileNamesNeverMixSeparators) {
  const struct {
    const char* name;
    const char* slashes;
    const char* backslashes;
  } kCases[] = {
      {"/home/u/notes/work/report.txt", "/home/u/notes/work/report.txt",
       "\\home\\u\\notes\\work\\report.txt"},
      {"C:\\dir\\name.txt", "C:/dir/name.txt", "C:\\dir\\name.txt"},
      {"C:/dir\\sub/name", "C:/dir/sub/name", "C:\\dir\\sub\\name"},
      {"\\\\srv\\share\\dir\\a.txt", "//srv/share/dir/a.txt", "\\\\srv\\share\\dir\\a.txt"},
      {"name.txt", "name.txt", "name.txt"},
      {"/tmp", "/tmp", "\\tmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TFileName name(c.name);
    EXPECT_EQ(fmt::format("{}", name), c.slashes);
    EXPECT_EQ(fmt::format("{:backslash}", name), c.backslashes);
    EXPECT_EQ(fmt::format("{:>40backslash}", name), fmt::format("{:>40}", c.backslashes));
    // The canonical form of a drive name depends on whether the drive is mapped, so only the
    // absence of backslashes is checked for all rows.
    EXPECT_EQ(fmt::format("{:canonical}", name).find('\\'), std::string::npos);
  }
  EXPECT_EQ(fmt::format("{:canonical}", TFileName("/tmp/notes.txt")), "/tmp/notes.txt");
  // A UNC name has no native path, so its text is kept and only its separators are turned.
  EXPECT_EQ(fmt::format("{:canonical}", TFileName("\\\\srv\\share\\a.txt")), "//srv/share/a.txt");
}

TEST(Fmt, PointFPrecisionAsTheStreamsPrecision) {
  // The values include a fraction that never ends in binary, a negative zero and numbers large and
  // small enough to need an exponent, where precision changes the most.
  const TPointF points[] = {{1.0f / 3, 1}, {1234567.0f, 1e-7f}, {-0.0f, 1e30f}, {0.5f, -2}};
  for (const TPointF& p : points) {
    for (const int digits : {1, 2, 3, 6, 9}) {
      SCOPED_TRACE(Streamed(p) + " " + std::to_string(digits));
      std::ostringstream stream;
      stream << std::setprecision(digits) << p;
      EXPECT_EQ(fmt::format("{:.{}}", p, digits), stream.str());
      EXPECT_EQ(fmt::format("{:>30.{}}", p, digits), fmt::format("{:>30}", stream.str()));
    }
    EXPECT_EQ(fmt::format("{}", p), Streamed(p));
  }
}

TEST(Fmt, OtherFormatOptionsAreFormatErrors) {
  // Keywords must be complete and stand alone, so "is", "isox" and "iso%F" are refused, and a date
  // has no hour or zone for %H, %T or %Z. The forms with nested braces depend on the extra
  // arguments below: a text is no width, and a negative number is none either.
  const char* const kBad[] = {"{:x}",   "{:is}",  "{:isox}", "{:.3}",   "{:05}", "{:>}}",
                              "{:{x}}", "{:%H}",  "{:%T}",   "{:%Z}",   "{:%Q}", "{:%}",
                              "{:{}}",  "{:.{}}", "{:>.}",   "{:iso%F}"};
  for (const char* options : kBad) {
    SCOPED_TRACE(options);
    // Passing the format through fmt::runtime delays its check until the call, so a bad one throws
    // format_error here and does not stop the build.
    EXPECT_THROW((void)fmt::format(fmt::runtime(options), TDate(1, 1, 2000), "text"),
                 fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(options), TPoint(1, 2), -1), fmt::format_error);
  }
  EXPECT_THROW((void)fmt::format("{:>{}}", TPoint(1, 2), -1), fmt::format_error);
  // These options are valid for other types, so each formatter has to reject what its own type
  // does not support: a point has no ISO form and a file name has neither date fields nor a
  // precision.
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:iso}"), TPoint(1, 2)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:%F}"), TFileName("a")), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), TResId(5)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:%Q}"), TTime()), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:.3}"), TFileName("a")), fmt::format_error);
}

}  // namespace
}  // namespace torva
