// SPDX-License-Identifier: MIT
// One check for value types with comparisons and std::hash: given values in strictly ascending
// order, every pair must compare as its positions do, and an unordered_set must hold each value
// once and find it again from a copy.
#ifndef TORVA_TESTS_SUPPORT_ORDERING_H
#define TORVA_TESTS_SUPPORT_ORDERING_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

namespace torva::testing {

template <class T>
void ExpectOrderedAndHashable(const std::vector<T>& ascending) {
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << "values " << i << " and " << j);
      const T& a = ascending[i];
      const T& b = ascending[j];
      EXPECT_EQ(a == b, i == j);
      EXPECT_EQ(a != b, i != j);
      EXPECT_EQ(a < b, i < j);
      EXPECT_EQ(a > b, i > j);
      EXPECT_EQ(a <= b, i <= j);
      EXPECT_EQ(a >= b, i >= j);
    }
  }
  std::unordered_set<T> set(ascending.begin(), ascending.end());
  set.insert(ascending.begin(), ascending.end());
  EXPECT_EQ(set.size(), ascending.size());
  for (const T& value : ascending) {
    const T copy = value;
    EXPECT_EQ(set.count(copy), 1u);
    EXPECT_EQ(std::hash<T>{}(copy), std::hash<T>{}(value));
  }
}

}  // namespace torva::testing

#endif  // TORVA_TESTS_SUPPORT_ORDERING_H
