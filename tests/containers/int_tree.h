// SPDX-License-Identifier: MIT
// A typed tree over the base for the tests: integer keys, an id per node, a log of disposals,
// and helpers that build, draw and snapshot trees.
#ifndef TORVA_TESTS_BINTREE_INT_TREE_H
#define TORVA_TESTS_BINTREE_INT_TREE_H

#include <torva/bintree.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torva::testing {

using BinNode = TBinarySearchTreeBase::BinNode;
using Order = TBinarySearchTreeBase::IteratorOrder;

struct IntNode : BinNode {
  IntNode(int k, int i) : key(k), id(i) {}
  int key;
  int id;  // tells nodes with equal keys apart
};

inline IntNode* AsInt(BinNode* n) { return static_cast<IntNode*>(n); }

// Nodes live in the tree's own storage (a deque keeps their addresses), so disposal only logs.
class IntTree : public TBinarySearchTreeBase {
 public:
  struct Disposal {
    int id;
    int del;
    bool leaf;  // both links null when it was disposed
  };

  IntTree() = default;
  explicit IntTree(const std::vector<int>& keys) {
    for (int k : keys) Insert(k);
  }

  IntNode* Insert(int key) {
    IntNode* node = Make(key);
    InsertNode(node);
    return node;
  }
  IntNode* Make(int key) {
    storage_.emplace_back(key, static_cast<int>(storage_.size()));
    return &storage_.back();
  }
  IntNode* Find(int key) {
    IntNode probe(key, -1);
    return AsInt(FindNode(&probe));
  }
  int Remove(int key, int del = 0) {
    IntNode probe(key, -1);
    return RemoveNode(&probe, del);
  }

  int Matches(BinNode* a, BinNode* b) override { return AsInt(a)->key == AsInt(b)->key; }
  int Precedes(BinNode* a, BinNode* b) override { return AsInt(a)->key < AsInt(b)->key; }
  void DisposeNode(BinNode* node, int del) override {
    disposed.push_back({AsInt(node)->id, del, node->Left == nullptr && node->Right == nullptr});
  }

  std::vector<Disposal> disposed;

 private:
  std::deque<IntNode> storage_;
};

// "key(left,right)" with "-" for an absent child; leaves print as their key alone.
inline std::string Draw(BinNode* n) {
  if (n == nullptr) return "-";
  std::string s = std::to_string(AsInt(n)->key);
  if (n->Left == nullptr && n->Right == nullptr) return s;
  return s + "(" + Draw(n->Left) + "," + Draw(n->Right) + ")";
}

using Links = std::map<BinNode*, std::pair<BinNode*, BinNode*>>;

inline void Snapshot(BinNode* n, Links& links) {
  if (n == nullptr) return;
  links[n] = {n->Left, n->Right};
  Snapshot(n->Left, links);
  Snapshot(n->Right, links);
}

// A visit: the node's id, and its parent's id (-1 for null).
using Visit = std::pair<int, int>;

// The walk done the obvious recursive way, with each node's parent in post-order.
inline void ReferenceWalk(BinNode* n, BinNode* parent, Order order, std::vector<Visit>& out) {
  if (n == nullptr) return;
  auto visit = [&](BinNode* p) { out.push_back({AsInt(n)->id, p ? AsInt(p)->id : -1}); };
  if (order == TBinarySearchTreeBase::PreOrder) visit(nullptr);
  ReferenceWalk(n->Left, n, order, out);
  if (order == TBinarySearchTreeBase::InOrder) visit(nullptr);
  ReferenceWalk(n->Right, n, order, out);
  if (order == TBinarySearchTreeBase::PostOrder) visit(parent);
}

// An internal iterator that records every visit.
class Recorder : public TBinaryTreeInternalIteratorBase {
 public:
  using TBinaryTreeInternalIteratorBase::TBinaryTreeInternalIteratorBase;
  int Apply(BinNode* node, BinNode* parent) override {
    visits.push_back({AsInt(node)->id, parent ? AsInt(parent)->id : -1});
    return 1;
  }
  std::vector<Visit> visits;
};

// The ids an external iterator returns until null.
inline std::vector<int> Pull(TBinaryTreeExternalIteratorBase& it) {
  std::vector<int> ids;
  while (BinNode* n = it.Next()) ids.push_back(AsInt(n)->id);
  return ids;
}

inline std::vector<int> Keys(IntTree& tree, const std::vector<int>& ids) {
  std::map<int, int> key_of;
  std::function<void(BinNode*)> collect = [&](BinNode* n) {
    if (n == nullptr) return;
    key_of[AsInt(n)->id] = AsInt(n)->key;
    collect(n->Left);
    collect(n->Right);
  };
  collect(tree.Root);
  std::vector<int> keys;
  for (int id : ids) keys.push_back(key_of.at(id));
  return keys;
}

}  // namespace torva::testing

#endif  // TORVA_TESTS_BINTREE_INT_TREE_H
