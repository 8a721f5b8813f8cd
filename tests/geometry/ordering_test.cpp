// SPDX-License-Identifier: MIT
// Ordering and hashing of the geometry types.
#include <torva/geometry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "support/ordering.h"

namespace torva {
namespace {

using testing::ExpectOrderedAndHashable;

TEST(GeometryOrdering, LexicographicByDeclaredCoordinates) {
  // Lists are given in ascending order. The first coordinate decides and the second only breaks
  // ties, so (-32768, 5) comes before (-1, -1).
  ExpectOrderedAndHashable<TPoint>(
      {{-32768, 5}, {-1, -1}, {-1, 0}, {0, -32768}, {0, 0}, {0, 1}, {1, -5}, {32767, 32767}});
  ExpectOrderedAndHashable<TSize>({{-1, 9}, {0, 0}, {0, 1}, {1, 0}, {2, -3}});
  // The order is left, top, right, bottom: {0, 1, -5, -5} follows {0, 0, 1, 0} because top decides
  // before right is looked at.
  ExpectOrderedAndHashable<TRect>({{-1, 0, 0, 0},
                                   {0, 0, 0, 0},
                                   {0, 0, 0, 1},
                                   {0, 0, 1, 0},
                                   {0, 1, -5, -5},
                                   {1, -1, 0, 0},
                                   {1, 0, 0, 0}});
  // 65536 has a zero low word, so a comparison cut to 16 bits would confuse it with 0.
  ExpectOrderedAndHashable<TPointL>(
      {{-2147483647 - 1, 0}, {-1, 2147483647}, {0, -1}, {0, 0}, {65536, 0}, {65536, 1}});
  ExpectOrderedAndHashable<TPointF>({{-1.5f, 0}, {0, -1}, {0, 0}, {0, 0.25f}, {1e30f, 0}});
}

TEST(GeometryOrdering, SignedZerosAreOneKeyAndNaNIsUnordered) {
  const TPointF zero(0.0f, 0.0f), negative(-0.0f, -0.0f);
  EXPECT_EQ(zero, negative);
  // The two zeros differ in their sign bit, yet equal keys must hash alike, so the hash cannot
  // simply use the raw bits.
  EXPECT_EQ(std::hash<TPointF>{}(zero), std::hash<TPointF>{}(negative));
  const TPointF nan(std::nanf(""), 0);
  EXPECT_FALSE(nan < zero || zero < nan || nan <= zero || nan >= zero || nan > zero);
}

TEST(GeometryOrdering, UsableAsMapKeys) {
  std::map<TPoint, int> byPoint{{TPoint(2, 1), 1}, {TPoint(1, 2), 2}, {TPoint(1, 1), 3}};
  std::vector<int> order;
  for (const auto& entry : byPoint) order.push_back(entry.second);
  // The map walks its keys as (1,1), (1,2), (2,1), which gives the values 3, 2, 1 whatever the
  // insertion order.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

}  // namespace
}  // namespace torva
