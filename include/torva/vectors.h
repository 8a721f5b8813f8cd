// SPDX-License-Identifier: MIT
// Growable arrays in layers: the containers under the persistent streams and the type registry.
//
// Each layer adds one capability to the one below it: a fixed array (`TMVectorImp`), a counted
// array that grows in fixed steps (`TMCVectorImp`), a sorted counted array (`TMSVectorImp`), each
// also in an indirect form that stores pointers to objects kept elsewhere (`TMIVectorImp`,
// `TMICVectorImp`, `TMISVectorImp`). The forms without the `M` use the standard allocator.
//
//   torva::TSVectorImp<int> v(5, 5);   // capacity 5, grows 5 slots at a time
//   v.Add(30); v.Add(10); v.Add(20);   // kept in order: 10 20 30
//   assert(v.Find(20) == 1);           // binary search
//   assert(v.Find(99) == torva::VectorNotFound);
//   v.RemoveAt(0);                     // 20 30
//
// Counts, capacities and indices are unsigned 16-bit: a vector holds at most 65,535 elements, and
// the index with all bits set (`VectorNotFound`) never names a slot. Growth is by the fixed step,
// never by doubling: adding the sixth element to a vector of capacity 5 and step 5 gives capacity
// 10, the eleventh 15. The capacity a caller sees follows that rule exactly; underneath, the slots
// sit in storage that is reserved geometrically, so that growing step by step costs amortised
// constant time per element instead of a copy of the whole array every few additions.
//
// Elements are plain records: they must be default-constructible, copyable and assignable without
// throwing (checked at compile time), so no operation here throws. Direct slots between the count
// and the capacity hold default-constructed (value-initialised) elements; indirect slots there
// are null. Destroying a vector destroys its direct elements; it never deletes the objects that
// indirect slots point to.
//
// warning: element access by index does no bounds check; callers stay below ItemCount().
//
// Every layer is also a range over its slots in use (all of them for a fixed layer, the first
// ItemCount() for a counted one), so range-for and <algorithm> work:
//
//   for (int& x : v) x *= 2;
//   std::sort(cv.begin(), cv.end());
//   auto it = std::find(cv.begin(), cv.end(), 20);
//
// The direct forms hand out plain element pointers; the indirect forms a read-only iterator that
// yields the pointer in each slot (null for an empty one). Adding, inserting, removing or growing
// invalidates every iterator, as for std::vector.
// warning: writing through the iterators of a sorted vector can break its order; Find and Add
// then go wrong. Sorting it again with std::sort and its operator< restores it.
#ifndef TORVA_VECTORS_H
#define TORVA_VECTORS_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace torva {

// The index that Find reports when nothing matches.
constexpr std::uint16_t VectorNotFound = 0xFFFF;
// The most slots a vector can have (counts and capacities are 16-bit).
constexpr std::uint16_t VectorMaxSlots = 0xFFFF;

// The allocator every container chain of the library ends in. It holds no data; a failed
// allocation gives null, never throws. Vectors take their element arrays from AllocateSlots;
// the tree iterator's cell pool takes its blocks from AllocateBlock.
class TORVA_API TStandardAllocator {
 public:
  static void* AllocateSlots(std::size_t bytes) noexcept {
    return ::operator new[](bytes, std::nothrow);
  }
  static void FreeSlots(void* block) noexcept { ::operator delete[](block); }
  static char* AllocateBlock(std::size_t bytes) noexcept { return new (std::nothrow) char[bytes]; }
  static void FreeBlock(char* block) noexcept { delete[] block; }
};

// A pointer that is null when default-constructed: the slot type of the indirect vectors.
class TVoidPointer {
 public:
  TVoidPointer() noexcept = default;
  TVoidPointer(const void* pointer) noexcept : Pointer(const_cast<void*>(pointer)) {}
  operator void*() const noexcept { return Pointer; }

 private:
  void* Pointer = nullptr;
};

// The bottom layer: `Capacity` slots of T in storage owned by the vector.
template <class T, class Alloc>
class TVectorImpBase : public Alloc {
  static_assert(std::is_nothrow_default_constructible<T>::value,
                "vector elements are default-constructed without throwing");
  static_assert(std::is_nothrow_copy_constructible<T>::value &&
                    std::is_nothrow_copy_assignable<T>::value,
                "vector elements are copied and assigned without throwing");

 public:
  // `capacity` default-constructed slots. If the storage cannot be had, the vector has capacity 0.
  explicit TVectorImpBase(std::uint16_t capacity = 0) noexcept { Allocate(capacity); }
  // As many slots as `source` has, each a copy of the slot there.
  TVectorImpBase(const TVectorImpBase& source) noexcept : Alloc(source) { CopySlots(source); }
  // Releases this vector's slots and copies all of `source`'s. Assigning a vector to itself
  // changes nothing; if the storage cannot be had, this vector ends with capacity 0.
  // Equal `Items` means the very same slots, so the test below is the self-assignment check.
  TVectorImpBase& operator=(  // NOLINT(bugprone-unhandled-self-assignment)
      const TVectorImpBase& source) noexcept {
    if (Items != source.Items) {
      Release();
      CopySlots(source);
    }
    return *this;
  }
  virtual ~TVectorImpBase() { Release(); }

  // One past the last slot in use: the capacity for fixed layers, the count for counted ones.
  virtual std::uint16_t EndIndex() const noexcept { return Capacity; }
  // Number of slots in use: the capacity for fixed layers, the count for counted ones.
  virtual std::uint16_t ItemCount() const noexcept { return Capacity; }
  // Growth step in slots; 0 (fixed layers) means the vector never grows.
  virtual std::uint16_t GrowthDelta() const noexcept { return 0; }
  // Resets slots `from` up to (not including) min(`to`, capacity). Direct slots keep their
  // value; the indirect layers set them to null.
  virtual void ClearSlots(std::uint16_t /*from*/, std::uint16_t /*to*/) noexcept {}

  // Grows to at least `newSize` slots, rounding the increase up to a multiple of the growth step;
  // the old elements land at `offset`, those that no longer fit are dropped, and every other slot
  // is fresh. Returns false, changing nothing, when the vector is already that large, its step is
  // 0, or the storage cannot be had. The capacity never passes VectorMaxSlots.
  bool Grow(std::uint16_t newSize, std::uint16_t offset = 0) noexcept;

  std::uint16_t GetCapacity() const noexcept { return Capacity; }
  T& operator[](std::uint16_t index) noexcept { return Items[index]; }
  const T& operator[](std::uint16_t index) const noexcept { return Items[index]; }

  // Slots 0 .. EndIndex()-1 as a contiguous range (empty, and null, when there are no slots).
  T* begin() noexcept { return Items; }
  T* end() noexcept { return Items + EndIndex(); }
  const T* begin() const noexcept { return Items; }
  const T* end() const noexcept { return Items + EndIndex(); }

 protected:
  T* Items = nullptr;
  std::uint16_t Capacity = 0;

 private:
  // Slots of raw storage behind Items; the first Capacity of them hold live elements.
  std::uint32_t Reserved = 0;

  static T* AllocateRaw(std::uint32_t slots) noexcept {
    return static_cast<T*>(Alloc::AllocateSlots(std::size_t{slots} * sizeof(T)));
  }
  void Allocate(std::uint16_t capacity) noexcept {
    Items = nullptr;
    Capacity = 0;
    Reserved = 0;
    if (capacity == 0) return;
    Items = AllocateRaw(capacity);
    if (Items == nullptr) return;
    for (std::uint32_t i = 0; i < capacity; ++i) new (Items + i) T();
    Capacity = capacity;
    Reserved = capacity;
  }
  void CopySlots(const TVectorImpBase& source) noexcept {
    Items = nullptr;
    Capacity = 0;
    Reserved = 0;
    if (source.Capacity == 0) return;
    Items = AllocateRaw(source.Capacity);
    if (Items == nullptr) return;
    for (std::uint32_t i = 0; i < source.Capacity; ++i) new (Items + i) T(source.Items[i]);
    Capacity = source.Capacity;
    Reserved = source.Capacity;
  }
  void Release() noexcept {
    for (std::uint32_t i = 0; i < Capacity; ++i) Items[i].~T();
    if (Items != nullptr) Alloc::FreeSlots(Items);
    Items = nullptr;
    Capacity = 0;
    Reserved = 0;
  }
  // Moves the live slots into raw storage of at least `slots` slots, doubling where it can.
  bool Reserve(std::uint32_t slots) noexcept;
};

template <class T, class Alloc>
bool TVectorImpBase<T, Alloc>::Reserve(std::uint32_t slots) noexcept {
  std::uint32_t target = Reserved * 2;
  if (target > VectorMaxSlots) target = VectorMaxSlots;
  if (target < slots) target = slots;
  T* fresh = AllocateRaw(target);
  if (fresh == nullptr) return false;
  if constexpr (std::is_trivially_copyable<T>::value) {
    if (Capacity != 0) std::memcpy(static_cast<void*>(fresh), Items, Capacity * sizeof(T));
  } else {
    for (std::uint32_t i = 0; i < Capacity; ++i) {
      new (fresh + i) T(Items[i]);
      Items[i].~T();
    }
  }
  if (Items != nullptr) Alloc::FreeSlots(Items);
  Items = fresh;
  Reserved = target;
  return true;
}

template <class T, class Alloc>
bool TVectorImpBase<T, Alloc>::Grow(std::uint16_t newSize, std::uint16_t offset) noexcept {
  if (Capacity >= newSize) return false;
  const std::uint32_t step = GrowthDelta();
  if (step == 0) return false;
  // extra < 2^16 and step < 2^16, so the rounding below stays far inside 32 bits.
  std::uint32_t extra = std::uint32_t{newSize} - Capacity;
  if (extra % step != 0) extra = ((extra + step) / step) * step;
  std::uint32_t newCapacity = Capacity + extra;
  if (newCapacity > VectorMaxSlots) newCapacity = VectorMaxSlots;  // still >= newSize

  std::uint32_t kept;
  if (offset == 0) {
    // The usual case: the old elements stay where they are and fresh slots follow them.
    if (newCapacity > Reserved && !Reserve(newCapacity)) return false;
    for (std::uint32_t i = Capacity; i < newCapacity; ++i) new (Items + i) T();
    kept = Capacity;
  } else {
    // The old elements move up by `offset`: build the new array whole, as construction would.
    T* fresh = AllocateRaw(newCapacity);
    if (fresh == nullptr) return false;
    for (std::uint32_t i = 0; i < newCapacity; ++i) new (fresh + i) T();
    kept = offset < newCapacity ? newCapacity - offset : 0;
    if (kept > Capacity) kept = Capacity;
    for (std::uint32_t i = 0; i < kept; ++i) fresh[offset + i] = Items[i];
    Release();
    Items = fresh;
    Reserved = newCapacity;
  }
  Capacity = static_cast<std::uint16_t>(newCapacity);
  if (offset + kept < newCapacity) {
    ClearSlots(static_cast<std::uint16_t>(offset + kept), Capacity);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Direct forms: elements stored by value.

// A fixed array of `capacity` elements.
template <class T, class Alloc>
class TMVectorImp : public TVectorImpBase<T, Alloc> {
 public:
  explicit TMVectorImp(std::uint16_t capacity = 0) noexcept : TVectorImpBase<T, Alloc>(capacity) {}
};

// A counted array: slots 0 .. Count-1 are in use, and it grows by `growBy` slots when full
// (never, if `growBy` is 0). Elements need operator== for Find.
template <class T, class Alloc>
class TMCVectorImp : public TMVectorImp<T, Alloc> {
 public:
  using IterFunc = void (*)(T& element, void* args);
  using CondFunc = int (*)(const T& element, void* args);

  explicit TMCVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMVectorImp<T, Alloc>(capacity), GrowBy(growBy) {}
  TMCVectorImp(const TMCVectorImp& source) noexcept
      : TMVectorImp<T, Alloc>(source),
        Count(this->Capacity != 0 ? source.Count : 0),
        GrowBy(source.GrowBy) {}
  TMCVectorImp& operator=(const TMCVectorImp& source) noexcept {
    TMVectorImp<T, Alloc>::operator=(source);
    Count = this->Capacity != 0 ? source.Count : 0;
    GrowBy = source.GrowBy;
    return *this;
  }

  std::uint16_t EndIndex() const noexcept override { return Count; }
  std::uint16_t ItemCount() const noexcept override { return Count; }
  std::uint16_t GrowthDelta() const noexcept override { return GrowBy; }

  // Index of the first element equal to `key` (linear search), or VectorNotFound.
  virtual std::uint16_t Find(const T& key) const noexcept {
    for (std::uint16_t i = 0; i < Count; ++i) {
      if (this->Items[i] == key) return i;
    }
    return VectorNotFound;
  }

  // Appends `element`, growing if full. Returns false, changing nothing, if it cannot grow.
  bool Add(const T& element) noexcept {
    if (Count == VectorMaxSlots) return false;
    const T item(element);  // `element` may live in this vector
    if (Count >= this->Capacity && !this->Grow(static_cast<std::uint16_t>(Count + 1), 0)) {
      return false;
    }
    this->Items[Count] = item;
    ++Count;
    return true;
  }

  // Inserts `element` at `index`, moving the slots from there up by one; an index past the count
  // first extends the count to it (the slots in between keep what they hold). Returns false if
  // the storage cannot grow (a growth made before that point stays).
  bool InsertAt(const T& element, std::uint16_t index) noexcept;

  // Removes the element at `index`, moving the later ones down. An index between the count and
  // the capacity changes nothing. Returns false, changing nothing, if `index` >= capacity.
  bool RemoveAt(std::uint16_t index) noexcept {
    if (index >= this->Capacity) return false;
    if (index < Count) {
      --Count;
      for (std::uint16_t i = index; i < Count; ++i) this->Items[i] = this->Items[i + 1];
      this->ClearSlots(Count, static_cast<std::uint16_t>(Count + 1));
    } else {
      this->ClearSlots(index, static_cast<std::uint16_t>(index + 1));
    }
    return true;
  }

  // Sets the count to 0 and keeps the storage and capacity, for reuse.
  void MakeEmpty() noexcept { Count = 0; }

  // Calls f(slot, args) for slots start .. stop-1 in order (stop is cut to the capacity).
  void ForEach(IterFunc f, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    for (std::uint16_t i = start; i < Limit(stop); ++i) f(this->Items[i], args);
  }
  // The first slot of start .. stop-1 for which cond returns non-zero, or null.
  T* FirstMatch(CondFunc cond, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    for (std::uint16_t i = start; i < Limit(stop); ++i) {
      if (cond(this->Items[i], args) != 0) return this->Items + i;
    }
    return nullptr;
  }
  // The last slot of start .. stop-1 for which cond returns non-zero, or null.
  T* LastMatch(CondFunc cond, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    T* match = nullptr;
    for (std::uint16_t i = start; i < Limit(stop); ++i) {
      if (cond(this->Items[i], args) != 0) match = this->Items + i;
    }
    return match;
  }

 protected:
  std::uint16_t Count = 0;
  std::uint16_t GrowBy = 0;

  std::uint16_t Limit(std::uint16_t stop) const noexcept {
    return stop < this->Capacity ? stop : this->Capacity;
  }
};

template <class T, class Alloc>
bool TMCVectorImp<T, Alloc>::InsertAt(const T& element, std::uint16_t index) noexcept {
  if (index >= VectorMaxSlots) return false;
  const T item(element);
  if (this->Capacity <= index && !this->Grow(static_cast<std::uint16_t>(index + 1), 0)) {
    return false;
  }
  if (Count == this->Capacity) {
    if (this->Capacity == VectorMaxSlots) return false;
    if (!this->Grow(static_cast<std::uint16_t>(this->Capacity + 1), 0)) return false;
  }
  if (Count < index) Count = index;
  for (std::uint16_t i = Count; i > index; --i) this->Items[i] = this->Items[i - 1];
  this->Items[index] = item;
  ++Count;
  return true;
}

// A sorted counted array: elements in non-decreasing order by operator<, equal elements in the
// order they were added. Find is a binary search.
template <class T, class Alloc>
class TMSVectorImp : public TMCVectorImp<T, Alloc> {
 public:
  explicit TMSVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMCVectorImp<T, Alloc>(capacity, growBy) {}

  // Inserts `element` after every element not greater than it, growing if full. Returns false,
  // changing nothing, if it cannot grow.
  bool Add(const T& element) noexcept {
    if (this->Count == VectorMaxSlots) return false;
    const T item(element);
    std::uint16_t pos = this->Count;
    ++this->Count;
    if (this->Count > this->Capacity && !this->Grow(this->Count, 0)) {
      --this->Count;
      return false;
    }
    while (pos > 0 && item < this->Items[pos - 1]) {
      this->Items[pos] = this->Items[pos - 1];
      --pos;
    }
    this->Items[pos] = item;
    return true;
  }

  // Bisection for `key`: the index of the first equal element it meets (with several equal
  // elements, not necessarily the first of them), or VectorNotFound.
  std::uint16_t Find(const T& key) const noexcept override {
    if (this->Count == 0) return VectorNotFound;
    // lo and hi stay within [-1, Count - 1]; signed so that hi can pass below 0.
    std::int32_t lo = 0;
    std::int32_t hi = this->Count - 1;
    while (lo < hi && hi >= 0) {
      const std::int32_t mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + hi) / 2);
      const T& probe = this->Items[mid];
      if (probe == key) return static_cast<std::uint16_t>(mid);
      if (probe < key) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (lo == hi && this->Items[lo] == key) return static_cast<std::uint16_t>(lo);
    return VectorNotFound;
  }
};

// ---------------------------------------------------------------------------------------------
// Indirect forms: slots hold pointers to T objects kept elsewhere (null when empty). Comparisons
// apply to the objects pointed to.

// The iterator of the indirect vectors: a random-access walk over their slots that yields the
// pointer each slot holds (null for an empty slot) by value. It is read-only: slots change only
// through the vector's own operations, so algorithms that assign through an iterator (std::sort)
// do not apply, while those that read (find, find_if, count_if, copy, equal) do.
template <class T>
class TIndirectSlotIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T*;

  TIndirectSlotIterator() noexcept = default;
  explicit TIndirectSlotIterator(const TVoidPointer* slot) noexcept : Slot(slot) {}

  T* operator*() const noexcept { return static_cast<T*>(static_cast<void*>(*Slot)); }
  T* operator[](difference_type n) const noexcept { return *(*this + n); }

  TIndirectSlotIterator& operator++() noexcept {
    ++Slot;
    return *this;
  }
  TIndirectSlotIterator& operator--() noexcept {
    --Slot;
    return *this;
  }
  TIndirectSlotIterator operator++(int) noexcept {
    TIndirectSlotIterator old = *this;
    ++Slot;
    return old;
  }
  TIndirectSlotIterator operator--(int) noexcept {
    TIndirectSlotIterator old = *this;
    --Slot;
    return old;
  }
  TIndirectSlotIterator& operator+=(difference_type n) noexcept {
    Slot += n;
    return *this;
  }
  TIndirectSlotIterator& operator-=(difference_type n) noexcept {
    Slot -= n;
    return *this;
  }
  friend TIndirectSlotIterator operator+(TIndirectSlotIterator it, difference_type n) noexcept {
    return it += n;
  }
  friend TIndirectSlotIterator operator+(difference_type n, TIndirectSlotIterator it) noexcept {
    return it += n;
  }
  friend TIndirectSlotIterator operator-(TIndirectSlotIterator it, difference_type n) noexcept {
    return it -= n;
  }
  friend difference_type operator-(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot - b.Slot;
  }
  friend bool operator==(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot == b.Slot;
  }
  friend bool operator!=(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot != b.Slot;
  }
  friend bool operator<(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot < b.Slot;
  }
  friend bool operator>(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot > b.Slot;
  }
  friend bool operator<=(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot <= b.Slot;
  }
  friend bool operator>=(TIndirectSlotIterator a, TIndirectSlotIterator b) noexcept {
    return a.Slot >= b.Slot;
  }

 private:
  const TVoidPointer* Slot = nullptr;
};

// A fixed array of `capacity` pointers, all null at first.
template <class T, class Alloc>
class TMIVectorImp : public TVectorImpBase<TVoidPointer, Alloc> {
 public:
  explicit TMIVectorImp(std::uint16_t capacity = 0) noexcept
      : TVectorImpBase<TVoidPointer, Alloc>(capacity) {}

  void ClearSlots(std::uint16_t from, std::uint16_t to) noexcept override {
    const std::uint16_t end = to < this->Capacity ? to : this->Capacity;
    for (std::uint16_t i = from; i < end; ++i) this->Items[i] = TVoidPointer();
  }

  // The pointer stored in slot `index` (no bounds check).
  T* operator[](std::uint16_t index) const noexcept { return Slot(index); }

  // The pointers in slots 0 .. EndIndex()-1, null slots included.
  using iterator = TIndirectSlotIterator<T>;
  iterator begin() const noexcept { return iterator(this->Items); }
  iterator end() const noexcept { return iterator(this->Items + this->EndIndex()); }

 protected:
  T* Slot(std::uint16_t index) const noexcept {
    return static_cast<T*>(static_cast<void*>(this->Items[index]));
  }
};

// A counted array of pointers, growing by `growBy` slots when full.
template <class T, class Alloc>
class TMICVectorImp : public TMIVectorImp<T, Alloc> {
 public:
  using IterFunc = void (*)(T* element, void* args);
  using CondFunc = int (*)(const T* element, void* args);

  explicit TMICVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMIVectorImp<T, Alloc>(capacity), GrowBy(growBy) {}
  TMICVectorImp(const TMICVectorImp& source) noexcept
      : TMIVectorImp<T, Alloc>(source),
        Count(this->Capacity != 0 ? source.Count : 0),
        GrowBy(source.GrowBy) {}
  TMICVectorImp& operator=(const TMICVectorImp& source) noexcept {
    TMIVectorImp<T, Alloc>::operator=(source);
    Count = this->Capacity != 0 ? source.Count : 0;
    GrowBy = source.GrowBy;
    return *this;
  }

  std::uint16_t EndIndex() const noexcept override { return Count; }
  std::uint16_t ItemCount() const noexcept override { return Count; }
  std::uint16_t GrowthDelta() const noexcept override { return GrowBy; }

  // Index of the first non-null slot whose object equals *key (linear search), or VectorNotFound.
  std::uint16_t Find(const T* key) const noexcept {
    for (std::uint16_t i = 0; i < Count; ++i) {
      const T* slot = this->Slot(i);
      if (slot != nullptr && *slot == *key) return i;
    }
    return VectorNotFound;
  }

  // Stores `element` in the first null slot at or after the count (moving the count past the
  // occupied ones), growing if full. Returns false, changing nothing, if it cannot grow.
  bool Add(T* element) noexcept {
    while (Count < this->Capacity && this->Slot(Count) != nullptr) ++Count;
    if (Count == VectorMaxSlots) return false;
    if (Count >= this->Capacity && !this->Grow(static_cast<std::uint16_t>(Count + 1), 0)) {
      return false;
    }
    this->Items[Count] = element;
    ++Count;
    return true;
  }

  // As the direct InsertAt, with a pointer.
  bool InsertAt(T* element, std::uint16_t index) noexcept {
    if (index >= VectorMaxSlots) return false;
    if (this->Capacity <= index && !this->Grow(static_cast<std::uint16_t>(index + 1), 0)) {
      return false;
    }
    if (Count == this->Capacity) {
      if (this->Capacity == VectorMaxSlots) return false;
      if (!this->Grow(static_cast<std::uint16_t>(this->Capacity + 1), 0)) return false;
    }
    if (Count < index) Count = index;
    for (std::uint16_t i = Count; i > index; --i) this->Items[i] = this->Items[i - 1];
    this->Items[index] = element;
    ++Count;
    return true;
  }

  // Removes slot `index` as the direct RemoveAt does, leaving the vacated slot null; with
  // `destroy` set, first deletes the object it points to. Returns false, changing nothing, if
  // `index` >= capacity.
  bool RemoveAt(std::uint16_t index, bool destroy) noexcept {
    if (index >= this->Capacity) return false;
    if (destroy) delete this->Slot(index);
    if (index < Count) {
      --Count;
      for (std::uint16_t i = index; i < Count; ++i) this->Items[i] = this->Items[i + 1];
      this->ClearSlots(Count, static_cast<std::uint16_t>(Count + 1));
    } else {
      this->ClearSlots(index, static_cast<std::uint16_t>(index + 1));
    }
    return true;
  }

  // Sets slots start .. min(stop, capacity)-1 to null; with `destroy` set, first deletes the
  // objects they point to.
  // warning: the count is left as it is; slots below it may then be null.
  void Clear(bool destroy, std::uint16_t stop = VectorMaxSlots, std::uint16_t start = 0) noexcept {
    const std::uint16_t end = stop < this->Capacity ? stop : this->Capacity;
    if (destroy) {
      for (std::uint16_t i = start; i < end; ++i) delete this->Slot(i);
    }
    this->ClearSlots(start, end);
  }

  // Sets the count to 0 and keeps the storage and capacity, for reuse (the slots keep their
  // pointers).
  void MakeEmpty() noexcept { Count = 0; }

  // Calls f(pointer, args) for the non-null slots of start .. stop-1 (stop cut to the capacity).
  void ForEach(IterFunc f, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    for (std::uint16_t i = start; i < Limit(stop); ++i) {
      if (T* slot = this->Slot(i)) f(slot, args);
    }
  }
  // The first non-null pointer of start .. stop-1 for which cond returns non-zero, or null.
  T* FirstMatch(CondFunc cond, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    for (std::uint16_t i = start; i < Limit(stop); ++i) {
      T* slot = this->Slot(i);
      if (slot != nullptr && cond(slot, args) != 0) return slot;
    }
    return nullptr;
  }
  // The last non-null pointer of start .. stop-1 for which cond returns non-zero, or null.
  T* LastMatch(CondFunc cond, void* args, std::uint16_t start, std::uint16_t stop) noexcept {
    T* match = nullptr;
    for (std::uint16_t i = start; i < Limit(stop); ++i) {
      T* slot = this->Slot(i);
      if (slot != nullptr && cond(slot, args) != 0) match = slot;
    }
    return match;
  }

 protected:
  std::uint16_t Count = 0;
  std::uint16_t GrowBy = 0;

  std::uint16_t Limit(std::uint16_t stop) const noexcept {
    return stop < this->Capacity ? stop : this->Capacity;
  }
};

// A sorted counted array of pointers, ordered by the objects they point to (operator< and
// operator== of T); equal objects stay in the order they were added. Find is a binary search.
template <class T, class Alloc>
class TMISVectorImp : public TMICVectorImp<T, Alloc> {
 public:
  explicit TMISVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMICVectorImp<T, Alloc>(capacity, growBy) {}

  // Inserts `element` after every object not greater than *element, growing if full. Returns
  // false, changing nothing, if it cannot grow.
  bool Add(T* element) noexcept {
    if (this->Count == VectorMaxSlots) return false;
    std::uint16_t pos = this->Count;
    ++this->Count;
    if (this->Count > this->Capacity && !this->Grow(this->Count, 0)) {
      --this->Count;
      return false;
    }
    while (pos > 0 && Less(element, this->Slot(pos - 1))) {
      this->Items[pos] = this->Items[pos - 1];
      --pos;
    }
    this->Items[pos] = element;
    return true;
  }

  // Bisection for the object equal to *key, as the direct sorted Find; or VectorNotFound.
  std::uint16_t Find(const T* key) const noexcept {
    if (this->Count == 0) return VectorNotFound;
    std::int32_t lo = 0;
    std::int32_t hi = this->Count - 1;
    while (lo < hi && hi >= 0) {
      const std::int32_t mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + hi) / 2);
      const T* probe = this->Slot(static_cast<std::uint16_t>(mid));
      if (Equal(probe, key)) return static_cast<std::uint16_t>(mid);
      if (Less(probe, key)) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (lo == hi && Equal(this->Slot(static_cast<std::uint16_t>(lo)), key)) {
      return static_cast<std::uint16_t>(lo);
    }
    return VectorNotFound;
  }

 private:
  // A null slot (left by InsertAt past the count) sorts before every object and equals none.
  static bool Less(const T* a, const T* b) noexcept {
    if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
    return *a < *b;
  }
  static bool Equal(const T* a, const T* b) noexcept {
    return a != nullptr && b != nullptr && *a == *b;
  }
};

// ---------------------------------------------------------------------------------------------
// The same layers over the standard allocator.

template <class T>
class TVectorImp : public TMVectorImp<T, TStandardAllocator> {
 public:
  explicit TVectorImp(std::uint16_t capacity = 0) noexcept
      : TMVectorImp<T, TStandardAllocator>(capacity) {}
};

template <class T>
class TCVectorImp : public TMCVectorImp<T, TStandardAllocator> {
 public:
  explicit TCVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMCVectorImp<T, TStandardAllocator>(capacity, growBy) {}
};

template <class T>
class TSVectorImp : public TMSVectorImp<T, TStandardAllocator> {
 public:
  explicit TSVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMSVectorImp<T, TStandardAllocator>(capacity, growBy) {}
};

template <class T>
class TIVectorImp : public TMIVectorImp<T, TStandardAllocator> {
 public:
  explicit TIVectorImp(std::uint16_t capacity = 0) noexcept
      : TMIVectorImp<T, TStandardAllocator>(capacity) {}
};

template <class T>
class TICVectorImp : public TMICVectorImp<T, TStandardAllocator> {
 public:
  explicit TICVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMICVectorImp<T, TStandardAllocator>(capacity, growBy) {}
};

template <class T>
class TISVectorImp : public TMISVectorImp<T, TStandardAllocator> {
 public:
  explicit TISVectorImp(std::uint16_t capacity = 0, std::uint16_t growBy = 0) noexcept
      : TMISVectorImp<T, TStandardAllocator>(capacity, growBy) {}
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_VECTORS_H
