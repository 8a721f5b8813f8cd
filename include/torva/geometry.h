// SPDX-License-Identifier: MIT
// Plane geometry: TPoint, TSize, TRect, TPointL, TPointF.
//
// Plain value types in the platform's coordinate units: 16-bit integer points, sizes and
// rectangles, and points with 32-bit integer and with single-precision coordinates. Rectangles
// offset, inflate, normalise, intersect, unite and subtract; points and sizes have an integer
// magnitude. Every type prints and reads a bracketed text form, and streams persistently:
//
//   torva::TRect r(0, 0, 10, 10);
//   r &= torva::TRect(5, 5, 20, 20);           // (5,5-10,10)
//   torva::TRect pieces[4];
//   int n = torva::TRect(0, 0, 10, 10).Subtract(r, pieces);   // 2: the top band, the left band
//   std::cout << r << torva::TSize(10, 20);    // "(5,5-10,10)(10x20)"
//
// warning: the integer coordinates are 16-bit, and Offset and Inflate wrap around at the ends of
// that range (32767 + 1 is -32768) instead of saturating.
//
// A rectangle is null when all four coordinates are 0; intersection and union treat a null
// rectangle specially, an empty but non-null one (right <= left or bottom <= top) like any other.
#ifndef TORVA_GEOMETRY_H
#define TORVA_GEOMETRY_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>

namespace torva {

class ipstream;
class opstream;

// The integer part of the square root of n; 0 for n <= 0. Never more than 32767: every n from
// 32768 squared (1073741824) up gives 32767.
TORVA_API std::int16_t Sqrt(std::int32_t n);

class TORVA_API TPoint {
 public:
  constexpr TPoint() : x(0), y(0) {}
  constexpr TPoint(std::int16_t x_, std::int16_t y_) : x(x_), y(y_) {}

  // Length of the vector (0, 0)-(x, y), by Sqrt; at most 32767.
  std::int16_t Magnitude() const;

  friend constexpr bool operator==(const TPoint& a, const TPoint& b) {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const TPoint& a, const TPoint& b) { return !(a == b); }

  std::int16_t x;
  std::int16_t y;
};

class TORVA_API TSize {
 public:
  constexpr TSize() : cx(0), cy(0) {}
  constexpr TSize(std::int16_t cx_, std::int16_t cy_) : cx(cx_), cy(cy_) {}

  // Length of the diagonal, by Sqrt; at most 32767.
  std::int16_t Magnitude() const;

  friend constexpr bool operator==(const TSize& a, const TSize& b) {
    return a.cx == b.cx && a.cy == b.cy;
  }
  friend constexpr bool operator!=(const TSize& a, const TSize& b) { return !(a == b); }

  std::int16_t cx;  // width
  std::int16_t cy;  // height
};

class TORVA_API TRect {
 public:
  constexpr TRect() : left(0), top(0), right(0), bottom(0) {}
  constexpr TRect(std::int16_t left_, std::int16_t top_, std::int16_t right_, std::int16_t bottom_)
      : left(left_), top(top_), right(right_), bottom(bottom_) {}
  // The rectangle from the corner `topLeft` to the corner `bottomRight`.
  constexpr TRect(const TPoint& topLeft, const TPoint& bottomRight)
      : left(topLeft.x), top(topLeft.y), right(bottomRight.x), bottom(bottomRight.y) {}

  // True when all four coordinates are 0.
  constexpr bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // True when the rectangle encloses no point: right <= left or bottom <= top.
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  constexpr TPoint TopLeft() const { return TPoint(left, top); }
  constexpr TPoint BottomRight() const { return TPoint(right, bottom); }

  // Swaps left and right if right < left, then top and bottom if bottom < top.
  TRect& Normalize();
  // Moves all four sides by (dx, dy), wrapping in 16 bits.
  TRect& Offset(std::int16_t dx, std::int16_t dy);
  // Moves left and top out by (dx, dy) and right and bottom out by the same (inwards for
  // negative amounts), wrapping in 16 bits.
  TRect& Inflate(std::int16_t dx, std::int16_t dy);
  // Intersection. A null rectangle stays null; intersecting with a null one makes this null.
  // Otherwise the larger left and top and the smaller right and bottom: rectangles that do not
  // overlap give an inside-out result (right < left or bottom < top), neither normalised nor null.
  TRect& operator&=(const TRect& other);
  // Bounding rectangle of both. A null `other` changes nothing; a null rectangle becomes `other`.
  TRect& operator|=(const TRect& other);

  // Writes the parts of this rectangle that lie outside `other` into result[0..3] and returns
  // how many it wrote. Rectangles that do not overlap (sharing an edge is no overlap) give this
  // rectangle itself; one that covers it gives 0. Otherwise, in this order and each only where it
  // exists: the top band and the bottom band (each as wide as this rectangle), then the left band
  // and the right band (each as high as the part the two share). The pieces do not overlap.
  //
  // warning: `result` must have room for 4 rectangles.
  int Subtract(const TRect& other, TRect result[]) const;

  friend constexpr bool operator==(const TRect& a, const TRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  friend constexpr bool operator!=(const TRect& a, const TRect& b) { return !(a == b); }

  std::int16_t left;
  std::int16_t top;
  std::int16_t right;
  std::int16_t bottom;
};

class TORVA_API TPointL {
 public:
  constexpr TPointL() : x(0), y(0) {}
  constexpr TPointL(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}
  constexpr TPointL(const TPoint& p) : x(p.x), y(p.y) {}  // NOLINT: widening is lossless

  friend constexpr bool operator==(const TPointL& a, const TPointL& b) {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const TPointL& a, const TPointL& b) { return !(a == b); }

  std::int32_t x;
  std::int32_t y;
};

class TORVA_API TPointF {
 public:
  constexpr TPointF() : x(0), y(0) {}
  constexpr TPointF(float x_, float y_) : x(x_), y(y_) {}

  friend constexpr bool operator==(const TPointF& a, const TPointF& b) {
    return a.x == b.x && a.y == b.y;
  }
  friend constexpr bool operator!=(const TPointF& a, const TPointF& b) { return !(a == b); }

  float x;
  float y;
};

static_assert(sizeof(TPoint) == 4 && sizeof(TSize) == 4 && sizeof(TRect) == 8,
              "16-bit coordinates, no padding");
static_assert(sizeof(TPointL) == 8 && sizeof(TPointF) == 8, "32-bit coordinates, no padding");
static_assert(sizeof(float) == 4, "TPointF holds single-precision values");

// Ordering, for sorted containers and algorithms: lexicographic by the coordinates in the order
// they are declared (x then y; cx then cy; left, top, right, bottom). It says nothing about
// position or area, only gives a strict weak order consistent with ==. For TPointF a NaN
// coordinate is unordered, as for float itself.
namespace detail {
template <class A>
constexpr bool LexLess(const A& a0, const A& b0, const A& a1, const A& b1) {
  return a0 < b0 || (a0 == b0 && a1 < b1);
}
}  // namespace detail

constexpr bool operator<(const TPoint& a, const TPoint& b) {
  return detail::LexLess(a.x, b.x, a.y, b.y);
}
constexpr bool operator<(const TSize& a, const TSize& b) {
  return detail::LexLess(a.cx, b.cx, a.cy, b.cy);
}
constexpr bool operator<(const TRect& a, const TRect& b) {
  return a.TopLeft() < b.TopLeft() ||
         (a.TopLeft() == b.TopLeft() && a.BottomRight() < b.BottomRight());
}
constexpr bool operator<(const TPointL& a, const TPointL& b) {
  return detail::LexLess(a.x, b.x, a.y, b.y);
}
constexpr bool operator<(const TPointF& a, const TPointF& b) {
  return detail::LexLess(a.x, b.x, a.y, b.y);
}
// The other three from operator< and == (for TPointF with a NaN they are false, as for float).
constexpr bool operator>(const TPoint& a, const TPoint& b) { return b < a; }
constexpr bool operator<=(const TPoint& a, const TPoint& b) { return a < b || a == b; }
constexpr bool operator>=(const TPoint& a, const TPoint& b) { return b < a || a == b; }
constexpr bool operator>(const TSize& a, const TSize& b) { return b < a; }
constexpr bool operator<=(const TSize& a, const TSize& b) { return a < b || a == b; }
constexpr bool operator>=(const TSize& a, const TSize& b) { return b < a || a == b; }
constexpr bool operator>(const TRect& a, const TRect& b) { return b < a; }
constexpr bool operator<=(const TRect& a, const TRect& b) { return a < b || a == b; }
constexpr bool operator>=(const TRect& a, const TRect& b) { return b < a || a == b; }
constexpr bool operator>(const TPointL& a, const TPointL& b) { return b < a; }
constexpr bool operator<=(const TPointL& a, const TPointL& b) { return a < b || a == b; }
constexpr bool operator>=(const TPointL& a, const TPointL& b) { return b < a || a == b; }
constexpr bool operator>(const TPointF& a, const TPointF& b) { return b < a; }
constexpr bool operator<=(const TPointF& a, const TPointF& b) { return a < b || a == b; }
constexpr bool operator>=(const TPointF& a, const TPointF& b) { return b < a || a == b; }

// Text form. Points print as "(x,y)", sizes as "(cxxcy)" (e.g. "(10x20)"), rectangles as
// "(left,top-right,bottom)", every delimiter one character and every number with the stream's
// current formatting (integers as 32-bit longs, so -1 in hex is "ffffffff"; TPointF coordinates
// as long double).
TORVA_API std::ostream& operator<<(std::ostream& os, const TPoint& p);
TORVA_API std::ostream& operator<<(std::ostream& os, const TSize& s);
TORVA_API std::ostream& operator<<(std::ostream& os, const TRect& r);
TORVA_API std::ostream& operator<<(std::ostream& os, const TPointL& p);
TORVA_API std::ostream& operator<<(std::ostream& os, const TPointF& p);

// Text input: alternately one character and one number, starting and ending with a character
// (five items for points and sizes, nine for rectangles). The delimiter characters are read but
// not checked, so "[7;8]" reads as the point (7, 8). Numbers are read as 16-bit integers for
// TPoint, TSize and TRect, as 32-bit integers for TPointL and as floats for TPointF, straight into
// the fields in order. A failure sets the stream's state and the remaining items read nothing.
TORVA_API std::istream& operator>>(std::istream& is, TPoint& p);
TORVA_API std::istream& operator>>(std::istream& is, TSize& s);
TORVA_API std::istream& operator>>(std::istream& is, TRect& r);
TORVA_API std::istream& operator>>(std::istream& is, TPointL& p);
TORVA_API std::istream& operator>>(std::istream& is, TPointF& p);

// Persistent form (include <torva/pstream.h> to use it). TPoint, TSize and TRect write each
// coordinate as a 32-bit word, sign-extended (the point (-1, 2) is FF FF FF FF 02 00 00 00), and
// read each with ipstream::readWord, keeping the low 16 bits; so a stream without a version header
// holds 16-bit words. TPointL and TPointF write the 4 bytes of each coordinate, little-endian (the
// float as its single-precision bits), in every stream version. A failed stream leaves the
// coordinates read after the failure at what the stream's reads give (0 for words).
TORVA_API opstream& operator<<(opstream& os, const TPoint& p);
TORVA_API opstream& operator<<(opstream& os, const TSize& s);
TORVA_API opstream& operator<<(opstream& os, const TRect& r);
TORVA_API opstream& operator<<(opstream& os, const TPointL& p);
TORVA_API opstream& operator<<(opstream& os, const TPointF& p);
TORVA_API ipstream& operator>>(ipstream& is, TPoint& p);
TORVA_API ipstream& operator>>(ipstream& is, TSize& s);
TORVA_API ipstream& operator>>(ipstream& is, TRect& r);
TORVA_API ipstream& operator>>(ipstream& is, TPointL& p);
TORVA_API ipstream& operator>>(ipstream& is, TPointF& p);

}  // namespace torva

// Hashing, for the unordered containers: the coordinates packed into one 64-bit value, hashed
// as that. Equal values hash alike (a TPointF coordinate of -0.0 hashes as 0.0).
namespace torva::detail {
constexpr std::uint64_t Pack(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
  return std::uint64_t{a} | std::uint64_t{b} << 16 | std::uint64_t{c} << 32 |
         std::uint64_t{d} << 48;
}
constexpr std::uint64_t Pack(std::uint32_t a, std::uint32_t b) {
  return std::uint64_t{a} | std::uint64_t{b} << 32;
}
inline std::uint32_t FloatBits(float f) {
  if (f == 0.0f) f = 0.0f;  // one hash for both zeros, which compare equal
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
inline std::size_t Hash64(std::uint64_t v) { return std::hash<std::uint64_t>{}(v); }
}  // namespace torva::detail

template <>
struct std::hash<torva::TPoint> {
  std::size_t operator()(const torva::TPoint& p) const noexcept {
    return torva::detail::Hash64(torva::detail::Pack(std::uint16_t(p.x), std::uint16_t(p.y), 0, 0));
  }
};
template <>
struct std::hash<torva::TSize> {
  std::size_t operator()(const torva::TSize& s) const noexcept {
    return torva::detail::Hash64(
        torva::detail::Pack(std::uint16_t(s.cx), std::uint16_t(s.cy), 0, 0));
  }
};
template <>
struct std::hash<torva::TRect> {
  std::size_t operator()(const torva::TRect& r) const noexcept {
    return torva::detail::Hash64(torva::detail::Pack(std::uint16_t(r.left), std::uint16_t(r.top),
                                                     std::uint16_t(r.right),
                                                     std::uint16_t(r.bottom)));
  }
};
template <>
struct std::hash<torva::TPointL> {
  std::size_t operator()(const torva::TPointL& p) const noexcept {
    return torva::detail::Hash64(torva::detail::Pack(std::uint32_t(p.x), std::uint32_t(p.y)));
  }
};
template <>
struct std::hash<torva::TPointF> {
  std::size_t operator()(const torva::TPointF& p) const noexcept {
    return torva::detail::Hash64(
        torva::detail::Pack(torva::detail::FloatBits(p.x), torva::detail::FloatBits(p.y)));
  }
};

#endif  // C++17
#endif  // TORVA_GEOMETRY_H
