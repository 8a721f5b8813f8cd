// SPDX-License-Identifier: MIT
// Persistent forms of TDate and TTime: four bytes, least significant first, nothing else.
#include <torva/date.h>
#include <torva/pstream.h>
#include <torva/time.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/persist.h"

namespace torva {
namespace {

using torva_test::kHeader;
using torva_test::ReadBack;
using torva_test::Written;

TEST(DatePersistence, FourBytesLeastSignificantFirstAndBack) {
  const struct {
    TDate date;
    std::string bytes;
  } kCases[] = {
      {TDate(25, 12, 1995), std::string("\x9d\x62\x25\x00", 4)},  // day 2,450,077
      {TDate::FromDayNumber(0), std::string(4, '\0')},
      {TDate::FromDayNumber(0xA1B2C3D4u), std::string("\xd4\xc3\xb2\xa1", 4)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date.GetDayNumber());
    EXPECT_EQ(Written(c.date), c.bytes);
    // The start value -1 cannot pass for a good state, and the date handed to ReadBack differs
    // from each case, so a read that did nothing would be noticed.
    int state = -1;
    EXPECT_EQ(ReadBack(kHeader + c.bytes, &state, TDate(1, 1, 2000)), c.date);
    EXPECT_EQ(state, 0);
  }
}

TEST(TimePersistence, FourBytesLeastSignificantFirstAndBack) {
  // Four different bytes make any change in their order visible.
  const TTime time = TTime::FromSeconds(0x01020304u);
  EXPECT_EQ(Written(time), std::string("\x04\x03\x02\x01", 4));
  bool good = false;
  EXPECT_EQ(ReadBack(kHeader + std::string("\x04\x03\x02\x01", 4), &good, TTime::FromSeconds(7)),
            time);
  EXPECT_TRUE(good);
  const TTime latest = TTime::FromSeconds(0xFFFFFFFFu);
  EXPECT_EQ(torva_test::RoundTrip(latest, TTime::FromSeconds(7)), latest);
}

TEST(DateTimePersistence, DatesAndTimesShareAStreamInOrder) {
  std::stringbuf sb;
  {
    opstream os(&sb);
    os << TDate(5, 1, 1995) << TTime::FromSeconds(3000000000u) << TDate(6, 1, 1995);
  }
  // The header is written once for the stream, followed by three values of four bytes each. No
  // type marks separate them, so they must be read in the order they were written.
  EXPECT_EQ(sb.str().size(), kHeader.size() + 12);
  ipstream is(&sb);
  TDate first, second;
  TTime time;
  is >> first >> time >> second;
  EXPECT_TRUE(is.good());
  EXPECT_EQ(first, TDate(5, 1, 1995));
  EXPECT_EQ(time.GetSeconds(), 3000000000u);
  EXPECT_EQ(second, TDate(6, 1, 1995));
}

TEST(DateTimePersistence, AShortReadFailsTheStreamAndKeepsTheValue) {
  int state = 0;
  // Three of four bytes must not leave a half-filled date: the target keeps the value it had
  // before. The failbit is tested by mask because other state bits may be set with it.
  EXPECT_EQ(ReadBack(kHeader + std::string("\x01\x02\x03", 3), &state, TDate(1, 1, 2000)),
            TDate(1, 1, 2000));
  EXPECT_NE(state & pstream::failbit, 0);
  EXPECT_EQ(ReadBack(kHeader, &state, TTime::FromSeconds(42)), TTime::FromSeconds(42));
  EXPECT_NE(state & pstream::failbit, 0);

  // A stream that has already failed reads nothing more.
  std::stringbuf sb(kHeader + std::string("\x01\x00\x00\x00", 4));
  ipstream is(&sb);
  is.clear(pstream::failbit);
  TDate date(1, 1, 2000);
  is >> date;
  EXPECT_EQ(date, TDate(1, 1, 2000));
  // The header was consumed when the stream was constructed, and the four bytes of the date are
  // still waiting.
  EXPECT_EQ(sb.in_avail(), 4);
}

}  // namespace
}  // namespace torva
