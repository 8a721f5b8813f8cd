// SPDX-License-Identifier: MIT
#include <torva/geometry.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace torva {

// Printed in failure messages as the library prints it.
void PrintTo(const TRect& r, std::ostream* os) { *os << r; }

namespace {

TEST(Geometry, Sqrt) {
  const struct {
    std::int32_t n;
    std::int16_t root;
  } kCases[] = {
      {0, 0},
      {-5, 0},
      {INT32_MIN, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 2},
      {15, 3},
      {16, 4},
      {17, 4},
      {1073676288, 32766},
      {1073676289, 32767},
      {1073741823, 32767},
      {1073741824, 32767},
      {2147483647, 32767},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Sqrt(c.n), c.root);
  }
  // The integer part of the root, everywhere below the cap.
  for (std::int32_t n = 1; n < 200000; n += 7) {
    const std::int32_t r = Sqrt(n);
    ASSERT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << n;
  }
}

TEST(Geometry, Magnitude) {
  const struct {
    std::int16_t x, y, magnitude;
  } kCases[] = {
      {3, 4, 5},
      {-3, -4, 5},
      {0, 0, 0},
      {-32768, 0, 32767},
      {32767, 32767, 32767},
      {-32768, 32767, 32767},
      // The one pair whose sum of squares passes the signed 32-bit range: still the cap, not 0.
      {-32768, -32768, 32767},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(TPoint(c.x, c.y).Magnitude(), c.magnitude);
    EXPECT_EQ(TSize(c.x, c.y).Magnitude(), c.magnitude);
  }
}

TEST(Geometry, NormalizeOffsetInflate) {
  EXPECT_EQ(TRect(10, 10, 0, 0).Normalize(), TRect(0, 0, 10, 10));
  EXPECT_EQ(TRect(0, 10, 10, 0).Normalize(), TRect(0, 0, 10, 10));
  EXPECT_EQ(TRect(1, 2, 3, 4).Normalize(), TRect(1, 2, 3, 4));
  EXPECT_EQ(TRect(1, 2, 3, 4).Offset(10, -10), TRect(11, -8, 13, -6));
  EXPECT_EQ(TRect(1, 2, 3, 4).Inflate(1, 2), TRect(0, 0, 4, 6));
  EXPECT_EQ(TRect(0, 0, 10, 10).Inflate(-6, -6), TRect(6, 6, 4, 4));  // not normalised
  // 16-bit wrap-around at both ends of the range.
  EXPECT_EQ(TRect(32767, -32768, 0, 0).Offset(1, -1), TRect(-32768, 32767, 1, -1));
  EXPECT_EQ(TRect(-32768, -32768, 32767, 32767).Inflate(1, 1), TRect(32767, 32767, -32768, -32768));
  EXPECT_EQ(TRect(0, 0, 0, 0).Offset(-32768, -32768).Offset(-32768, -32768), TRect());
}

TEST(Geometry, IntersectAndUnite) {
  const TRect null;
  const struct {
    TRect a, b, intersection, bounds;
  } kCases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}},
      {{0, 0, 5, 5}, {10, 10, 20, 20}, {10, 10, 5, 5}, {0, 0, 20, 20}},  // disjoint: inside out
      {{1, 2, 3, 4}, null, null, {1, 2, 3, 4}},
      {null, {1, 2, 3, 4}, null, {1, 2, 3, 4}},
      {null, null, null, null},
      // An empty but non-null rectangle counts like any other.
      {{5, 5, 5, 5}, {0, 0, 10, 10}, {5, 5, 5, 5}, {0, 0, 10, 10}},
      {{-5, -5, 5, 5}, {0, 0, 0, 0}, null, {-5, -5, 5, 5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " with " << c.b);
    TRect r = c.a;
    EXPECT_EQ(&(r &= c.b), &r);
    EXPECT_EQ(r, c.intersection);
    r = c.a;
    EXPECT_EQ(&(r |= c.b), &r);
    EXPECT_EQ(r, c.bounds);
  }
}

TEST(Geometry, SubtractInItsOrder) {
  const TRect a(0, 0, 10, 10);
  const struct {
    TRect b;
    std::vector<TRect> pieces;
  } kCases[] = {
      {{2, 3, 5, 7}, {{0, 0, 10, 3}, {0, 7, 10, 10}, {0, 3, 2, 7}, {5, 3, 10, 7}}},
      {{10, 0, 20, 10}, {a}},  // shares an edge only
      {{0, 10, 10, 20}, {a}},
      {{-5, -5, -1, -1}, {a}},
      {{-1, -1, 11, 11}, {}},  // covers it
      {{0, 0, 10, 10}, {}},
      {{-5, 4, 15, 6}, {{0, 0, 10, 4}, {0, 6, 10, 10}}},  // a band through the middle
      {{5, -5, 15, 15}, {{0, 0, 5, 10}}},                 // the right half
      {{3, 8, 20, 20}, {{0, 0, 10, 8}, {0, 8, 3, 10}}},   // a corner
      {{2, 3, 5, 20}, {{0, 0, 10, 3}, {0, 3, 2, 10}, {5, 3, 10, 10}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "minus " << c.b);
    TRect result[4];
    const int count = a.Subtract(c.b, result);
    EXPECT_EQ(std::vector<TRect>(result, result + count), c.pieces);
  }
}

template <typename T>
std::string Printed(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

TEST(Geometry, TextOutput) {
  EXPECT_EQ(Printed(TRect(1, 2, 3, 4)), "(1,2-3,4)");
  EXPECT_EQ(Printed(TSize(10, 20)), "(10x20)");
  EXPECT_EQ(Printed(TPoint(-1, 5)), "(-1,5)");
  EXPECT_EQ(Printed(TRect(-32768, 32767, -1, 0)), "(-32768,32767--1,0)");
  EXPECT_EQ(Printed(TPointL(-2147483647 - 1, 2147483647)), "(-2147483648,2147483647)");
  EXPECT_EQ(Printed(TPointF(1.5f, -0.25f)), "(1.5,-0.25)");

  // The stream's formatting applies to each item, the delimiters included.
  std::ostringstream os;
  os << std::hex << std::showbase << TPoint(255, 16) << ' ' << std::setw(3) << TSize(1, 2);
  EXPECT_EQ(os.str(), "(0xff,0x10)   (0x1x0x2)");

  // Coordinates go out as 32-bit longs: in hex a negative one shows 8 digits, not 16.
  std::ostringstream hex;
  hex << std::hex << TPoint(-1, 5) << TRect(-2, 0, 0, 0) << TPointL(-2147483647 - 1, -1);
  EXPECT_EQ(hex.str(), "(ffffffff,5)(fffffffe,0-0,0)(80000000,ffffffff)");
}

TEST(Geometry, TextInput) {
  {
    TPoint p;
    std::istringstream is("[7;8]");
    EXPECT_TRUE(is >> p);
    EXPECT_EQ(p, TPoint(7, 8));
  }
  {
    TRect r;
    std::istringstream is(" ( 1 , 2 - 3 , 4 ) ");
    EXPECT_TRUE(is >> r);
    EXPECT_EQ(r, TRect(1, 2, 3, 4));
  }
  {
    TRect r;
    std::istringstream is("(1,2-3,4)(-5,-6--7,-8)");
    EXPECT_TRUE(is >> r);
    EXPECT_EQ(r, TRect(1, 2, 3, 4));
    EXPECT_TRUE(is >> r);
    EXPECT_EQ(r, TRect(-5, -6, -7, -8));
  }
  {
    TSize s;
    std::istringstream is("(10x20)");
    EXPECT_TRUE(is >> s);
    EXPECT_EQ(s, TSize(10, 20));
  }
  {
    TPointL p;
    std::istringstream is("(-2147483648,70000)");
    EXPECT_TRUE(is >> p);
    EXPECT_EQ(p, TPointL(-2147483647 - 1, 70000));
  }
  {
    TPointF p;
    std::istringstream is("(1.5,-0.25)");
    EXPECT_TRUE(is >> p);
    EXPECT_EQ(p, TPointF(1.5f, -0.25f));
  }
}

TEST(Geometry, TextInputFailures) {
  {
    // A number out of the 16-bit range fails the stream; the rest of the sequence reads nothing.
    TPoint p(9, 9);
    std::istringstream is("(40000,5)");
    EXPECT_FALSE(is >> p);
    EXPECT_EQ(p.y, 9);
  }
  {
    TRect r(9, 9, 9, 9);
    std::istringstream is("(1,2-");
    EXPECT_FALSE(is >> r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom, 9);
  }
  {
    TSize s(9, 9);
    std::istringstream is("(a,b)");
    EXPECT_FALSE(is >> s);
    EXPECT_EQ(s.cy, 9);
  }
}

}  // namespace
}  // namespace torva
