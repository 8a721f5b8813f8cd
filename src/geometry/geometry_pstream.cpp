// SPDX-License-Identifier: MIT
// The persistent form of the geometry types, in the primitives of the persistent streams.
#include <torva/geometry.h>
#include <torva/pstream.h>

#include <cstring>

namespace torva {

namespace {

void WriteCoordinate(opstream& os, std::int16_t value) {
  // Sign-extended to 32 bits, so that -1 goes out as FF FF FF FF.
  os.writeWord32(static_cast<std::uint32_t>(std::int32_t{value}));
}

std::int16_t ReadCoordinate(ipstream& is) {
  // A word of 4 bytes in current streams, 2 in streams without a header; the low 16 bits count.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(is.readWord()));
}

// 32-bit values go out with writeWord32: their 4 bytes, least significant first, on any machine.
// They come back here rather than through readWord32, which gives 0 on a short read: the bytes
// that arrived replace the low ones of `bits`, as a read straight into the little-endian value
// would leave it.
std::uint32_t ReadFour(ipstream& is, std::uint32_t bits) {
  unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                            static_cast<unsigned char>(bits >> 16),
                            static_cast<unsigned char>(bits >> 24)};
  is.readBytes(bytes, sizeof bytes);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

std::uint32_t BitsOf(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::int32_t FromBits(std::uint32_t bits) {
  std::int32_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float FloatFromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

opstream& operator<<(opstream& os, const TPoint& p) {
  WriteCoordinate(os, p.x);
  WriteCoordinate(os, p.y);
  return os;
}

opstream& operator<<(opstream& os, const TSize& s) {
  WriteCoordinate(os, s.cx);
  WriteCoordinate(os, s.cy);
  return os;
}

opstream& operator<<(opstream& os, const TRect& r) {
  WriteCoordinate(os, r.left);
  WriteCoordinate(os, r.top);
  WriteCoordinate(os, r.right);
  WriteCoordinate(os, r.bottom);
  return os;
}

opstream& operator<<(opstream& os, const TPointL& p) {
  os.writeWord32(BitsOf(p.x));
  os.writeWord32(BitsOf(p.y));
  return os;
}

opstream& operator<<(opstream& os, const TPointF& p) {
  os.writeWord32(BitsOf(p.x));
  os.writeWord32(BitsOf(p.y));
  return os;
}

ipstream& operator>>(ipstream& is, TPoint& p) {
  p.x = ReadCoordinate(is);
  p.y = ReadCoordinate(is);
  return is;
}

ipstream& operator>>(ipstream& is, TSize& s) {
  s.cx = ReadCoordinate(is);
  s.cy = ReadCoordinate(is);
  return is;
}

ipstream& operator>>(ipstream& is, TRect& r) {
  r.left = ReadCoordinate(is);
  r.top = ReadCoordinate(is);
  r.right = ReadCoordinate(is);
  r.bottom = ReadCoordinate(is);
  return is;
}

ipstream& operator>>(ipstream& is, TPointL& p) {
  p.x = FromBits(ReadFour(is, BitsOf(p.x)));
  p.y = FromBits(ReadFour(is, BitsOf(p.y)));
  return is;
}

ipstream& operator>>(ipstream& is, TPointF& p) {
  p.x = FloatFromBits(ReadFour(is, BitsOf(p.x)));
  p.y = FloatFromBits(ReadFour(is, BitsOf(p.y)));
  return is;
}

}  // namespace torva
