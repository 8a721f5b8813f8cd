// SPDX-License-Identifier: MIT
#include <torva/geometry.h>

#include <cstdint>
#include <istream>
#include <ostream>

namespace torva {

namespace {

// 16-bit sum with wrap-around: the 32-bit result taken modulo 2^16.
std::int16_t Wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Sqrt of x*x + y*y. Both squares are at most 2^30, so the sum fits an unsigned 32-bit value; it
// exceeds the signed range only for (-32768, -32768), whose length is past 32767 anyway.
std::int16_t Hypot(std::int16_t x, std::int16_t y) {
  const std::uint32_t sum = static_cast<std::uint32_t>(std::int32_t{x} * x) +
                            static_cast<std::uint32_t>(std::int32_t{y} * y);
  if (sum > static_cast<std::uint32_t>(INT32_MAX)) return INT16_MAX;
  return Sqrt(static_cast<std::int32_t>(sum));
}

// A coordinate as the library's 32-bit long, for text output.
std::int32_t AsLong(std::int32_t value) { return value; }

template <typename T>
const T& Larger(const T& a, const T& b) {
  return a < b ? b : a;
}

template <typename T>
const T& Smaller(const T& a, const T& b) {
  return b < a ? b : a;
}

}  // namespace

std::int16_t Sqrt(std::int32_t n) {
  if (n <= 0) return 0;
  // One result bit per step, from the highest a 16-bit result can hold. t <= 0x7FFF, so t * t
  // (at most 0x3FFF0001) never overflows 32 bits.
  std::int32_t root = 0;
  for (std::int32_t bit = 0x4000; bit != 0; bit >>= 1) {
    const std::int32_t trial = root + bit;
    if (trial * trial <= n) root = trial;
  }
  return static_cast<std::int16_t>(root);
}

std::int16_t TPoint::Magnitude() const { return Hypot(x, y); }

std::int16_t TSize::Magnitude() const { return Hypot(cx, cy); }

TRect& TRect::Normalize() {
  if (right < left) {
    const std::int16_t swap = left;
    left = right;
    right = swap;
  }
  if (bottom < top) {
    const std::int16_t swap = top;
    top = bottom;
    bottom = swap;
  }
  return *this;
}

TRect& TRect::Offset(std::int16_t dx, std::int16_t dy) {
  left = Wrap16(left + dx);
  top = Wrap16(top + dy);
  right = Wrap16(right + dx);
  bottom = Wrap16(bottom + dy);
  return *this;
}

TRect& TRect::Inflate(std::int16_t dx, std::int16_t dy) {
  left = Wrap16(left - dx);
  top = Wrap16(top - dy);
  right = Wrap16(right + dx);
  bottom = Wrap16(bottom + dy);
  return *this;
}

TRect& TRect::operator&=(const TRect& other) {
  if (IsNull()) return *this;
  if (other.IsNull()) {
    *this = TRect();
    return *this;
  }
  left = Larger(left, other.left);
  top = Larger(top, other.top);
  right = Smaller(right, other.right);
  bottom = Smaller(bottom, other.bottom);
  return *this;
}

TRect& TRect::operator|=(const TRect& other) {
  if (other.IsNull()) return *this;
  if (IsNull()) {
    *this = other;
    return *this;
  }
  left = Smaller(left, other.left);
  top = Smaller(top, other.top);
  right = Larger(right, other.right);
  bottom = Larger(bottom, other.bottom);
  return *this;
}

int TRect::Subtract(const TRect& other, TRect result[]) const {
  const TRect& a = *this;
  const TRect& b = other;
  const bool overlap = b.right > a.left && a.right > b.left && b.bottom > a.top && b.top < a.bottom;
  if (!overlap) {
    result[0] = a;
    return 1;
  }
  // The side bands cover only the rows the two share, so no piece overlaps another.
  const std::int16_t sharedTop = Larger(a.top, b.top);
  const std::int16_t sharedBottom = Smaller(a.bottom, b.bottom);
  int count = 0;
  if (b.top > a.top) result[count++] = TRect(a.left, a.top, a.right, b.top);
  if (b.bottom < a.bottom) result[count++] = TRect(a.left, b.bottom, a.right, a.bottom);
  if (b.left > a.left) result[count++] = TRect(a.left, sharedTop, b.left, sharedBottom);
  if (b.right < a.right) result[count++] = TRect(b.right, sharedTop, a.right, sharedBottom);
  return count;
}

// Text output: each delimiter goes in as one character and each number as one insertion, so the
// stream's width, fill, base and precision apply to each item as they would in a caller's chain.
// Integer coordinates go in as the library's 32-bit long, not the wider native long, so that a
// negative one printed in hex or octal shows the 32-bit two's complement ("ffffffff" for -1).

std::ostream& operator<<(std::ostream& os, const TPoint& p) {
  return os << '(' << AsLong(p.x) << ',' << AsLong(p.y) << ')';
}

std::ostream& operator<<(std::ostream& os, const TSize& s) {
  return os << '(' << AsLong(s.cx) << 'x' << AsLong(s.cy) << ')';
}

std::ostream& operator<<(std::ostream& os, const TRect& r) {
  return os << '(' << AsLong(r.left) << ',' << AsLong(r.top) << '-' << AsLong(r.right) << ','
            << AsLong(r.bottom) << ')';
}

std::ostream& operator<<(std::ostream& os, const TPointL& p) {
  return os << '(' << AsLong(p.x) << ',' << AsLong(p.y) << ')';
}

std::ostream& operator<<(std::ostream& os, const TPointF& p) {
  return os << '(' << static_cast<long double>(p.x) << ',' << static_cast<long double>(p.y) << ')';
}

// Text input: character, number, character, ... The characters are taken whatever they are;
// once an extraction fails the stream's sentry makes the rest of the sequence a no-op.

std::istream& operator>>(std::istream& is, TPoint& p) {
  char delimiter;
  return is >> delimiter >> p.x >> delimiter >> p.y >> delimiter;
}

std::istream& operator>>(std::istream& is, TSize& s) {
  char delimiter;
  return is >> delimiter >> s.cx >> delimiter >> s.cy >> delimiter;
}

std::istream& operator>>(std::istream& is, TRect& r) {
  char delimiter;
  return is >> delimiter >> r.left >> delimiter >> r.top >> delimiter >> r.right >> delimiter >>
         r.bottom >> delimiter;
}

std::istream& operator>>(std::istream& is, TPointL& p) {
  char delimiter;
  return is >> delimiter >> p.x >> delimiter >> p.y >> delimiter;
}

std::istream& operator>>(std::istream& is, TPointF& p) {
  char delimiter;
  return is >> delimiter >> p.x >> delimiter >> p.y >> delimiter;
}

}  // namespace torva
