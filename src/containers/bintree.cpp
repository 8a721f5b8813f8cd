// SPDX-License-Identifier: MIT
// The binary search tree base, its stackless internal walk and the killer that empties a tree.
#include <torva/bintree.h>

namespace torva {

using BinNode = TBinarySearchTreeBase::BinNode;

TBinarySearchTreeBase::~TBinarySearchTreeBase() = default;

int TBinarySearchTreeBase::InsertNode(BinNode* node) {
  // Equal keys never stop the descent: a duplicate goes right, below the nodes equal to it.
  BinNode* parent = nullptr;
  for (BinNode* cur = Root; cur != nullptr;) {
    parent = cur;
    cur = Precedes(node, cur) ? cur->Left : cur->Right;
  }
  if (parent == nullptr) {
    Root = node;
  } else if (Precedes(node, parent)) {
    parent->Left = node;
  } else {
    parent->Right = node;
  }
  ++NodeCount;
  return 1;
}

BinNode* TBinarySearchTreeBase::FindNode(BinNode* key) {
  for (BinNode* cur = Root; cur != nullptr;) {
    if (Matches(key, cur)) return cur;
    cur = Precedes(key, cur) ? cur->Left : cur->Right;
  }
  return nullptr;
}

int TBinarySearchTreeBase::RemoveNode(BinNode* key, int del) {
  BinNode* parent = nullptr;
  for (BinNode* cur = Root; cur != nullptr;) {
    if (Matches(key, cur)) return RemNode(cur, parent, del);
    parent = cur;
    cur = Precedes(key, cur) ? cur->Left : cur->Right;
  }
  return 0;
}

namespace {

// RemNode's work, in a form the walks below can have inlined.
inline void Unlink(TBinarySearchTreeBase& tree, BinNode* node, BinNode* parent, int del) {
  // The node that takes `node`'s place: its left child when it has no right one, else the
  // leftmost node of its right subtree (its in-order successor).
  BinNode* replacement;
  if (node->Right == nullptr) {
    replacement = node->Left;
  } else if (node->Right->Left == nullptr) {
    replacement = node->Right;
    replacement->Left = node->Left;
  } else {
    BinNode* above = node->Right;  // ends as the parent of the leftmost node
    while (above->Left->Left != nullptr) above = above->Left;
    replacement = above->Left;
    above->Left = replacement->Right;
    replacement->Left = node->Left;
    replacement->Right = node->Right;
  }
  // The side is decided by the ordering, not by the parent's links: during a post-order walk the
  // parent's other link may hold a reversed pointer.
  if (parent == nullptr) {
    tree.Root = replacement;
  } else if (tree.Precedes(node, parent)) {
    parent->Left = replacement;
  } else {
    parent->Right = replacement;
  }
  tree.DisposeNode(node, del);
  --tree.NodeCount;
}

// Climbs one level: `cur` is a child of `back`, whose link towards `cur` holds the way further up.
// Restores that link, moves up and tells whether `cur` was the left child.
inline bool ClimbOne(TBinarySearchTreeBase& tree, BinNode*& cur, BinNode*& back) {
  BinNode* up;
  const bool from_left = tree.Precedes(cur, back) != 0;
  if (from_left) {
    up = back->Left;
    back->Left = cur;
  } else {
    up = back->Right;
    back->Right = cur;
  }
  cur = back;
  back = up;
  return from_left;
}

// A walk by link inversion of the subtree under `start`, calling visit(node, parent) in `order`.
// `cur` is the node being walked and `back` its parent; on the way down the link that was followed
// is overwritten with the parent, so the path back up is held in the tree itself. Going up, the
// ordering tells which of the parent's links holds the path further up (a left child precedes its
// parent, a right child does not), and that link is restored.
//
// Should `visit` throw, `cur` and `back` are consistent at that moment (it is only ever called
// with the links of `cur` intact), so the climb back to the start node restores the links.
template <TBinarySearchTreeBase::IteratorOrder order, class Visit>
void WalkByLinkInversion(TBinarySearchTreeBase& tree, BinNode* start, Visit visit) {
  BinNode* cur = start;
  BinNode* back = nullptr;
  try {
    for (;;) {
      // Descend as far left as possible.
      for (;;) {
        if (order == TBinarySearchTreeBase::PreOrder) visit(cur, nullptr);
        BinNode* left = cur->Left;
        if (left == nullptr) break;
        cur->Left = back;
        back = cur;
        cur = left;
      }
      // The left side of `cur` is done; walk its right side, or climb until a parent whose right
      // side is still to do.
      for (;;) {
        if (order == TBinarySearchTreeBase::InOrder) visit(cur, nullptr);
        BinNode* right = cur->Right;
        if (right != nullptr) {
          cur->Right = back;
          back = cur;
          cur = right;
          break;  // descend again from the right child
        }
        for (;;) {
          if (back == nullptr) {
            if (order == TBinarySearchTreeBase::PostOrder) visit(cur, nullptr);
            return;
          }
          BinNode* child = cur;
          const bool from_left = ClimbOne(tree, cur, back);
          if (order == TBinarySearchTreeBase::PostOrder) visit(child, cur);
          if (from_left) break;  // on to the right side of the new `cur`
        }
      }
    }
  } catch (...) {
    while (back != nullptr) ClimbOne(tree, cur, back);
    throw;
  }
}

}  // namespace

int TBinarySearchTreeBase::RemNode(BinNode* node, BinNode* parent, int del) {
  Unlink(*this, node, parent, del);
  return 1;
}

// What a TBinaryTreeKiller's walk does, with the removal called directly: every node is a leaf
// when its turn comes, so its parent's link to it simply becomes null.
void TBinarySearchTreeBase::Flush(int del) {
  if (Root == nullptr) return;
  WalkByLinkInversion<PostOrder>(*this, Root, [this, del](BinNode* node, BinNode* parent) {
    Unlink(*this, node, parent, del);
  });
}

TBinaryTreeInternalIteratorBase::~TBinaryTreeInternalIteratorBase() = default;

void TBinaryTreeInternalIteratorBase::Iterate() {
  if (Node == nullptr) return;
  auto apply = [this](BinNode* node, BinNode* parent) { Apply(node, parent); };
  switch (Order) {
    case TBinarySearchTreeBase::PreOrder:
      WalkByLinkInversion<TBinarySearchTreeBase::PreOrder>(*Tree, Node, apply);
      break;
    case TBinarySearchTreeBase::InOrder:
      WalkByLinkInversion<TBinarySearchTreeBase::InOrder>(*Tree, Node, apply);
      break;
    case TBinarySearchTreeBase::PostOrder:
      WalkByLinkInversion<TBinarySearchTreeBase::PostOrder>(*Tree, Node, apply);
      break;
    default:
      break;  // not a walk order: nothing to visit
  }
}

TBinaryTreeKiller::~TBinaryTreeKiller() = default;

int TBinaryTreeKiller::Apply(BinNode* node, BinNode* parent) {
  return Tree->RemNode(node, parent, DeleteFlag);
}

}  // namespace torva
