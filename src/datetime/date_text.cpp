// SPDX-License-Identifier: MIT
// Date text: the five print formats and the date parser.
#include <torva/date.h>

#include <istream>
#include <ostream>

#include "datetime/text_buffer.h"

namespace torva {

namespace detail {

std::size_t ComposeDate(const TDate& date, TDate::HowToPrint format, char* out) {
  std::uint16_t month, day, year;
  date.Mdy(month, day, year);
  // Mdy gives months 1 to 12 for every day number; an empty name guards the table all the same.
  const char* monthName = TDate::MonthName(month);
  if (monthName == nullptr) monthName = "";
  char* end = out;
  switch (format) {
    case TDate::TextMonthFirst:
      end = AppendText(end, monthName);
      *end++ = ' ';
      end = AppendDecimal(end, day);
      *end++ = ',';
      *end++ = ' ';
      end = AppendDecimal(end, year);
      break;
    case TDate::Abbreviated:
      // The day at least two characters wide, blank-padded; three letters of the month; the
      // year modulo 100 in two digits.
      if (day < 10) *end++ = ' ';
      end = AppendDecimal(end, day);
      *end++ = '-';
      for (int i = 0; i < 3 && monthName[i] != '\0'; ++i) *end++ = monthName[i];
      *end++ = '-';
      end = AppendTwoDigits(end, year % 100u);
      break;
    case TDate::NumbersMonthFirst:
      end = AppendDecimal(end, month);
      *end++ = '/';
      end = AppendDecimal(end, day);
      *end++ = '/';
      end = AppendDecimal(end, year % 100u);
      break;
    case TDate::NumbersDayFirst:
      end = AppendDecimal(end, day);
      *end++ = '/';
      end = AppendDecimal(end, month);
      *end++ = '/';
      end = AppendDecimal(end, year % 100u);
      break;
    case TDate::TextDayFirst:
      end = AppendDecimal(end, day);
      *end++ = ' ';
      end = AppendText(end, monthName);
      *end++ = ' ';
      end = AppendDecimal(end, year);
      break;
  }
  *end = '\0';
  return std::size_t(end - out);
}

}  // namespace detail

namespace {

constexpr bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiLetterOrDigit(int c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Discards characters up to the next ASCII letter or digit, which it leaves in the stream. Stops
// at once when the stream is not good or a read fails (end of input sets eofbit and failbit).
void SkipToField(std::istream& is) {
  if (!is.good()) return;
  char c;
  while (is.get(c)) {
    if (IsAsciiLetterOrDigit(static_cast<unsigned char>(c))) {
      is.putback(c);
      return;
    }
  }
}

// Reads up to ten letters after skipping to a field; the first character not kept goes back.
// The word is NUL-terminated in `word`, which holds at least 11 characters.
void ReadMonthWord(std::istream& is, char* word) {
  constexpr int kMaxLetters = 10;
  int count = 0;
  SkipToField(is);
  char c;
  while (is.good() && is.get(c)) {
    if (count < kMaxLetters && IsAsciiLetter(static_cast<unsigned char>(c))) {
      word[count++] = c;
    } else {
      is.putback(c);
      break;
    }
  }
  word[count] = '\0';
}

// Whether the next field is a number: the stream is good and its next character a digit. A
// number field whose extraction fails has overflowed its 16 bits; it must not be taken for a
// month name, which would drop the number and read the letters after it.
bool NextIsDigit(std::istream& is) {
  if (!is.good()) return false;
  const int next = is.peek();
  return next >= '0' && next <= '9';
}

// The month of a month word. An empty word (the field held a number too large for its 16 bits)
// is no month, rather than the prefix of every name.
std::uint16_t MonthOfWord(const char* word) {
  return word[0] == '\0' ? 0 : TDate::IndexOfMonth(word);
}

// Reads a month word (see ReadMonthWord) and returns its month, 0 for none.
std::uint16_t ReadMonth(std::istream& is) {
  char word[11];
  ReadMonthWord(is, word);
  return MonthOfWord(word);
}

// The second field after a first that was a number: a number (month, day, year) or a month name
// (day, month, year); sets `month` and `day`. False when the parse ends here: at the end of the
// input, or with badbit at a number too large for its 16 bits ("25 70000Dec 95").
bool ReadAfterNumber(std::istream& is, unsigned short first, unsigned short& month,
                     unsigned short& day) {
  unsigned short second = 0;
  const bool secondIsNumber = NextIsDigit(is);
  is >> second;
  if (is.eof()) return false;
  if (is.fail() && secondIsNumber) {
    is.clear(std::ios_base::badbit);
    return false;
  }
  if (is.fail()) {
    // Day, month name, year.
    day = first;
    is.clear();
    month = ReadMonth(is);
  } else {
    // Month, day, year, all numbers.
    month = first;
    day = second;
  }
  return true;
}

// Restores the caller's format flags when parsing ends, whichever way it ends.
class FlagsGuard {
 public:
  explicit FlagsGuard(std::istream& is) : is_(is), flags_(is.flags()) {}
  ~FlagsGuard() { is_.flags(flags_); }
  FlagsGuard(const FlagsGuard&) = delete;
  FlagsGuard& operator=(const FlagsGuard&) = delete;

 private:
  std::istream& is_;
  std::ios_base::fmtflags flags_;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const TDate& date) {
  char text[detail::kBufferSize];
  detail::ComposeDate(date, TDate::PrintOption, text);
  return os << static_cast<const char*>(text);
}

string TDate::AsString() const {
  char text[detail::kBufferSize];
  const std::size_t length = detail::ComposeDate(*this, PrintOption, text);
  return string(text, length);
}

void TDate::ParseFrom(std::istream& is) {
  DayNumber = 0;
  if (!is.good()) {
    is.clear(std::ios_base::badbit);
    return;
  }
  // Fields are decimal whatever base the caller's stream was left in.
  FlagsGuard restoreFlags(is);
  is.setf(std::ios_base::dec, std::ios_base::basefield);

  unsigned short month = 0, day = 0, year = 0;
  unsigned short first = 0;

  SkipToField(is);
  const bool firstIsNumber = NextIsDigit(is);
  is >> first;  // fails on a letter, or on a number too large for 16 bits
  SkipToField(is);
  if (is.eof()) return;
  if (is.fail() && firstIsNumber) {
    // "70000Dec 25 95": a number out of range, not a month name.
    is.clear(std::ios_base::badbit);
    return;
  }
  if (is.fail()) {
    // Month name, day, year.
    is.clear();
    month = ReadMonth(is);
    SkipToField(is);
    is >> day;
  } else if (!ReadAfterNumber(is, first, month, day)) {
    return;
  }
  SkipToField(is);
  is >> year;

  // End of input alone means the year's digits ran to the end of the text ("12/25/95" as a
  // whole string): the year was read. Every earlier end of input also sets failbit.
  const std::ios_base::iostate after = is.rdstate();
  if (after == std::ios_base::goodbit || after == std::ios_base::eofbit) {
    DayNumber = Jday(month, day, year);
  }
  if (DayNumber == 0) is.clear(std::ios_base::badbit);
}

}  // namespace torva
