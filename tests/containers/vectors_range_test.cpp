// SPDX-License-Identifier: MIT
// Vectors as ranges: range-for and <algorithm> over every layer, direct and indirect.
#include <torva/vectors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace torva {
namespace {

template <class V>
std::vector<int> Collect(const V& v) {
  std::vector<int> out;
  for (const int& x : v) out.push_back(x);
  return out;
}

TEST(VectorRange, FixedLayersCoverEveryCapacitySlot) {
  TVectorImp<int> v(4);
  int n = 0;
  for (int& x : v) x = ++n * 10;
  EXPECT_EQ(Collect(v), (std::vector<int>{10, 20, 30, 40}));
  const TVectorImp<int>& cv = v;
  EXPECT_EQ(std::accumulate(cv.begin(), cv.end(), 0), 100);
  TVectorImp<int> empty;
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(VectorRange, CountedLayersCoverTheCountOnlyAndFollowGrowth) {
  TCVectorImp<int> v(5, 5);  // capacity 5; the range ends at the count, not the capacity
  for (int x : {4, 1, 3}) v.Add(x);
  EXPECT_EQ(Collect(v), (std::vector<int>{4, 1, 3}));
  for (int x = 0; x < 20; ++x) v.Add(x);  // grows past capacity several times
  EXPECT_EQ(std::distance(v.begin(), v.end()), 23);
  std::sort(v.begin(), v.end());
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  EXPECT_EQ(std::find(v.begin(), v.end(), 19) - v.begin(), 22);
  EXPECT_EQ(std::find(v.begin(), v.end(), 99), v.end());
  EXPECT_EQ(std::count(v.begin(), v.end(), 1), 2);
  v.RemoveAt(1);  // one of the two 1s
  EXPECT_EQ(std::count(v.begin(), v.end(), 1), 1);
  EXPECT_EQ(v.end() - v.begin(), 22);
  v.MakeEmpty();
  EXPECT_EQ(v.begin(), v.end());
}

TEST(VectorRange, SortedLayerStaysUsableAfterAlgorithms) {
  TSVectorImp<int> v(5, 5);
  for (int x : {30, 10, 20, 10}) v.Add(x);
  EXPECT_EQ(Collect(v), (std::vector<int>{10, 10, 20, 30}));
  EXPECT_TRUE(std::binary_search(v.begin(), v.end(), 20));
  auto [lo, hi] = std::equal_range(v.begin(), v.end(), 10);
  EXPECT_EQ(hi - lo, 2);
  // Writing through the range and sorting again leaves Find working.
  for (int& x : v) x = -x;
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v.Find(-20), 1);
}

TEST(VectorRange, IndirectLayersYieldTheSlotPointers) {
  int a = 3, b = 1, c = 2;
  TICVectorImp<int> v(2, 2);
  v.Add(&a);
  v.Add(&b);
  v.Add(&c);
  std::vector<int*> seen(v.begin(), v.end());
  EXPECT_EQ(seen, (std::vector<int*>{&a, &b, &c}));
  EXPECT_EQ(*std::find_if(v.begin(), v.end(), [](int* p) { return *p == 1; }), &b);
  EXPECT_EQ(v.end() - v.begin(), 3);
  EXPECT_EQ(v.begin()[2], &c);
  EXPECT_EQ(*(v.end() - 1), &c);

  // A cleared slot below the count shows up as null, as operator[] gives it.
  v.Clear(false, 2, 1);
  std::vector<int*> after(v.begin(), v.end());
  EXPECT_EQ(after, (std::vector<int*>{&a, nullptr, &c}));

  TISVectorImp<int> sorted(5, 5);
  for (int* p : {&a, &b, &c}) sorted.Add(p);
  std::vector<int> values;
  for (int* p : sorted) values.push_back(*p);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));

  TIVectorImp<int> fixed(3);  // every slot, all null at first
  EXPECT_EQ(std::count(fixed.begin(), fixed.end(), nullptr), 3);
  const TIVectorImp<int>& cfixed = fixed;
  EXPECT_EQ(cfixed.end() - cfixed.begin(), 3);
}

}  // namespace
}  // namespace torva
