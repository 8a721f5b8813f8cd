// SPDX-License-Identifier: MIT
// The external iterator, its stack and the shared cell pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "containers/int_tree.h"

// Array allocations of this test program go through malloc so that one can be made to fail on
// demand; the pool takes its blocks as character arrays.
namespace {
int g_fail_array_allocations = 0;  // the next N nothrow array allocations fail
}  // namespace

void* operator new[](std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_fail_array_allocations > 0) {
    --g_fail_array_allocations;
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace torva::testing {
namespace {

using NodeStack = TStackAsList<BinNode*>;
using PoolOwner = TMListBlockInitializer<BinNode*, TStandardAllocator>;

constexpr Order kOrders[] = {TBinarySearchTreeBase::PreOrder, TBinarySearchTreeBase::InOrder,
                             TBinarySearchTreeBase::PostOrder};

std::vector<int> ReferenceIds(IntTree& tree, Order order) {
  std::vector<Visit> visits;
  ReferenceWalk(tree.Root, nullptr, order, visits);
  std::vector<int> ids;
  for (const Visit& v : visits) ids.push_back(v.first);
  return ids;
}

std::size_t Height(BinNode* n) { return n ? 1 + std::max(Height(n->Left), Height(n->Right)) : 0; }

TEST(ExternalIterator, SmallTreesInEveryOrder) {
  const struct {
    const char* name;
    std::vector<int> keys;
    Order order;
    std::vector<int> expected_keys;
  } kCases[] = {
      {"2(1,3) pre", {2, 1, 3}, TBinarySearchTreeBase::PreOrder, {2, 1, 3}},
      {"2(1,3) in", {2, 1, 3}, TBinarySearchTreeBase::InOrder, {1, 2, 3}},
      {"2(1,3) post", {2, 1, 3}, TBinarySearchTreeBase::PostOrder, {1, 3, 2}},
      {"single pre", {7}, TBinarySearchTreeBase::PreOrder, {7}},
      {"single in", {7}, TBinarySearchTreeBase::InOrder, {7}},
      {"single post", {7}, TBinarySearchTreeBase::PostOrder, {7}},
      {"right chain pre", {1, 2, 3}, TBinarySearchTreeBase::PreOrder, {1, 2, 3}},
      {"right chain in", {1, 2, 3}, TBinarySearchTreeBase::InOrder, {1, 2, 3}},
      {"right chain post", {1, 2, 3}, TBinarySearchTreeBase::PostOrder, {3, 2, 1}},
      {"left chain in", {3, 2, 1}, TBinarySearchTreeBase::InOrder, {1, 2, 3}},
      {"left chain post", {3, 2, 1}, TBinarySearchTreeBase::PostOrder, {1, 2, 3}},
      {"empty", {}, TBinarySearchTreeBase::InOrder, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IntTree tree(c.keys);
    TBinaryTreeExternalIteratorBase it(tree, c.order);
    const std::vector<int> ids = Pull(it);
    EXPECT_EQ(Keys(tree, ids), c.expected_keys);
    EXPECT_EQ(it.Next(), nullptr);  // and it stays over
    EXPECT_EQ(it.Next(), nullptr);
  }
}

TEST(ExternalIterator, MatchesReferenceOnEveryShape) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> key(0, 200);
  std::vector<int> random_keys;
  for (int i = 0; i < 2000; ++i) random_keys.push_back(key(random));
  const struct {
    const char* name;
    std::vector<int> keys;
  } kShapes[] = {
      {"balanced", {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
      {"right chain", {1, 2, 3, 4, 5, 6, 7}},
      {"left chain", {7, 6, 5, 4, 3, 2, 1}},
      {"zigzag", {1, 10, 2, 9, 3, 8, 4, 7}},
      {"only left children of right children", {1, 5, 4, 3, 2}},
      {"all equal", {4, 4, 4, 4}},
      {"random with duplicates", random_keys},
  };
  for (const auto& shape : kShapes) {
    for (Order order : kOrders) {
      SCOPED_TRACE(std::string(shape.name) + " order " + std::to_string(order));
      IntTree tree(shape.keys);
      TBinaryTreeExternalIteratorBase it(tree, order);
      EXPECT_EQ(Pull(it), ReferenceIds(tree, order));
    }
  }
}

TEST(ExternalIterator, RestartBeginsAgainFromTheCurrentRoot) {
  IntTree tree({4, 2, 6, 1, 3});
  TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::InOrder);
  ASSERT_NE(it.Next(), nullptr);
  ASSERT_NE(it.Next(), nullptr);  // mid-walk, with the stack holding ancestors
  it.Restart();
  EXPECT_EQ(Keys(tree, Pull(it)), (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_EQ(it.Next(), nullptr);

  tree.Insert(5);
  tree.Remove(4);  // a new root
  it.Restart();
  EXPECT_EQ(Keys(tree, Pull(it)), (std::vector<int>{1, 2, 3, 5, 6}));
}

TEST(ExternalIterator, TwoIteratorsWalkOneTreeIndependently) {
  IntTree tree({5, 3, 8, 1, 4, 7, 9, 2, 6});
  TBinaryTreeExternalIteratorBase pre(tree, TBinarySearchTreeBase::PreOrder);
  TBinaryTreeExternalIteratorBase post(tree, TBinarySearchTreeBase::PostOrder);
  std::vector<int> pre_ids, post_ids;
  for (;;) {
    BinNode* a = pre.Next();
    BinNode* b = post.Next();
    if (a) pre_ids.push_back(AsInt(a)->id);
    if (b) post_ids.push_back(AsInt(b)->id);
    if (!a && !b) break;
  }
  EXPECT_EQ(pre_ids, ReferenceIds(tree, TBinarySearchTreeBase::PreOrder));
  EXPECT_EQ(post_ids, ReferenceIds(tree, TBinarySearchTreeBase::PostOrder));
}

TEST(ExternalIterator, UnknownOrderReturnsNothing) {
  // A lone root is its own start node and leaf at once: it must not slip through either.
  for (const std::vector<int>& keys : {std::vector<int>{2, 1, 3}, std::vector<int>{7}}) {
    SCOPED_TRACE(keys.size());
    IntTree tree(keys);
    TBinaryTreeExternalIteratorBase it(tree, static_cast<Order>(7));
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
  }
}

// The pool exists while a list of node pointers does, and blocks of 20 cells are released with it.
TEST(CellPool, FollowsItsUsers) {
  ASSERT_EQ(PoolOwner::PoolUserCount(), 0u);
  ASSERT_EQ(PoolOwner::Pool(), nullptr);
  IntTree tree({1, 2, 3, 4, 5});
  {
    TBinaryTreeExternalIteratorBase first(tree, TBinarySearchTreeBase::InOrder);
    ASSERT_NE(PoolOwner::Pool(), nullptr);
    EXPECT_EQ(PoolOwner::PoolUserCount(), 1u);
    EXPECT_EQ(PoolOwner::Pool()->GetCellSize(),
              sizeof(TMListElement<BinNode*, TStandardAllocator>));
    EXPECT_EQ(PoolOwner::Pool()->GetBlockSize(), 20 * PoolOwner::Pool()->GetCellSize());
    EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), 0u);  // nothing handed out yet
    {
      NodeStack other;
      EXPECT_EQ(PoolOwner::PoolUserCount(), 2u);
    }
    EXPECT_EQ(PoolOwner::PoolUserCount(), 1u);
    EXPECT_EQ(Pull(first).size(), 5u);
    EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), 1u);
  }
  EXPECT_EQ(PoolOwner::PoolUserCount(), 0u);
  EXPECT_EQ(PoolOwner::Pool(), nullptr);  // LeakSanitizer checks that its blocks went with it
}

// At most one stack element per level: the cells in use never exceed the height of the tree.
TEST(CellPool, OneStackElementPerLevel) {
  const struct {
    const char* name;
    int count;
    bool chain;
  } kCases[] = {{"balanced 4095", 4095, false}, {"chain 1000", 1000, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IntTree tree;
    if (c.chain) {
      for (int i = 0; i < c.count; ++i) tree.Insert(i);
    } else {
      // Level by level, so that the tree is complete: height 12.
      for (int step = 4096; step > 1; step /= 2)
        for (int k = step / 2; k < 4096; k += step) tree.Insert(k);
    }
    const std::size_t height = Height(tree.Root);
    for (Order order : kOrders) {
      SCOPED_TRACE(order);
      TBinaryTreeExternalIteratorBase it(tree, order);
      EXPECT_EQ(Pull(it).size(), static_cast<std::size_t>(c.count));
      // Below the start node, height - 1 ancestors at most; cells come in blocks of 20.
      EXPECT_LE(PoolOwner::Pool()->GetBlockCount(), (height - 1 + 19) / 20);
    }
  }
}

TEST(CellPool, ReleasedCellsAreReused) {
  IntTree tree;
  for (int i = 0; i < 100; ++i) tree.Insert(i);
  NodeStack keep_alive;  // holds the pool across iterators
  {
    TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::PostOrder);
    Pull(it);
  }
  const std::size_t blocks = PoolOwner::Pool()->GetBlockCount();
  EXPECT_EQ(blocks, 5u);  // 99 ancestors at the bottom of the chain
  for (Order order : kOrders) {
    TBinaryTreeExternalIteratorBase it(tree, order);
    Pull(it);
  }
  EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), blocks);
}

TEST(CellPool, AFailedBlockAllocationAddsNothing) {
  NodeStack stack;
  BinNode a, b;
  g_fail_array_allocations = 1;
  EXPECT_FALSE(stack.Push(&a));
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(stack.GetItemsInContainer(), 0u);
  EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), 0u);
  EXPECT_EQ(stack.Pop(), nullptr);  // an empty stack pops nothing
  EXPECT_TRUE(stack.Push(&a));
  EXPECT_TRUE(stack.Push(&b));
  EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), 1u);
  EXPECT_EQ(stack.Top(), &b);
  EXPECT_EQ(stack.Pop(), &b);
  EXPECT_EQ(stack.Pop(), &a);
  EXPECT_TRUE(stack.IsEmpty());
}

// When the stack cannot grow, Next reports it and stays put; the walk then carries on unharmed.
TEST(CellPool, IteratorSurvivesAFailedBlockAllocation) {
  IntTree tree;
  for (int i = 0; i < 60; ++i) tree.Insert((i * 37) % 60);
  const std::vector<int> expected = ReferenceIds(tree, TBinarySearchTreeBase::InOrder);
  TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::InOrder);
  std::vector<int> ids;
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    if (round % 3 == 0) g_fail_array_allocations = 1;
    try {
      BinNode* n = it.Next();
      if (n == nullptr) break;
      ids.push_back(AsInt(n)->id);
    } catch (const std::bad_alloc&) {
      ++failures;
    }
    g_fail_array_allocations = 0;
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(ids, expected);
}

TEST(Stack, HoldsAnyValueType) {
  TStackAsList<int> stack;
  for (int i = 1; i <= 45; ++i) ASSERT_TRUE(stack.Push(i));
  EXPECT_EQ(stack.GetItemsInContainer(), 45u);
  using IntPoolOwner = TMListBlockInitializer<int, TStandardAllocator>;
  EXPECT_EQ(IntPoolOwner::Pool()->GetBlockCount(), 3u);
  for (int i = 45; i >= 1; --i) ASSERT_EQ(stack.Pop(), i);
  EXPECT_TRUE(stack.IsEmpty());
  stack.Push(0);  // a value equal to the sentinel's is still found and popped
  stack.Push(0);
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.GetItemsInContainer(), 1u);
  stack.Flush();
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(ExternalIterator, WalksAMillionNodeChain) {
  constexpr int kDepth = 1000000;
  IntTree tree;
  BinNode* last = nullptr;
  for (int i = 0; i < kDepth; ++i) {
    IntNode* node = tree.Make(i);
    (last ? last->Right : tree.Root) = node;
    last = node;
  }
  TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::InOrder);
  int expected = 0;
  bool ok = true;
  while (BinNode* n = it.Next()) ok = ok && AsInt(n)->key == expected++;
  EXPECT_TRUE(ok);
  EXPECT_EQ(expected, kDepth);
  EXPECT_EQ(PoolOwner::Pool()->GetBlockCount(), (kDepth - 1 + 19) / 20u);
}

}  // namespace
}  // namespace torva::testing
