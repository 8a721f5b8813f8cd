// SPDX-License-Identifier: MIT
// The binary tree stop: an integer-keyed tree over the untyped base, walked both ways.
#include <torva/bintree.h>

#include <cstdio>
#include <vector>

#include "tour.h"

namespace {

using torva::TBinarySearchTreeBase;

// Builds a tree of integers on a base that knows nothing of keys: the node type carries the key,
// and the tree type supplies comparison and disposal. The tree is then walked by call-back and by
// pull, and once more after a removal.
struct IntNode : TBinarySearchTreeBase::BinNode {
  explicit IntNode(int k) : key(k) {}
  int key;
};

// The cast is unchecked, so every node given to the tree must be an IntNode.
int Key(TBinarySearchTreeBase::BinNode* n) { return static_cast<IntNode*>(n)->key; }

class IntTree : public TBinarySearchTreeBase {
 public:
  // Flushing must happen here: once the base destructor runs, virtual calls no longer reach this
  // class's DisposeNode.
  ~IntTree() override { Flush(1); }
  int Matches(BinNode* a, BinNode* b) override { return Key(a) == Key(b); }
  int Precedes(BinNode* a, BinNode* b) override { return Key(a) < Key(b); }
  void DisposeNode(BinNode* node, int del) override {
    if (del) delete static_cast<IntNode*>(node);
  }
};

class Collect : public torva::TBinaryTreeInternalIteratorBase {
 public:
  using TBinaryTreeInternalIteratorBase::TBinaryTreeInternalIteratorBase;
  int Apply(BinNode* node, BinNode*) override {
    keys.push_back(Key(node));
    return 1;
  }
  std::vector<int> keys;
};

void Print(const char* label, const std::vector<int>& keys) {
  std::printf("%-24s", label);
  for (int k : keys) std::printf(" %d", k);
  std::printf("\n");
}

}  // namespace

bool TourTree() {
  IntTree tree;
  // The second 5 goes right at the equal root, then left of 8 and of 7, so post-order gives it
  // between 3 and 7.
  for (int k : {5, 3, 8, 1, 4, 7, 9, 5}) tree.InsertNode(new IntNode(k));
  std::printf("%zu nodes, a second 5 among them\n", tree.NodeCount);

  Collect in_order(tree, TBinarySearchTreeBase::InOrder);
  in_order.Iterate();
  Print("in-order (call-back):", in_order.keys);

  std::vector<int> post;
  torva::TBinaryTreeExternalIteratorBase it(tree, TBinarySearchTreeBase::PostOrder);
  while (auto* n = it.Next()) post.push_back(Key(n));
  Print("post-order (pull):", post);

  // The probe only supplies a key to match and never joins the tree, so it can live on the stack;
  // the 1 asks for the removed node to be deleted.
  IntNode probe(5);
  tree.RemoveNode(&probe, 1);
  Collect after(tree, TBinarySearchTreeBase::InOrder);
  after.Iterate();
  Print("after removing one 5:", after.keys);

  return in_order.keys == std::vector<int>{1, 3, 4, 5, 5, 7, 8, 9} &&
         post == std::vector<int>{1, 4, 3, 5, 7, 9, 8, 5} &&
         after.keys == std::vector<int>{1, 3, 4, 5, 7, 8, 9};
}
