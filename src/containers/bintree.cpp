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

int TBinarySearchTreeBase::RemNode(BinNode* node, BinNode* parent, int del) {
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
    Root = replacement;
  } else if (Precedes(node, parent)) {
    parent->Left = replacement;
  } else {
    parent->Right = replacement;
  }
  DisposeNode(node, del);
  --NodeCount;
  return 1;
}

void TBinarySearchTreeBase::Flush(int del) {
  if (Root == nullptr) return;
  TBinaryTreeKiller killer(*this, del);
  killer.Iterate();
}

TBinaryTreeInternalIteratorBase::~TBinaryTreeInternalIteratorBase() = default;

// A walk by link inversion. `cur` is the node being walked and `back` its parent; on the way down
// the link that was followed is overwritten with the parent, so the path back up is held in the
// tree itself. Going up, the ordering tells which of the parent's links holds the path further
// up (a left child precedes its parent, a right child does not), and that link is restored.
void TBinaryTreeInternalIteratorBase::Iterate() {
  BinNode* cur = Node;
  if (cur == nullptr) return;
  BinNode* back = nullptr;
  const IteratorOrder order = Order;

  // Should Apply throw, `cur` and `back` are consistent at that moment (Apply is only ever called
  // with the links of `cur` intact), so the climb back to the start node can restore the links.
  try {
    for (;;) {
      // Descend as far left as possible.
      for (;;) {
        if (order == TBinarySearchTreeBase::PreOrder) Apply(cur, nullptr);
        BinNode* left = cur->Left;
        if (left == nullptr) break;
        cur->Left = back;
        back = cur;
        cur = left;
      }
      // The left side of `cur` is done; walk its right side, or climb until a parent whose right
      // side is still to do.
      for (;;) {
        if (order == TBinarySearchTreeBase::InOrder) Apply(cur, nullptr);
        BinNode* right = cur->Right;
        if (right != nullptr) {
          cur->Right = back;
          back = cur;
          cur = right;
          break;  // descend again from the right child
        }
        // Climb.
        bool climbed_from_left = false;
        while (!climbed_from_left) {
          if (back == nullptr) {
            if (order == TBinarySearchTreeBase::PostOrder) Apply(cur, nullptr);
            return;
          }
          BinNode* child = cur;
          BinNode* up;
          if (Tree->Precedes(child, back)) {
            up = back->Left;
            back->Left = child;
            climbed_from_left = true;
          } else {
            up = back->Right;
            back->Right = child;
          }
          cur = back;
          back = up;
          if (order == TBinarySearchTreeBase::PostOrder) Apply(child, cur);
        }
      }
    }
  } catch (...) {
    while (back != nullptr) {
      BinNode* up;
      if (Tree->Precedes(cur, back)) {
        up = back->Left;
        back->Left = cur;
      } else {
        up = back->Right;
        back->Right = cur;
      }
      cur = back;
      back = up;
    }
    throw;
  }
}

TBinaryTreeKiller::~TBinaryTreeKiller() = default;

int TBinaryTreeKiller::Apply(BinNode* node, BinNode* parent) {
  return Tree->RemNode(node, parent, DeleteFlag);
}

}  // namespace torva
