// SPDX-License-Identifier: MIT
#include <torva/geometry.h>
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "support/persist.h"

namespace torva {
namespace {

using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;
using torva_test::kHeader100;
using torva_test::ReadBack;
using torva_test::Written;

TEST(GeometryPersist, BytesOnACurrentStream) {
  EXPECT_EQ(Hex(Written(TPoint(-1, 2))), "FF FF FF FF 02 00 00 00");
  // Coordinates are 16-bit values widened with their sign to 4 bytes, low byte first: -32768 is
  // 0xFFFF8000 and goes out as 00 80 FF FF, while 32767 gets a zero high word.
  EXPECT_EQ(Hex(Written(TSize(-32768, 32767))), "00 80 FF FF FF 7F 00 00");
  EXPECT_EQ(Hex(Written(TRect(1, -2, 0x1234, -0x1234))),
            "01 00 00 00 FE FF FF FF 34 12 00 00 CC ED FF FF");
  EXPECT_EQ(Hex(Written(TPointL(0x12345678, -2))), "78 56 34 12 FE FF FF FF");
  // Floats go out as their IEEE bit patterns: 1.0 is 0x3F800000 and -2.5 is 0xC0200000, low byte
  // first.
  EXPECT_EQ(Hex(Written(TPointF(1.0f, -2.5f))), "00 00 80 3F 00 00 20 C0");
}

TEST(GeometryPersist, ReadsEveryStreamVersion) {
  // Points, sizes and rectangles read words: 2 bytes without a header, 4 bytes with one.
  const Bytes word16 = B({0xFF, 0xFF, 0x02, 0x00});
  const Bytes word32 = B({0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00});
  // In the last row the words are 0x3412FFFF and 0x00010002. Their low halves are 0xFFFF and 2,
  // which gives -1 and 2 like the other rows.
  const struct {
    const char* name;
    Bytes bytes;
  } kPoints[] = {
      {"version 0", word16},
      {"version 0x100", kHeader100 + word32},
      {"version 0x101", kHeader + word32},
      // The high word of a 32-bit coordinate is dropped, whatever it holds.
      {"high words", kHeader + B({0xFF, 0xFF, 0x12, 0x34, 0x02, 0x00, 0x01, 0x00})},
  };
  for (const auto& c : kPoints) {
    SCOPED_TRACE(c.name);
    // Starts false, so a ReadBack that never sets it fails the first check.
    bool good = false;
    EXPECT_EQ(ReadBack<TPoint>(c.bytes, &good), TPoint(-1, 2));
    EXPECT_TRUE(good);
    EXPECT_EQ(ReadBack<TSize>(c.bytes, &good), TSize(-1, 2));
    EXPECT_TRUE(good);
  }
  bool good = false;
  // Without a header each coordinate takes 2 bytes, so 8 bytes fill the rectangle; FD FF is
  // 0xFFFD, or -3.
  EXPECT_EQ(ReadBack<TRect>(B({1, 0, 2, 0, 3, 0, 0xFD, 0xFF}), &good), TRect(1, 2, 3, -3));
  EXPECT_TRUE(good);

  // Long and float points are 4 raw bytes a coordinate in every version.
  const Bytes raw = B({0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF});
  for (const Bytes& bytes : {raw, kHeader100 + raw, kHeader + raw}) {
    EXPECT_EQ(ReadBack<TPointL>(bytes, &good), TPointL(0x12345678, -2));
    EXPECT_TRUE(good);
  }
  EXPECT_EQ(ReadBack<TPointF>(B({0, 0, 0x80, 0x3F, 0, 0, 0x20, 0xC0}), &good),
            TPointF(1.0f, -2.5f));
  EXPECT_TRUE(good);
}

TEST(GeometryPersist, RoundTrips) {
  std::stringbuf buf;
  {
    opstream os(&buf);
    os << TPoint(-32768, 32767) << TSize(0, -1) << TRect(-5, 6, -7, 8)
       << TPointL(std::numeric_limits<std::int32_t>::min(), 1)
       << TPointF(std::numeric_limits<float>::denorm_min(), -0.0f);
    ASSERT_TRUE(os.good());
  }
  // The header is written once for the stream, not per object. The five values add 48 bytes: 8 for
  // each two-coordinate type and 16 for the rectangle.
  EXPECT_EQ(buf.str().size(), kHeader.size() + 8 + 8 + 16 + 8 + 8);
  ipstream is(&buf);
  // Read in the order written: the bytes carry no type marks, so another order would still read,
  // but into the wrong values.
  TPoint p;
  TSize s;
  TRect r;
  TPointL l;
  TPointF f;
  is >> p >> s >> r >> l >> f;
  ASSERT_TRUE(is.good());
  EXPECT_EQ(p, TPoint(-32768, 32767));
  EXPECT_EQ(s, TSize(0, -1));
  EXPECT_EQ(r, TRect(-5, 6, -7, 8));
  EXPECT_EQ(l, TPointL(std::numeric_limits<std::int32_t>::min(), 1));
  // The smallest denormal survives only if the bits are stored unchanged, without rounding or
  // flushing to zero.
  EXPECT_EQ(f.x, std::numeric_limits<float>::denorm_min());
  // -0.0f compares equal to 0.0f, so only the sign bit can show that it was kept.
  EXPECT_TRUE(std::signbit(f.y));
}

TEST(GeometryPersist, ShortInputFailsTheStream) {
  // Starts true, so the failure has to be reported by the read itself.
  bool good = true;
  // The second coordinate is missing: it reads as 0.
  EXPECT_EQ(ReadBack<TPoint>(kHeader + B({5, 0, 0, 0, 1}), &good, TPoint(9, 9)), TPoint(5, 0));
  EXPECT_FALSE(good);
  // The third argument is the value held before the read. Only left gets both its bytes; top has
  // the single byte 2 and still reads as 0, and right and bottom also become 0 instead of keeping
  // 9.
  EXPECT_EQ(ReadBack<TRect>(B({1, 0, 2}), &good, TRect(9, 9, 9, 9)), TRect(1, 0, 0, 0));
  EXPECT_FALSE(good);
  // Raw coordinates keep the bytes that arrived; nothing more is read after the failure.
  EXPECT_EQ(ReadBack<TPointL>(B({0x01, 0x02}), &good, TPointL(-1, 7)),
            TPointL(static_cast<std::int32_t>(0xFFFF0201u), 7));
  // The two bytes replaced the low half of the starting -1, giving 0xFFFF0201, and y kept its 7.
  EXPECT_FALSE(good);
}

}  // namespace
}  // namespace torva
