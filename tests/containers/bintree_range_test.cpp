// SPDX-License-Identifier: MIT
// The in-order range over a tree: sorted order, algorithms, restart, and trees of every shape.
#include <torva/bintree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "containers/int_tree.h"

namespace torva::testing {
namespace {

// Checks that walking a tree with InOrderNodes gives the keys in ascending order, whatever the
// tree's shape. Expected results come from std::sort on the same keys, from the external iterator,
// or from snapshots of the links. This helper collects the keys for the sorting test; the other
// tests walk the range directly to compare node ids or pointers.
std::vector<int> RangeKeys(IntTree& tree) {
  std::vector<int> keys;
  for (IntNode* n : InOrderNodes<IntNode>(tree)) keys.push_back(n->key);
  return keys;
}

TEST(TreeRange, RangeForGivesTheSortedOrderForEveryShape) {
  std::mt19937 rng(17);
  const struct {
    const char* name;
    std::vector<int> keys;
  } kCases[] = {
      {"empty", {}},
      {"one", {5}},
      {"ascending chain", {1, 2, 3, 4, 5, 6}},
      {"descending chain", {6, 5, 4, 3, 2, 1}},
      {"duplicates", {3, 1, 3, 2, 3, 1}},
      {"zigzag", {10, 1, 9, 2, 8, 3, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IntTree tree(c.keys);
    std::vector<int> expected = c.keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(RangeKeys(tree), expected);
  }
  std::vector<int> many(2000);
  // 2000 keys drawn from 500 values guarantee many duplicates, and the fixed seed repeats the same
  // tree on each run.
  for (int& k : many) k = int(rng() % 500);
  IntTree big(many);
  std::sort(many.begin(), many.end());
  EXPECT_EQ(RangeKeys(big), many);
}

TEST(TreeRange, EqualKeysComeInInsertionOrderAsTheExternalIteratorGivesThem) {
  IntTree tree({4, 2, 4, 6, 4});
  TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::InOrder);
  std::vector<int> ids;
  // Keys alone could not tell the three nodes with key 4 apart, so the ids are compared.
  for (IntNode* n : InOrderNodes<IntNode>(tree)) ids.push_back(n->id);
  EXPECT_EQ(ids, Pull(it));
}

TEST(TreeRange, AlgorithmsAndRestart) {
  IntTree tree({50, 30, 70, 20, 40, 60, 80});
  auto range = InOrderNodes<IntNode>(tree);
  // In order the walk meets 20, 30, 40 and then 50, the first key above 45.
  auto found = std::find_if(range.begin(), range.end(), [](IntNode* n) { return n->key > 45; });
  ASSERT_NE(found, range.end());
  EXPECT_EQ((*found)->key, 50);
  // begin() starts over from the root, whatever the last walk left.
  EXPECT_EQ(std::count_if(range.begin(), range.end(), [](IntNode* n) { return n->key % 20 == 0; }),
            4);
  std::vector<BinNode*> nodes;
  std::copy(range.begin(), range.end(), std::back_inserter(nodes));
  EXPECT_EQ(nodes.size(), 7u);
  // The untyped range walks the same nodes.
  std::vector<BinNode*> untyped;
  for (BinNode* n : InOrderNodes(tree)) untyped.push_back(n);
  EXPECT_EQ(untyped, nodes);

  // Walking never changes the tree.
  Links before, after;
  // Records the links before and after a full walk, so a link changed on the way and not restored
  // would show.
  Snapshot(tree.Root, before);
  for (IntNode* n : InOrderNodes<IntNode>(tree)) (void)n;
  Snapshot(tree.Root, after);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace torva::testing
