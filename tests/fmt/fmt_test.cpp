// SPDX-License-Identifier: MIT
// The {fmt} formatters give the same text as the stream forms, plus the ISO and canonical forms.
#include <torva/fmt.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace torva {
namespace {

template <class T>
std::string Streamed(const T& value) {
  // The stream form serves as the reference text: most checks below compare {fmt} output with it
  // and spell out no text of their own.
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(Fmt, DatesAndTimesInEveryPrintFormatAndIso) {
  const TDate xmas(25, 12, 1995);
  const TTime evening = *TTime::ParseIso("1995-12-25T18:00:09Z");
  // The print option is shared by all dates and SetPrintOption returns the previous one, which is
  // put back after the loop so that other tests are not affected.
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
  // Day number 0 has an empty ISO form; the brackets make it visible that nothing is written
  // between them.
  EXPECT_EQ(fmt::format("[{:iso}]", TDate::FromDayNumber(0)), "[]");
}

TEST(Fmt, GeometryAsTheStreamPrintsIt) {
  const TPoint points[] = {{0, 0}, {-32768, 32767}, {7, -8}};
  for (const TPoint& p : points) EXPECT_EQ(fmt::format("{}", p), Streamed(p));
  EXPECT_EQ(fmt::format("{}", TSize(10, 20)), "(10x20)");
  EXPECT_EQ(fmt::format("{}", TSize(-1, 0)), Streamed(TSize(-1, 0)));
  EXPECT_EQ(fmt::format("{}", TRect(5, 5, 10, -10)), Streamed(TRect(5, 5, 10, -10)));
  // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(fmt::format("{}", TPointL(-2147483647 - 1, 65536)),
            Streamed(TPointL(-2147483647 - 1, 65536)));
  // These values separate the two libraries' defaults: a plain stream rounds 1234567 to
  // 1.23457e+06, while {fmt} keeps all the digits.
  const TPointF floats[] = {{0.5f, -2}, {1234567.0f, 1e-7f}, {0.1f, 3.25f}, {-0.0f, 1e30f}};
  for (const TPointF& p : floats) EXPECT_EQ(fmt::format("{}", p), Streamed(p));
}

TEST(Fmt, FileNamesComposedAndCanonical) {
  const TFileName name("C:\\dir\\name.txt");
  EXPECT_EQ(fmt::format("{}", name), name.GetParts(TFileName::AllParts));
  const TFileName native("/tmp/notes.txt");
  EXPECT_EQ(fmt::format("{:canonical}", native), "/tmp/notes.txt");
}

TEST(Fmt, OtherFormatOptionsAreFormatErrors) {
  // An option must match as a whole word, so both the shortened "is" and the longer "isox" fail.
  // Alignment is not accepted either.
  const char* const kBad[] = {"{:x}", "{:is}", "{:isox}", "{:>10}"};
  for (const char* options : kBad) {
    SCOPED_TRACE(options);
    // fmt::runtime puts the check off until the call; a literal could be rejected by the compiler
    // already.
    EXPECT_THROW((void)fmt::format(fmt::runtime(options), TDate(1, 1, 2000)), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(options), TPoint(1, 2)), fmt::format_error);
  }
  // Options belong to their type: "iso" is valid for dates but an error for points and file names.
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:iso}"), TPoint(1, 2)), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:iso}"), TFileName("a")), fmt::format_error);
}

}  // namespace
}  // namespace torva
