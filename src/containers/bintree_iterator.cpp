// SPDX-License-Identifier: MIT
// The external tree iterator and the one cell pool shared by every list of node pointers.
#include <torva/bintree.h>

#include <cstdint>
#include <new>

namespace torva {

// The single instance of the pool's statics for node pointers lives here, in the library.
template class TMListBlockInitializer<TBinarySearchTreeBase::BinNode*, TStandardAllocator>;

using BinNode = TBinarySearchTreeBase::BinNode;

namespace {

// What stepping up from `node` to its parent hands out in walk order `order` (null for nothing),
// and the parent's Visited flag afterwards. `fromRight` says whether `node` is the parent's right
// child; both of its own subtrees are behind it.
struct StepUp {
  BinNode* result;
  std::int16_t parentVisited;
};

StepUp StepUpFrom(TBinarySearchTreeBase::IteratorOrder order, BinNode* node, bool fromRight) {
  switch (order) {
    case TBinarySearchTreeBase::PreOrder:
      return {nullptr, 1};
    case TBinarySearchTreeBase::InOrder:
      // Both sides are behind here, so a node with a right child was returned on the way down.
      return {node->Right == nullptr ? node : nullptr, std::int16_t(fromRight ? 1 : 0)};
    case TBinarySearchTreeBase::PostOrder:
      return {node, 0};
    default:
      // Not a walk order: nothing is returned and the walk runs out.
      return {nullptr, 1};
  }
}

}  // namespace

TBinaryTreeExternalIteratorBase::TBinaryTreeExternalIteratorBase(TBinarySearchTreeBase& tree,
                                                                 IteratorOrder order)
    : Stack(new TStackAsList<BinNode*>), Tree(&tree), Node(tree.Root), Order(order) {
  Restart();
}

TBinaryTreeExternalIteratorBase::~TBinaryTreeExternalIteratorBase() {
  Stack->Flush();
  delete Stack;
}

void TBinaryTreeExternalIteratorBase::Restart() {
  Stack->Flush();
  Node = Tree->Root;
  LeftDone = RightDone = Visited = 0;
}

// Node is where the walk stands and the stack holds its ancestors, nearest on top. LeftDone and
// RightDone say which of Node's subtrees are behind it. A node is returned in pre-order when it is
// first reached, in in-order when the walk steps down to its right (or, with no right child, when
// it steps up from it), and in post-order when the walk steps up from it; the start node, having no
// parent on the stack, is settled by Visited.
BinNode* TBinaryTreeExternalIteratorBase::Next() {
  if (Node == nullptr) return nullptr;
  if (Order != TBinarySearchTreeBase::PreOrder && Order != TBinarySearchTreeBase::InOrder &&
      Order != TBinarySearchTreeBase::PostOrder) {
    // Not a walk order: the walk is over before it begins (a lone start node would otherwise be
    // handed out by the start-node rule below).
    Node = nullptr;
    return nullptr;
  }
  for (;;) {
    if (Order == TBinarySearchTreeBase::PreOrder && !Visited) {
      Visited = 1;
      return Node;
    }
    if (Node->Left != nullptr && !LeftDone) {
      if (!Stack->Push(Node)) throw std::bad_alloc();
      Node = Node->Left;
      LeftDone = RightDone = Visited = 0;
      continue;
    }
    if (Node->Right != nullptr && !RightDone) {
      BinNode* result = Order == TBinarySearchTreeBase::InOrder ? Node : nullptr;
      if (!Stack->Push(Node)) throw std::bad_alloc();
      Node = Node->Right;
      LeftDone = RightDone = Visited = 0;
      if (result != nullptr) return result;
      continue;
    }
    if (Stack->IsEmpty()) {
      // Both sides of the start node are behind: it is returned now unless it already was.
      if (!Visited) {
        Visited = 1;
        return Node;
      }
      Node = nullptr;
      return nullptr;
    }
    const bool fromRight = Stack->Top()->Right == Node;
    const StepUp step = StepUpFrom(Order, Node, fromRight);
    Visited = step.parentVisited;
    LeftDone = 1;
    RightDone = fromRight ? 1 : 0;
    Node = Stack->Pop();
    if (step.result != nullptr) return step.result;
  }
}

}  // namespace torva
