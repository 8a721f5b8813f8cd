// SPDX-License-Identifier: MIT
// The tree base: insertion, search, removal, flushing and the internal (link-reversing) walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "containers/int_tree.h"

namespace torva::testing {
namespace {

// Exercises a search tree and holds the result against independent answers: drawn shapes, a
// recursive reference walk, maps of all links taken before and after, and a multiset model.
// IntTree numbers its nodes in order of creation, so a list of ids tells equal keys apart. Its
// disposals only go to a log, which keeps a removed node readable. The walk turns links around
// while it runs, so tests snapshot the links first and compare once it has ended. One test uses a
// tree that owns heap nodes and frees them.
constexpr Order kOrders[] = {TBinarySearchTreeBase::PreOrder, TBinarySearchTreeBase::InOrder,
                             TBinarySearchTreeBase::PostOrder};

// The tree cannot be const, since the walk rewrites links while it runs. The parent half of a
// visit is -1 except in post-order.
std::vector<Visit> Walk(IntTree& tree, Order order) {
  Recorder recorder(tree, order);
  recorder.Iterate();
  return recorder.visits;
}

std::vector<int> InOrderKeys(IntTree& tree) {
  std::vector<int> keys;
  for (const Visit& v : Walk(tree, TBinarySearchTreeBase::InOrder)) keys.push_back(v.first);
  // Keys makes its own recursive pass over the tree to map ids to keys, so it relies on the walk
  // above having restored the links.
  return Keys(tree, keys);
}

// Every node of a left subtree precedes its root; no node of a right subtree does.
bool Ordered(BinNode* n, const int* low, const int* high) {
  if (n == nullptr) return true;
  const int key = AsInt(n)->key;
  // The low bound is inclusive and the high one exclusive; null means no bound. In 2(1,3(2,-)) the
  // lower 2 has bounds 2 and 3 and passes, while a 2 to the left of the root would have the high
  // bound 2 and fail.
  if ((low && key < *low) || (high && key >= *high)) return false;
  // Both calls borrow the address of the local key, which stays valid because they return before
  // this frame ends.
  return Ordered(n->Left, low, &key) && Ordered(n->Right, &key, high);
}

TEST(BinaryTree, DuplicatesGoRightInInsertionOrder) {
  // Ids 0 to 3 belong to keys 2, 1, 3, 2. The second 2 does not precede the root, so it goes
  // right, then precedes 3 and becomes its left child.
  IntTree tree({2, 1, 3, 2});
  EXPECT_EQ(tree.NodeCount, 4u);
  EXPECT_EQ(Draw(tree.Root), "2(1,3(2,-))");
  std::vector<int> ids;
  for (const Visit& v : Walk(tree, TBinarySearchTreeBase::InOrder)) ids.push_back(v.first);
  EXPECT_EQ(ids, (std::vector<int>{1, 0, 3, 2}));
  ASSERT_NE(tree.Find(2), nullptr);
  // The search meets the root before the deeper 2 with id 3, so the older of the two is returned.
  EXPECT_EQ(tree.Find(2)->id, 0);
  EXPECT_EQ(tree.Find(5), nullptr);
  EXPECT_EQ(tree.Find(0), nullptr);
}

TEST(BinaryTree, InternalWalkOrdersAndParents) {
  IntTree tree({2, 1, 3});  // ids 0, 1, 2
  EXPECT_EQ(Walk(tree, TBinarySearchTreeBase::PreOrder),
            (std::vector<Visit>{{0, -1}, {1, -1}, {2, -1}}));
  EXPECT_EQ(Walk(tree, TBinarySearchTreeBase::InOrder),
            (std::vector<Visit>{{1, -1}, {0, -1}, {2, -1}}));
  // Only post-order passes a parent: both leaves report the root, id 0, and the root itself has
  // none.
  EXPECT_EQ(Walk(tree, TBinarySearchTreeBase::PostOrder),
            (std::vector<Visit>{{1, 0}, {2, 0}, {0, -1}}));
}

TEST(BinaryTree, InternalWalkOnEmptyTreeDoesNothing) {
  IntTree tree;
  EXPECT_TRUE(Walk(tree, TBinarySearchTreeBase::InOrder).empty());
}

// Every shape, every order: the stackless walk matches the recursive one, parents included, and
// leaves every link as it found it.
TEST(BinaryTree, InternalWalkMatchesReferenceOnEveryShape) {
  std::vector<int> shuffled(300);
  for (int i = 0; i < 300; ++i) shuffled[i] = i % 37;  // many duplicates
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const struct {
    const char* name;
    std::vector<int> keys;
  } kShapes[] = {
      {"single", {5}},
      {"balanced", {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
      {"right chain", {1, 2, 3, 4, 5, 6}},
      {"left chain", {6, 5, 4, 3, 2, 1}},
      {"zigzag", {1, 10, 2, 9, 3, 8, 4, 7}},
      {"all equal", {4, 4, 4, 4, 4}},
      {"equal keys both sides", {5, 3, 5, 7, 3, 5, 7, 1, 5}},
      {"random with duplicates", shuffled},
  };
  for (const auto& shape : kShapes) {
    for (Order order : kOrders) {
      SCOPED_TRACE(std::string(shape.name) + " order " + std::to_string(order));
      IntTree tree(shape.keys);
      Links before;
      Snapshot(tree.Root, before);
      std::vector<Visit> expected;
      // The reference needs intact links, so it runs before the walk under test.
      ReferenceWalk(tree.Root, nullptr, order, expected);
      EXPECT_EQ(Walk(tree, order), expected);
      Links after;
      Snapshot(tree.Root, after);
      EXPECT_EQ(after, before);
    }
  }
}

TEST(BinaryTree, InternalWalkRestoresEveryLinkOfALargeRandomTree) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> key(0, 2000);  // some duplicates
  IntTree tree;
  for (int i = 0; i < 5000; ++i) tree.Insert(key(random));
  Links before;
  Snapshot(tree.Root, before);
  // The map has one entry per node address, so 5000 entries mean that every inserted node can be
  // reached from the root.
  ASSERT_EQ(before.size(), 5000u);
  for (Order order : kOrders) {
    SCOPED_TRACE(order);
    EXPECT_EQ(Walk(tree, order).size(), 5000u);
    Links after;
    Snapshot(tree.Root, after);
    EXPECT_EQ(after, before);
  }
}

// An Apply that throws half-way must not leave the tree with reversed links.
TEST(BinaryTree, InternalWalkRestoresLinksWhenApplyThrows) {
  class Thrower : public TBinaryTreeInternalIteratorBase {
   public:
    Thrower(IntTree& tree, IteratorOrder order, int limit)
        : TBinaryTreeInternalIteratorBase(tree, order), left(limit) {}
    int Apply(BinNode*, BinNode*) override {
      // A limit of 0 throws on the first visit. With 200 nodes, 199 lets that many visits pass and
      // throws on the last one.
      if (left-- == 0) throw std::runtime_error("stop");
      return 1;
    }
    int left;
  };
  std::mt19937 random(3);
  std::uniform_int_distribution<int> key(0, 100);
  IntTree tree;
  for (int i = 0; i < 200; ++i) tree.Insert(key(random));
  Links before;
  Snapshot(tree.Root, before);
  for (Order order : kOrders) {
    for (int limit : {0, 1, 17, 100, 199}) {
      SCOPED_TRACE(std::to_string(order) + " throws at visit " + std::to_string(limit));
      Thrower thrower(tree, order, limit);
      EXPECT_THROW(thrower.Iterate(), std::runtime_error);
      Links after;
      // The thrower is still alive here, so the links must be back by the time the exception
      // leaves Iterate; a repair in its destructor would come too late.
      Snapshot(tree.Root, after);
      EXPECT_EQ(after, before);
    }
  }
}

// A chain a million deep: the walk keeps its way back in the links, not on the call stack.
TEST(BinaryTree, InternalWalkOfAMillionNodeChainUsesNoStack) {
  constexpr int kDepth = 1000000;
  IntTree tree;
  BinNode* last = nullptr;
  for (int i = 0; i < kDepth; ++i) {  // linked by hand: inserting a chain costs quadratic time
    // Make only creates the node; it neither links nor counts it, hence the manual links here and
    // the NodeCount set after the loop.
    IntNode* node = tree.Make(i);
    (last ? last->Right : tree.Root) = node;
    last = node;
  }
  tree.NodeCount = kDepth;

  class Checker : public TBinaryTreeInternalIteratorBase {
   public:
    using TBinaryTreeInternalIteratorBase::TBinaryTreeInternalIteratorBase;
    int Apply(BinNode* node, BinNode*) override {
      // In a chain of right children the in-order keys are 0, 1, 2 and so on. The counter advances
      // even on a mismatch, so at the end it also gives the number of visits.
      if (AsInt(node)->key != next++) ok = false;
      return 1;
    }
    int next = 0;
    bool ok = true;
  } checker(tree, TBinarySearchTreeBase::InOrder);
  checker.Iterate();
  EXPECT_TRUE(checker.ok);
  EXPECT_EQ(checker.next, kDepth);
  // Snapshot recurses once per level and would need a million frames here, so only the two ends of
  // the chain are checked.
  EXPECT_EQ(last->Right, nullptr);
  EXPECT_EQ(AsInt(tree.Root)->key, 0);
  EXPECT_EQ(AsInt(tree.Root->Right)->key, 1);

  tree.Flush(0);  // post-order, one leaf at a time
  EXPECT_EQ(tree.Root, nullptr);
  EXPECT_EQ(tree.NodeCount, 0u);
  ASSERT_EQ(tree.disposed.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(tree.disposed.front().id, kDepth - 1);
  EXPECT_EQ(tree.disposed.back().id, 0);
}

TEST(BinaryTree, RemNodeReplacement) {
  const struct {
    const char* name;
    std::vector<int> keys;
    int remove;
    // The shape after removal, in the notation of Draw. In the fourth case 6 is the leftmost node
    // right of 5: it takes the place of 5, and its right child 7 becomes the left child of 8.
    const char* expected;
  } kCases[] = {
      {"leaf", {5, 3, 8}, 3, "5(-,8)"},
      {"no right child: left child moves up", {5, 3, 8, 2, 1}, 3, "5(2(1,-),8)"},
      {"right child without left child adopts the left subtree",
       {5, 3, 8, 7, 9, 10},
       8,
       "5(3,9(7,10))"},
      {"leftmost of a deeper right subtree takes the place",
       {5, 2, 10, 8, 12, 6, 9, 7},
       5,
       "6(2,10(8(7,9),12))"},
      {"successor's right subtree goes to its former parent",
       {1, 0, 10, 8, 6, 7, 9},
       1,
       "6(0,10(8(7,9),-))"},
      {"root without right child", {5, 3, 2, 4}, 5, "3(2,4)"},
      {"only node", {5}, 5, "-"},
      {"first of equal keys", {5, 5, 5}, 5, "5(-,5)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IntTree tree(c.keys);
    IntNode* victim = tree.Find(c.remove);
    ASSERT_NE(victim, nullptr);
    // Saved before the removal for comparison afterwards. Reading the victim later works because
    // IntTree keeps the storage and only logs the disposal, even with flag 1.
    BinNode* left = victim->Left;
    BinNode* right = victim->Right;
    EXPECT_EQ(tree.Remove(c.remove, 1), 1);
    EXPECT_EQ(Draw(tree.Root), c.expected);
    EXPECT_EQ(tree.NodeCount, c.keys.size() - 1);
    ASSERT_EQ(tree.disposed.size(), 1u);
    // The drawing cannot tell which of several equal keys has gone; the id can.
    EXPECT_EQ(tree.disposed[0].id, victim->id);
    EXPECT_EQ(tree.disposed[0].del, 1);
    EXPECT_EQ(victim->Left, left);  // the removed node's links are left alone
    EXPECT_EQ(victim->Right, right);
  }
}

TEST(BinaryTree, RemoveAbsentKeyChangesNothing) {
  IntTree tree({5, 3, 8});
  EXPECT_EQ(tree.Remove(4), 0);
  EXPECT_EQ(tree.Remove(9), 0);
  EXPECT_TRUE(tree.disposed.empty());
  EXPECT_EQ(tree.NodeCount, 3u);
  EXPECT_EQ(Draw(tree.Root), "5(3,8)");
  IntTree empty;
  EXPECT_EQ(empty.Remove(1), 0);
}

TEST(BinaryTree, FlushDisposesChildrenFirstWithTheSameFlag) {
  for (bool by_killer : {false, true}) {
    // The last flag has no bits set in its low 16, so it would arrive as 0 if it were narrowed on
    // the way to DisposeNode.
    for (int del : {0, 1, 0x10000}) {
      SCOPED_TRACE(std::string(by_killer ? "killer" : "Flush") + " flag " + std::to_string(del));
      IntTree tree({4, 2, 6, 1, 3, 5, 7, 4, 4, 2, 8, 9});
      std::vector<Visit> post;
      // The expected order has to be recorded first, as flushing empties the tree.
      ReferenceWalk(tree.Root, nullptr, TBinarySearchTreeBase::PostOrder, post);
      if (by_killer) {
        TBinaryTreeKiller(tree, del).Iterate();
      } else {
        tree.Flush(del);
      }
      EXPECT_EQ(tree.Root, nullptr);
      EXPECT_EQ(tree.NodeCount, 0u);
      ASSERT_EQ(tree.disposed.size(), post.size());
      for (std::size_t i = 0; i < post.size(); ++i) {
        EXPECT_EQ(tree.disposed[i].id, post[i].first);
        EXPECT_EQ(tree.disposed[i].del, del);
        EXPECT_TRUE(tree.disposed[i].leaf);
      }
      EXPECT_EQ(tree.disposed.back().id, 0);  // the root last
    }
  }
  IntTree empty;
  empty.Flush(1);
  EXPECT_TRUE(empty.disposed.empty());
}

// A tree that owns heap nodes: under LeakSanitizer this shows that Flush(1) and removal release
// every node exactly once.
TEST(BinaryTree, OwningTreeReleasesEveryNode) {
  class OwningTree : public TBinarySearchTreeBase {
   public:
    // The flush belongs in this destructor: once the base destructor runs, virtual calls no longer
    // reach the DisposeNode below.
    ~OwningTree() override { Flush(1); }
    int Matches(BinNode* a, BinNode* b) override { return AsInt(a)->key == AsInt(b)->key; }
    int Precedes(BinNode* a, BinNode* b) override { return AsInt(a)->key < AsInt(b)->key; }
    void DisposeNode(BinNode* node, int del) override {
      if (del) delete AsInt(node);
    }
  };
  OwningTree tree;
  // 7919 and 1000 share no factor, so the keys are 0 to 999, each once. That is why no 500 is left
  // after a single removal.
  for (int i = 0; i < 1000; ++i) tree.InsertNode(new IntNode((i * 7919) % 1000, i));
  IntNode probe(500, -1);
  EXPECT_EQ(tree.RemoveNode(&probe, 1), 1);
  EXPECT_EQ(tree.FindNode(&probe), nullptr);
  EXPECT_EQ(tree.NodeCount, 999u);
}

// Random inserts and removals against a multiset: the in-order keys agree and the ordering
// invariant holds after every step.
TEST(BinaryTree, RandomOperationsKeepTheOrdering) {
  std::mt19937 random(99);
  std::uniform_int_distribution<int> key(0, 60);
  IntTree tree;
  std::multiset<int> model;
  for (int step = 0; step < 3000; ++step) {
    const int k = key(random);
    if (random() % 3 == 0) {
      EXPECT_EQ(tree.Remove(k), model.count(k) ? 1 : 0);
      // Erasing by iterator drops one element; erasing by key would drop all equal ones, while
      // Remove takes out a single node.
      if (model.count(k)) model.erase(model.find(k));
    } else {
      tree.Insert(k);
      model.insert(k);
    }
    ASSERT_TRUE(Ordered(tree.Root, nullptr, nullptr)) << "step " << step;
    ASSERT_EQ(tree.NodeCount, model.size());
  }
  EXPECT_EQ(InOrderKeys(tree), std::vector<int>(model.begin(), model.end()));
}

}  // namespace
}  // namespace torva::testing
