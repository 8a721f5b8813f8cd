// SPDX-License-Identifier: MIT
// The untyped binary search tree base and its internal and external iterators.
//
// `TBinarySearchTreeBase` is an unbalanced binary search tree that knows nothing of keys: its nodes
// are bare pairs of child links, and a derived tree class supplies equality, ordering and disposal
// through three hooks. A typed tree derives its node type from `BinNode` (key and data after the
// two links) and its tree class from the base:
//
//   struct IntNode : torva::TBinarySearchTreeBase::BinNode { int key; };
//   class IntTree : public torva::TBinarySearchTreeBase {
//     int Matches(BinNode* a, BinNode* b) override { return K(a) == K(b); }
//     int Precedes(BinNode* a, BinNode* b) override { return K(a) < K(b); }
//     void DisposeNode(BinNode* n, int del) override { if (del) delete static_cast<IntNode*>(n); }
//     static int K(BinNode* n) { return static_cast<IntNode*>(n)->key; }
//   };
//
// Two ways to walk a tree, each in pre-order, in-order or post-order:
// - `TBinaryTreeInternalIteratorBase` calls `Apply` for every node. It needs no stack and no
//   allocation at any depth: it reverses the links on its way down and restores them on its way
//   up, so nothing else may look at the tree while it runs.
// - `TBinaryTreeExternalIteratorBase` hands out one node per `Next` and never changes the tree. It
//   keeps the way back on a stack (`TStackAsList`) whose cells come from one pool shared by every
//   list of node pointers in the process, in blocks of 20 cells, released when the last such list
//   is destroyed.
//
// Nodes with equal keys lie to the right of one another in insertion order; `FindNode` and
// `RemoveNode` reach the one nearest the root (in a tree built by insertions alone, the first
// inserted).
//
// warning: nothing here is locked. The tree, and the shared cell pool with its user count, assume
// one thread at a time.
#ifndef TORVA_BINTREE_H
#define TORVA_BINTREE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/vectors.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>

namespace torva {

// ---------------------------------------------------------------------------------------------
// Memory blocks: the cell pool behind the lists.
// ---------------------------------------------------------------------------------------------

// The pool takes its blocks from TStandardAllocator::AllocateBlock (vectors.h), which gives null
// when memory runs out and never throws.

// The header in front of each raw block: the data area of the block opened before it (null for
// the first). It occupies a full alignment unit, so that cells in the data area are aligned for
// any element type.
template <class Alloc>
struct alignas(std::max_align_t) TMBlockList {
  char* Prev;
};

// A chain of raw blocks, newest first. Blocks are released only all together, by the destructor.
template <class Alloc>
class TMBaseMemBlocks : public Alloc {
 public:
  explicit TMBaseMemBlocks(std::size_t blockSize) : BlockSize(blockSize) {}
  TMBaseMemBlocks(const TMBaseMemBlocks&) = delete;
  TMBaseMemBlocks& operator=(const TMBaseMemBlocks&) = delete;
  ~TMBaseMemBlocks() {
    // Newest first, following each header back to the block before it.
    while (CurBlock != nullptr) {
      char* array = CurBlock - sizeof(TMBlockList<Alloc>);
      CurBlock = reinterpret_cast<TMBlockList<Alloc>*>(array)->Prev;
      Alloc::FreeBlock(array);
      --BlockCount;
    }
  }

  // Opens a block with at least `size` usable bytes (and never fewer than BlockSize). Returns
  // false, changing nothing, when the allocator has no memory.
  bool AllocBlock(std::size_t size) noexcept {
    const std::size_t usable = size > BlockSize ? size : BlockSize;
    char* array = Alloc::AllocateBlock(sizeof(TMBlockList<Alloc>) + usable);
    if (array == nullptr) return false;
    new (array) TMBlockList<Alloc>{CurBlock};
    CurBlock = array + sizeof(TMBlockList<Alloc>);
    ++BlockCount;
    return true;
  }

  std::size_t GetBlockCount() const noexcept { return BlockCount; }
  std::size_t GetBlockSize() const noexcept { return BlockSize; }

 protected:
  char* CurBlock = nullptr;  // data area of the newest block, null when there is none
  std::size_t BlockSize;     // usable bytes per block
  std::size_t BlockCount = 0;
};

// Hands out bytes from the newest block, opening a new block when it is used up.
template <class Alloc>
class TMMemStack : public TMBaseMemBlocks<Alloc> {
 public:
  // `CurLoc` starts at the end of a (not yet existing) block, so that the first request opens one.
  explicit TMMemStack(std::size_t blockSize)
      : TMBaseMemBlocks<Alloc>(blockSize), CurLoc(blockSize) {}

  // `size` bytes (at least 1), or null when a new block was needed and could not be had.
  void* Allocate(std::size_t size) noexcept {
    if (size == 0) size = 1;
    // A block opened for an oversized request leaves CurLoc past BlockSize.
    if (CurLoc > this->BlockSize || this->BlockSize - CurLoc < size) {
      if (!this->AllocBlock(size)) return nullptr;
      CurLoc = 0;
    }
    void* cell = this->CurBlock + CurLoc;
    CurLoc += size;
    return cell;
  }

 private:
  std::size_t CurLoc;  // bytes of the newest block already handed out
};

// Fixed-size cells over a memory stack, with a free list of released cells reused last-in
// first-out. Cells never go back to their blocks; every block is released with the pool.
template <class Alloc>
class TMMemBlocks : public Alloc {
 public:
  TMMemBlocks(std::size_t cellSize, unsigned cellsPerBlock)
      : Mem(CellBytes(cellSize) * cellsPerBlock), CellSize(CellBytes(cellSize)) {}

  // A cell of CellSize bytes, or null when no memory can be had (the pool is then unchanged).
  void* Allocate() noexcept {
    if (FreeList != nullptr) {
      void* cell = FreeList;
      FreeList = *static_cast<void**>(cell);
      return cell;
    }
    return Mem.Allocate(CellSize);
  }

  // Puts a cell handed out by Allocate on the free list.
  void Free(void* cell) noexcept {
    if (cell == nullptr) return;
    new (cell) void*(FreeList);
    FreeList = cell;
  }

  std::size_t GetCellSize() const noexcept { return CellSize; }
  std::size_t GetBlockCount() const noexcept { return Mem.GetBlockCount(); }
  std::size_t GetBlockSize() const noexcept { return Mem.GetBlockSize(); }

 private:
  // A cell must be able to hold the free-list link.
  static constexpr std::size_t CellBytes(std::size_t size) noexcept {
    return size > sizeof(void*) ? size : sizeof(void*);
  }

  void* FreeList = nullptr;  // first released cell; each free cell starts with the next one
  TMMemStack<Alloc> Mem;
  std::size_t CellSize;
};

// ---------------------------------------------------------------------------------------------
// Singly linked lists over the shared pool, and the stack built on them.
// ---------------------------------------------------------------------------------------------

template <class T, class Alloc>
struct TMListElement {
  TMListElement* Next;
  T Data;
};

// Ties every list of one element type to one shared element pool: the first list constructed
// creates the pool, the last one destroyed releases it with every block it holds.
//
// warning: the pool and its user count are plain statics, not locked.
template <class T, class Alloc>
class TORVA_API TMListBlockInitializer : public Alloc {
 public:
  static constexpr unsigned CellsPerBlock = 20;

  // The shared pool, null while no list of this element type exists.
  static TMMemBlocks<Alloc>* Pool() noexcept { return ElementPool; }
  // The number of lists of this element type alive.
  static std::uint32_t PoolUserCount() noexcept { return PoolUsers; }

 protected:
  // Joining may throw std::bad_alloc when the pool itself cannot be created; nothing changes then.
  TMListBlockInitializer() { Join(); }
  TMListBlockInitializer(const TMListBlockInitializer&) : Alloc() { Join(); }
  TMListBlockInitializer& operator=(const TMListBlockInitializer&) { return *this; }
  ~TMListBlockInitializer() {
    if (--PoolUsers == 0) {
      delete ElementPool;
      ElementPool = nullptr;
    }
  }

 private:
  static void Join() {
    if (PoolUsers == 0) {
      ElementPool = new TMMemBlocks<Alloc>(sizeof(TMListElement<T, Alloc>), CellsPerBlock);
    }
    ++PoolUsers;
  }

  static TMMemBlocks<Alloc>* ElementPool;
  static std::uint32_t PoolUsers;
};

template <class T, class Alloc>
TMMemBlocks<Alloc>* TMListBlockInitializer<T, Alloc>::ElementPool = nullptr;
template <class T, class Alloc>
std::uint32_t TMListBlockInitializer<T, Alloc>::PoolUsers = 0;

// A singly linked list with a sentinel before the first element (`Head`) and one after the last
// (`Tail`, whose Next is itself). Elements are cells of the shared pool; `Add` puts new elements
// first. Lists are not copyable (their elements would be shared).
template <class T, class Alloc>
class TMListImp : private TMListBlockInitializer<T, Alloc> {
 public:
  using Element = TMListElement<T, Alloc>;

  TMListImp() {
    Head.Next = &Tail;
    Tail.Next = &Tail;
  }
  TMListImp(const TMListImp&) = delete;
  TMListImp& operator=(const TMListImp&) = delete;
  virtual ~TMListImp() { Flush(); }

  // Puts `t` first. Returns false, adding nothing, when the pool has no cell to give.
  bool Add(const T& t) {
    void* cell = this->Pool()->Allocate();
    if (cell == nullptr) return false;
    // The pool hands out cells sized and aligned for an Element; the analyzer sees only void*.
    Head.Next = new (cell) Element{Head.Next, t};  // NOLINT(clang-analyzer-cplusplus.PlacementNew)
    ++ItemCount;
    return true;
  }

  // Unlinks the first element holding `t` and returns its cell to the pool; `del` asks FreeData
  // to release what the element holds. Returns false when no element holds `t`.
  bool Detach(const T& t, int del = 0) {
    Element* pred = FindDetach(t);
    Element* found = pred->Next;
    if (found == &Tail) return false;
    pred->Next = found->Next;
    if (del) FreeData(found);
    Release(found);
    --ItemCount;
    return true;
  }

  // Returns every element's cell to the pool; `del` asks FreeData to release what each holds.
  void Flush(int del = 0) {
    Element* cur = Head.Next;
    while (cur != &Tail) {
      Element* next = cur->Next;
      if (del) FreeData(cur);
      Release(cur);
      cur = next;
    }
    Head.Next = &Tail;
    Tail.Next = &Tail;
    ItemCount = 0;
  }

  // The first element's value (the Tail sentinel's empty value when the list is empty).
  const T& PeekHead() const { return Head.Next->Data; }
  bool IsEmpty() const { return ItemCount == 0; }
  std::size_t GetItemsInContainer() const { return ItemCount; }

 protected:
  // Where the element to detach for `t` hangs: its predecessor, whose Next is &Tail when no
  // element holds `t`.
  virtual Element* FindDetach(const T& t) { return FindPred(t); }

  // The predecessor of the first element holding `t`. The Tail sentinel holds `t` during the walk,
  // so the walk always stops; it ends at Tail's predecessor when no real element holds `t`.
  virtual Element* FindPred(const T& t) {
    Tail.Data = t;
    Element* cursor = &Head;
    while (!(cursor->Next->Data == t)) cursor = cursor->Next;
    Tail.Data = T();
    return cursor;
  }

  // Releases what an element holds before it is removed; a list of plain values holds nothing.
  virtual void FreeData(Element*) {}

 private:
  void Release(Element* element) {
    element->~Element();
    this->Pool()->Free(element);
  }

  Element Head{nullptr, T()};
  Element Tail{nullptr, T()};
  std::size_t ItemCount = 0;
};

// A stack kept in a list, the top first.
template <class Lst, class T>
class TStackAsListImp {
 public:
  // Pushes `t`. Returns false, and the stack stays as it was, when no cell can be had.
  bool Push(const T& t) { return Data.Add(t); }
  // Removes the top and returns it. On an empty stack it returns T() and changes nothing.
  T Pop() {
    T t = Data.PeekHead();
    Data.Detach(t);
    return t;
  }
  // The top, or T() when the stack is empty.
  const T& Top() const { return Data.PeekHead(); }
  bool IsEmpty() const { return Data.IsEmpty(); }
  void Flush() { Data.Flush(); }
  std::size_t GetItemsInContainer() const { return Data.GetItemsInContainer(); }

 protected:
  Lst Data;
};

template <class T, class Alloc>
class TMStackAsList : public TStackAsListImp<TMListImp<T, Alloc>, T> {};

// A stack of `T` whose elements come from the pool shared by all lists of `T`.
template <class T>
class TStackAsList : public TMStackAsList<T, TStandardAllocator> {};

// ---------------------------------------------------------------------------------------------
// The tree.
// ---------------------------------------------------------------------------------------------

// An unbalanced binary search tree over nodes that carry only their two links. Keys, ordering and
// disposal belong to the derived class (see the example at the top of this file). Every node of
// a node's left subtree precedes it and no node of its right subtree does.
//
// `Root` and `NodeCount` are public so that derived trees and their tools can read them; change
// them only through the operations below. The tree frees nothing by itself, not even when it is
// destroyed: a derived class that owns its nodes calls Flush(1) from its own destructor.
class TORVA_API TBinarySearchTreeBase {
 public:
  // A node: two child links, null when absent. Derived node types add their key after them.
  struct BinNode {
    BinNode* Left = nullptr;
    BinNode* Right = nullptr;
  };

  enum IteratorOrder : std::int16_t { PreOrder = 0, InOrder = 1, PostOrder = 2 };

  TBinarySearchTreeBase() = default;
  // A tree refers to its nodes without copying them; two trees must never share nodes.
  TBinarySearchTreeBase(const TBinarySearchTreeBase&) = delete;
  TBinarySearchTreeBase& operator=(const TBinarySearchTreeBase&) = delete;
  virtual ~TBinarySearchTreeBase();

  // Links `node` in below the nodes equal to it and returns 1. `node` must have both links null
  // and must not be in any tree.
  int InsertNode(BinNode* node);

  // The first node on the search path whose key matches `key`, or null.
  BinNode* FindNode(BinNode* key);

  // Removes the first node on the search path that matches `key` (see RemNode) and returns 1,
  // or returns 0 and changes nothing when no node matches.
  int RemoveNode(BinNode* key, int del);

  // Removes `node`, whose parent is `parent` (null for the root): its left child takes its place
  // when it has no right child, otherwise the leftmost node of its right subtree (its in-order
  // successor) does. Calls DisposeNode(node, del) and returns 1. The removed node's own links
  // are left as they were.
  int RemNode(BinNode* node, BinNode* parent, int del);

  // Removes every node, children before their parents, the root last, calling DisposeNode(n, del)
  // for each. Nothing happens on an empty tree.
  void Flush(int del);

  // The hooks a derived tree supplies.
  // In every call the tree makes, `a` is the node inserted, sought or removed (during a walk, the
  // child) and `b` is the node in the tree (the parent).
  // Nonzero when the two keys are equal.
  virtual int Matches(BinNode* a, BinNode* b) = 0;
  // Nonzero when `a`'s key sorts strictly before `b`'s. Must be a strict weak ordering: the walks
  // find their way back up by it.
  virtual int Precedes(BinNode* a, BinNode* b) = 0;
  // Called once for every node after it has been unlinked, with the delete flag of the operation.
  virtual void DisposeNode(BinNode* node, int del) = 0;

  BinNode* Root = nullptr;
  // Widened from the classic 16 bits: trees of more than 65,535 nodes are ordinary today.
  std::size_t NodeCount = 0;
};

// A call-back walk over the subtree under `Node` (the tree's root when the iterator was built),
// in Order, with no stack and no allocation at any depth.
//
//   class Printer : public torva::TBinaryTreeInternalIteratorBase {
//     using TBinaryTreeInternalIteratorBase::TBinaryTreeInternalIteratorBase;
//     int Apply(BinNode* n, BinNode*) override { std::cout << Key(n) << '\n'; return 1; }
//   };
//   if (tree.Root) Printer(tree, torva::TBinarySearchTreeBase::InOrder).Iterate();
//
// warning: while Iterate runs, the links on the path to the current node point backwards.
// Nothing may read or change the tree meanwhile, except that Apply may remove the node it is
// visiting in post-order through Tree->RemNode(node, parent, del). Every other link is as before
// when Iterate returns. Should Apply throw, Iterate puts the reversed links back before the
// exception leaves it.
class TORVA_API TBinaryTreeInternalIteratorBase {
 public:
  using BinNode = TBinarySearchTreeBase::BinNode;
  using IteratorOrder = TBinarySearchTreeBase::IteratorOrder;

  TBinaryTreeInternalIteratorBase(TBinarySearchTreeBase& tree, IteratorOrder order)
      : Tree(&tree), Node(tree.Root), Order(order) {}
  virtual ~TBinaryTreeInternalIteratorBase();

  // Calls Apply(node, parent) for each node of the subtree under Node, in Order. `parent` is null
  // in pre-order and in-order; in post-order it is the node's parent (null for the start node).
  // Does nothing when Node is null (an empty tree).
  void Iterate();

  // Called for each node visited; the walk ignores the result.
  virtual int Apply(BinNode* node, BinNode* parent) = 0;

 protected:
  TBinarySearchTreeBase* Tree;
  BinNode* Node;
  IteratorOrder Order;
};

// The post-order walk that removes every node it visits: what Flush does, as an iterator.
class TORVA_API TBinaryTreeKiller : public TBinaryTreeInternalIteratorBase {
 public:
  TBinaryTreeKiller(TBinarySearchTreeBase& tree, int del)
      : TBinaryTreeInternalIteratorBase(tree, TBinarySearchTreeBase::PostOrder), DeleteFlag(del) {}
  ~TBinaryTreeKiller() override;

  // Tree->RemNode(node, parent, DeleteFlag).
  int Apply(BinNode* node, BinNode* parent) override;

 protected:
  int DeleteFlag;  // passed on unchanged, so a wide flag is never cut short
};

// A pull walk: each Next returns the following node in the chosen order, null once the walk is
// over (and on every later call until Restart). It never changes the tree, so several may walk
// one tree at once; it holds one stack element per level below the start node.
//
//   torva::TBinaryTreeExternalIteratorBase it(tree, torva::TBinarySearchTreeBase::InOrder);
//   while (auto* node = it.Next()) Print(static_cast<IntNode*>(node)->key);
//
// warning: the tree must not change, nor be walked by an internal iterator, between two Next
// calls. An order other than the three walks nothing.
class TORVA_API TBinaryTreeExternalIteratorBase {
 public:
  using BinNode = TBinarySearchTreeBase::BinNode;
  using IteratorOrder = TBinarySearchTreeBase::IteratorOrder;

  // Starts a walk of `tree` from its root. Throws std::bad_alloc when the stack cannot be made.
  TBinaryTreeExternalIteratorBase(TBinarySearchTreeBase& tree, IteratorOrder order);
  TBinaryTreeExternalIteratorBase(const TBinaryTreeExternalIteratorBase&) = delete;
  TBinaryTreeExternalIteratorBase& operator=(const TBinaryTreeExternalIteratorBase&) = delete;
  ~TBinaryTreeExternalIteratorBase();

  // Starts again from the tree's current root with an empty stack.
  void Restart();

  // The next node in the walk's order, or null when there is none.
  // warning: when the stack cannot grow for lack of memory, Next throws std::bad_alloc and the
  // iterator stays where it was: a later Next carries on with the same walk.
  BinNode* Next();

 private:
  TStackAsList<BinNode*>* Stack;
  TBinarySearchTreeBase* Tree;
  BinNode* Node;
  IteratorOrder Order;
  std::int16_t LeftDone = 0;   // the left subtree of Node has been walked
  std::int16_t RightDone = 0;  // the right subtree of Node has been walked
  // Pre-order and at the start node: Node has been returned. On the way up in in-order: the walk
  // came back from the parent's right child.
  std::int16_t Visited = 0;
};

// The nodes of a tree in order, as a range for range-for and for the <algorithm> functions that
// take input iterators (find_if, count_if, copy, equal, accumulate):
//
//   for (IntNode* n : torva::InOrderNodes<IntNode>(tree)) std::cout << n->key << ' ';
//
// The range walks with an external iterator of its own, so it never changes the tree and several
// ranges may walk one tree at once. It is single-pass: every iterator taken from one range shares
// its walk, and begin() starts that walk again from the tree's current root. `Node` is the
// derived node type the tree holds; the nodes are handed out as Node pointers.
// warning: as for the external iterator, the tree must not change while a walk is under way.
// Stepping throws std::bad_alloc when the walk's stack cannot grow (see Next).
template <class Node = TBinarySearchTreeBase::BinNode>
class TBinaryTreeInOrderRange {
  static_assert(std::is_base_of<TBinarySearchTreeBase::BinNode, Node>::value,
                "the nodes of a tree derive from TBinarySearchTreeBase::BinNode");

 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Node*;
    using difference_type = std::ptrdiff_t;
    using pointer = Node* const*;
    using reference = Node* const&;

    iterator() noexcept = default;

    reference operator*() const noexcept { return Current; }
    iterator& operator++() {
      Current = static_cast<Node*>(Walk->Next());
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    // Iterators of one range are equal when they stand on the same node; the end is null.
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.Current == b.Current;
    }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

   private:
    friend class TBinaryTreeInOrderRange;
    iterator(TBinaryTreeExternalIteratorBase* walk, Node* current) noexcept
        : Walk(walk), Current(current) {}

    TBinaryTreeExternalIteratorBase* Walk = nullptr;
    Node* Current = nullptr;
  };

  // Throws std::bad_alloc when the walk's stack cannot be made.
  explicit TBinaryTreeInOrderRange(TBinarySearchTreeBase& tree)
      : Walk(tree, TBinarySearchTreeBase::InOrder) {}

  // The first node in order (the end for an empty tree), restarting the walk.
  iterator begin() {
    Walk.Restart();
    return iterator(&Walk, static_cast<Node*>(Walk.Next()));
  }
  iterator end() noexcept { return iterator(&Walk, nullptr); }

 private:
  TBinaryTreeExternalIteratorBase Walk;
};

// The in-order range over `tree`, its nodes seen as `Node`.
template <class Node = TBinarySearchTreeBase::BinNode>
TBinaryTreeInOrderRange<Node> InOrderNodes(TBinarySearchTreeBase& tree) {
  return TBinaryTreeInOrderRange<Node>(tree);
}

// Every list of node pointers in the process shares the one pool that the library holds.
extern template class TMListBlockInitializer<TBinarySearchTreeBase::BinNode*, TStandardAllocator>;

}  // namespace torva

#endif  // C++17
#endif  // TORVA_BINTREE_H
