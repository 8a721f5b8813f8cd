// SPDX-License-Identifier: MIT
// Comparisons and hashing of resource ids: by value, not by where a name is stored.
#include <torva/droplet.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "support/ordering.h"

namespace torva {
namespace {

TEST(ResIdOrdering, IdsByNumberThenNamesByText) {
  testing::ExpectOrderedAndHashable<TResId>({TResId(), TResId(1), TResId(100), TResId(65535),
                                             TResId("A"), TResId("AB"), TResId("B"), TResId("a")});
}

TEST(ResIdOrdering, NamesInDifferentArraysAreEqual) {
  std::string one = "MAINMENU", two = "MAINMENU";
  const TResId a(one.c_str()), b(two.c_str());
  ASSERT_NE(a.GetString(), b.GetString());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a < b || b < a);
  std::unordered_set<TResId> set{a};
  EXPECT_EQ(set.count(b), 1u);
  // An integer id is never equal to a name, even one spelling its number.
  EXPECT_NE(TResId(100), TResId("100"));
  EXPECT_EQ(TResId(65536 + 7), TResId(7));  // ids are taken modulo 65536
}

TEST(ResIdOrdering, ComparingWithACStringStillComparesAddresses) {
  static const char name[] = "ICON";
  const TResId id(name);
  EXPECT_TRUE(id == name);
  const std::string copy = "ICON";
  EXPECT_FALSE(id == copy.c_str());
}

}  // namespace
}  // namespace torva
