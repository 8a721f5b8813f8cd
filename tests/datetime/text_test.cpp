// SPDX-License-Identifier: MIT
// Date and time text: the print formats, the twelve-hour clock and the date parser.
#include <torva/date.h>
#include <torva/time.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace torva {
namespace {

// The print settings are library-wide: every test starts from the load-time values and puts them
// back.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOption_ = TDate::SetPrintOption(TDate::TextMonthFirst);
    savedFlag_ = TTime::PrintDate(1);
  }
  void TearDown() override {
    TDate::SetPrintOption(savedOption_);
    TTime::PrintDate(savedFlag_);
  }

  static std::string Streamed(const TDate& date) {
    std::ostringstream os;
    os << date;
    return os.str();
  }
  static std::string Streamed(const TTime& time) {
    std::ostringstream os;
    os << time;
    return os.str();
  }

 private:
  TDate::HowToPrint savedOption_ = TDate::TextMonthFirst;
  std::int16_t savedFlag_ = 1;
};

TEST_F(TextTest, EveryFormatOfTwoDates) {
  const struct {
    TDate::HowToPrint format;
    const char* jan5th1995;
    const char* dec25th2005;
  } kCases[] = {
      {TDate::TextMonthFirst, "January 5, 1995", "December 25, 2005"},
      {TDate::Abbreviated, " 5-Jan-95", "25-Dec-05"},
      {TDate::NumbersMonthFirst, "1/5/95", "12/25/5"},
      {TDate::NumbersDayFirst, "5/1/95", "25/12/5"},
      {TDate::TextDayFirst, "5 January 1995", "25 December 2005"},
      {TDate::HowToPrint(7), "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    TDate::SetPrintOption(c.format);
    EXPECT_EQ(TDate(5, 1, 1995).AsString(), c.jan5th1995);
    EXPECT_EQ(Streamed(TDate(5, 1, 1995)), c.jan5th1995);
    EXPECT_EQ(TDate(25, 12, 2005).AsString(), c.dec25th2005);
    EXPECT_EQ(Streamed(TDate(25, 12, 2005)), c.dec25th2005);
  }
}

TEST_F(TextTest, SetPrintOptionReturnsTheFormerValueAndPadsNothing) {
  EXPECT_EQ(TDate::SetPrintOption(TDate::Abbreviated), TDate::TextMonthFirst);
  EXPECT_EQ(TDate::PrintOption, TDate::Abbreviated);
  EXPECT_EQ(TDate(1, 3, 2000).AsString(), " 1-Mar-00");
  EXPECT_EQ(TDate::SetPrintOption(TDate::NumbersMonthFirst), TDate::Abbreviated);
  EXPECT_EQ(TDate(9, 7, 2003).AsString(), "7/9/3");
  // The invalid date prints from the parts of day number 0.
  TDate::SetPrintOption(TDate::TextMonthFirst);
  EXPECT_EQ(TDate::FromDayNumber(0).AsString(), "February 28, 51509");
}

TEST_F(TextTest, FieldWidthPadsTheWholeTextOnce) {
  std::ostringstream os;
  os << std::setw(20) << TDate(5, 1, 1995) << '|';
  EXPECT_EQ(os.str(), "     January 5, 1995|");
  os.str("");
  // The caller's number formatting does not reach into the text.
  os << std::left << std::setfill('*') << std::hex << std::showpos << std::setw(20)
     << TDate(25, 12, 2005) << TDate(25, 12, 2005);
  EXPECT_EQ(os.str(), "December 25, 2005***December 25, 2005");
}

TEST_F(TextTest, TwelveHourClock) {
  EXPECT_EQ(TTime::PrintDate(0), 1);
  EXPECT_EQ(TTime::PrintDateFlag, 0);
  const struct {
    std::uint16_t hour, minute, second;
    const char* text;
  } kCases[] = {
      {13, 5, 7, "1:05:07 pm"},    {9, 30, 0, "9:30:00 am"},    {12, 0, 0, "12:00:00 pm"},
      {23, 59, 59, "11:59:59 pm"}, {0, 15, 0, "0:15:00 am"},    {11, 59, 59, "11:59:59 am"},
      {0, 0, 0, "0:00:00 am"},     {12, 59, 59, "12:59:59 pm"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const TTime time(TDate(15, 1, 1995), c.hour, c.minute, c.second);
    EXPECT_EQ(time.AsString(), c.text);
    EXPECT_EQ(Streamed(time), c.text);
  }
}

TEST_F(TextTest, TimeWithItsDateInTheCurrentFormat) {
  EXPECT_EQ(TTime(TDate(5, 1, 1995), 13, 5, 7).AsString(), "January 5, 1995 1:05:07 pm");
  TDate::SetPrintOption(TDate::NumbersDayFirst);
  const TTime evening(TDate(25, 12, 1995), 18, 0, 9);
  EXPECT_EQ(evening.AsString(), "25/12/95 6:00:09 pm");
  EXPECT_EQ(Streamed(evening), "25/12/95 6:00:09 pm");
  std::ostringstream os;
  os << std::setw(30) << evening << '|';
  EXPECT_EQ(os.str(), "           25/12/95 6:00:09 pm|");
}

// The outcome of a parse: the date and the stream state, and what is left to read.
struct ParseCase {
  const char* text;
  std::uint32_t dayNumber;  // 0: the invalid date
  std::ios_base::iostate state;
  const char* rest;  // the characters left in the stream, or null when not checked
};

constexpr std::ios_base::iostate kGood = std::ios_base::goodbit;
constexpr std::ios_base::iostate kBad = std::ios_base::badbit;
constexpr std::ios_base::iostate kEof = std::ios_base::eofbit;
constexpr std::ios_base::iostate kEofFail = std::ios_base::eofbit | std::ios_base::failbit;

TEST_F(TextTest, ParseFromReadsEveryFormAndReportsByDateAndState) {
  const std::uint32_t xmas95 = TDate(25, 12, 1995).GetDayNumber();
  const ParseCase kCases[] = {
      {"December 25, 1995 ", xmas95, kGood, " "},
      {"25 dec 95 ", xmas95, kGood, " "},
      {"12/25/95 ", xmas95, kGood, " "},
      {"12/25/95\n", xmas95, kGood, "\n"},
      {"12-25-1995 rest", xmas95, kGood, " rest"},
      {"25 December 1995 ", xmas95, kGood, " "},
      {"25-Dec-95 ", xmas95, kGood, " "},
      {"Dec. 25 95 ", xmas95, kGood, " "},
      {"  ,,, 7/4/76;", TDate(4, 7, 1976).GetDayNumber(), kGood, ";"},
      {"Ju 4 1976 ", TDate(4, 7, 1976).GetDayNumber(), kGood, " "},
      {"Sept 9 1999 ", TDate(9, 9, 1999).GetDayNumber(), kGood, " "},
      {"1/1/100 ", TDate(1, 1, 100).GetDayNumber(), kGood, " "},
      // Fields present that do not form a date: invalid, bad alone.
      {"2/30/95 ", 0, kBad, " "},
      {"13/1/95 ", 0, kBad, " "},
      {"Smarch 1 95 ", 0, kBad, nullptr},
      // The year's digits run to the end of the input: read, with end of input set.
      {"12/25/95", xmas95, kEof, ""},
      {"December 25, 1995", xmas95, kEof, ""},
      {"25-Dec-95", xmas95, kEof, ""},
      {"2/30/95", 0, kBad, ""},
      {"12/25/99999", 0, kBad, ""},
      // Input ends before the year's digits: a separator after the second field, or a month
      // word's day at the very end.
      {"12/25/", 0, kBad, ""},
      {"Dec 25", 0, kBad, ""},
      // Input ends after the first or second field: end of input, left as it was.
      {"12/25", 0, kEof, ""},
      {"12", 0, kEof, ""},
      {"", 0, kEofFail, ""},
      {" ;; ", 0, kEofFail, ""},
      // A word of more than ten letters is read as far as its tenth.
      {"Decemberists 25 1995 ", 0, kBad, "ts 25 1995 "},
      // A number too large for its field is no month.
      {"99999/1/95 ", 0, kBad, nullptr},
      {"12/99999/95 ", 0, kBad, nullptr},
      // ... nor is it dropped when letters follow it at once.
      {"70000Dec 25 95 ", 0, kBad, nullptr},
      {"25 70000Dec 95 ", 0, kBad, nullptr},
      {"99999June 1 2000 ", 0, kBad, nullptr},
      {"65535Dec 25 95 ", 0, kBad, nullptr},
      // Codes above 127 separate fields like any other non-alphanumeric code.
      {"\xe9"
       "12\xff"
       "25\xa0"
       "95 ",
       xmas95, kGood, " "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    std::istringstream is(c.text);
    TDate date(1, 1, 2000);
    date.ParseFrom(is);
    EXPECT_EQ(date.GetDayNumber(), c.dayNumber);
    EXPECT_EQ(is.rdstate(), c.state);
    if (c.rest != nullptr) {
      is.clear();
      std::string rest((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
      EXPECT_EQ(rest, c.rest);
    }
  }
}

TEST_F(TextTest, ParseFromOnAStreamNotGoodOnEntry) {
  std::istringstream is("12/25/95 ");
  is.setstate(std::ios_base::failbit);
  TDate date(1, 1, 2000);
  date.ParseFrom(is);
  EXPECT_FALSE(date.IsValid());
  EXPECT_EQ(is.rdstate(), kBad);
  is.clear();
  EXPECT_EQ(is.get(), '1');  // nothing was read
}

TEST_F(TextTest, ParseFromReadsDecimalWhateverTheStreamBaseAndKeepsTheCallersFlags) {
  std::istringstream is("010/011/95 ");
  is >> std::hex >> std::noskipws;
  const std::ios_base::fmtflags flags = is.flags();
  TDate date;
  date.ParseFrom(is);
  EXPECT_EQ(date, TDate(11, 10, 1995));
  EXPECT_EQ(is.flags(), flags);
}

TEST_F(TextTest, PrintedDatesParseBackInEveryFormat) {
  for (const auto format :
       {TDate::TextMonthFirst, TDate::Abbreviated, TDate::NumbersMonthFirst, TDate::TextDayFirst}) {
    SCOPED_TRACE(format);
    TDate::SetPrintOption(format);
    for (const TDate& date : {TDate(5, 1, 1995), TDate(31, 12, 1999), TDate(29, 2, 1996)}) {
      std::istringstream is(date.AsString() + " ");
      TDate back;
      back.ParseFrom(is);
      EXPECT_EQ(back, date) << date.AsString();
    }
  }
}

}  // namespace
}  // namespace torva
