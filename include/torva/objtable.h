// SPDX-License-Identifier: MIT
// The object identity tables of the persistent streams.
//
// A stream writes each object once: the first pointer to it sends the whole object, which gets
// the next number (1, 2, 3, ...); later pointers to it send that number. The output stream keeps
// a TPWrittenObjects (address -> number), the input stream a TPReadObjects (number -> object),
// and both hand out the same numbers in the same order, so a number read indexes the reader's
// table directly. Neither table owns the objects it refers to.
//
//   torva::TPWrittenObjects written;
//   written.RegisterObject(&shape);              // shape is number 1
//   assert(written.FindObject(&shape) == 1);
//   torva::TPReadObjects read;                   // slot 0 holds null
//   read.RegisterObject(copy);                   // copy is number 1
//   assert(read.Find(1) == copy && read.Find(0) == nullptr);
//
// Numbers are 16-bit and the reader's slot 0 is the null entry, so one stream carries at most
// `MaxObjects` (65,534) objects between two seeks. A registration past that is refused: it
// returns false and changes nothing (no number is used up), and the stream turns it into
// failbit, so that writer and reader numbering can never drift apart.
//
// warning: TPReadObjects::Find does no bounds check; callers test the number with Holds() first.
#ifndef TORVA_OBJTABLE_H
#define TORVA_OBJTABLE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/internal/forms.h>
#include <torva/vectors.h>

#include <cstdint>
#include <typeinfo>

namespace torva {

class TStreamableBase;

// The objects an output stream has written, keyed by address, with their numbers.
//
// Its entries behave as a sorted vector of TPWObj (capacity 5, growing by 5) in key order, equal
// keys in the order registered, and FindObject answers as a bisection of that vector would.
// A hash index serves registration and lookup whatever order the addresses come in, so that
// registering n objects and looking them up costs O(n). While objects arrive in address order
// (the usual case: arrays, objects allocated one after another) the entries are kept as the
// sorted vector itself; from the first object out of order until RemoveAll, the sorted vector
// is only built when someone asks for it (GetEntries).
class TORVA_API TPWrittenObjects {
 public:
  // The most objects one stream numbers between two RemoveAll calls.
  static constexpr std::uint16_t MaxObjects = wire::kMaxObjects;

  // One entry: the key of a registered object and the number it was given. Entries order and
  // compare by key alone, as an unsigned number.
  struct TPWObj {
    // Address of a whole object plus one, or the address of a virtual-base part itself.
    std::uintptr_t ObjectKey = 0;
    std::uint16_t Number = 0;

    TPWObj() noexcept = default;
    TPWObj(std::uintptr_t key, std::uint16_t number) noexcept : ObjectKey(key), Number(number) {}
    friend bool operator<(const TPWObj& a, const TPWObj& b) noexcept {
      return a.ObjectKey < b.ObjectKey;
    }
    friend bool operator==(const TPWObj& a, const TPWObj& b) noexcept {
      return a.ObjectKey == b.ObjectKey;
    }
  };
  using Vector = TSVectorImp<TPWObj>;

  // An empty table: no number handed out yet, room for 5 entries.
  TPWrittenObjects() noexcept;
  ~TPWrittenObjects();
  TPWrittenObjects(const TPWrittenObjects&) = delete;
  TPWrittenObjects& operator=(const TPWrittenObjects&) = delete;

  // Gives the whole object `p` the next number. Registering an object twice gives it a second
  // entry with a new number. Returns false, changing nothing, when MaxObjects are registered or
  // memory runs out.
  bool RegisterObject(const TStreamableBase* p) noexcept { return Register(WholeKey(p)); }
  // As RegisterObject, for a virtual-base part, keyed by its own address; both take numbers
  // from the same sequence.
  bool RegisterVB(const TStreamableBase* p) noexcept { return Register(PartKey(p)); }

  // The number of the whole object `p`, or 0 if it has not been registered. With several entries
  // for `p`, the number of the one a bisection of the sorted entries meets first.
  std::uint16_t FindObject(const TStreamableBase* p) const noexcept { return Lookup(WholeKey(p)); }
  // The number of the virtual-base part `p`, or 0.
  std::uint16_t FindVB(const TStreamableBase* p) const noexcept { return Lookup(PartKey(p)); }

  // Forgets every entry, keeping the storage and the capacity (the hash index too, at the size
  // it grew to: up to 2 MiB after 65,534 objects); the next registration gets number 1.
  void RemoveAll() noexcept;

  // The last number handed out, 0 when none.
  std::uint16_t GetLastNumber() const noexcept { return LastNumber; }
  // The entries as the sorted vector: key order, equal keys in the order registered, the
  // capacity grown in steps of 5 to the most entries held at once. Built on the first call after
  // a change (O(n log n)); if memory runs out it holds fewer entries.
  const Vector& GetEntries() const noexcept;

 private:
  std::uint16_t LastNumber = 0;
  // Most entries held at once since construction: it fixes the capacity the vector shows.
  std::uint16_t MostEntries = 0;
  // Entries in number order: slot n-1 holds number n. While `Ordered`, this is the sorted vector
  // itself, and a key registered more than once is looked up by bisecting it.
  Vector Log;
  bool Ordered = true;
  // Open addressing by key, at most half full: each used slot holds a key and the number of its
  // first entry, with DuplicateFlag set once the key has been registered again. The key is held
  // in the slot itself so that a lookup touches one place in memory, not the log as well. It
  // holds every entry of Log while `IndexCurrent`; RemoveAll leaves it to be emptied on first
  // use, keeping its size (objtable.cpp).
  struct IndexTable;
  IndexTable* Index = nullptr;
  std::uint32_t IndexMask = 0;  // slots - 1; the slot count is a power of two
  bool IndexCurrent = false;
  static constexpr std::uint32_t DuplicateFlag = 0x10000;
  mutable Vector Entries;
  mutable bool EntriesCurrent = true;

  static std::uintptr_t WholeKey(const TStreamableBase* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p) + 1;
  }
  static std::uintptr_t PartKey(const TStreamableBase* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
  }
  bool Register(std::uintptr_t key) noexcept;
  std::uint16_t Lookup(std::uintptr_t key) const noexcept;
  TORVA_LOCAL std::uint32_t SlotOf(std::uintptr_t key) const noexcept;
  TORVA_LOCAL bool GrowIndex(std::uint32_t entries) noexcept;
  TORVA_LOCAL bool StartIndex() noexcept;
  TORVA_LOCAL void EnterInIndex(std::uintptr_t key, std::uint32_t number) noexcept;
  TORVA_LOCAL std::uint16_t BisectDuplicates(std::uintptr_t key) const noexcept;
};

namespace detail {
// One slot of TPReadObjects: an object and the dynamic type it was registered with.
struct TPReadSlot {
  TStreamableBase* Object = nullptr;
  const std::type_info* Type = nullptr;
  friend bool operator==(const TPReadSlot& a, const TPReadSlot& b) noexcept {
    return a.Object == b.Object;
  }
};
}  // namespace detail

// The objects an input stream has read, by number: slot n holds object number n, slot 0 null.
// The slots are a counted vector (capacity 5, growing by 5). Each slot also keeps the dynamic
// type the object was registered with, so that a later reference to it can be checked against
// the class the reader expects without touching the object itself (in a large graph it has
// long since left the cache).
class TPReadObjects {
 public:
  // The most objects one stream numbers between two RemoveAll calls (slot 0 is the null entry).
  static constexpr std::uint16_t MaxObjects = TPWrittenObjects::MaxObjects;

  // A table holding only the null entry, with room for 5.
  TPReadObjects() noexcept : Slots(5, 5) { Slots.Add(Slot()); }

  // Gives `p` the next number, the slot it lands in; `type` is its dynamic type when known (null
  // otherwise). Returns false, changing nothing, when MaxObjects are registered or the table
  // cannot grow.
  bool RegisterObject(TStreamableBase* p, const std::type_info* type = nullptr) noexcept {
    if (Slots.ItemCount() > MaxObjects) return false;
    return Slots.Add(Slot{p, type});
  }

  // The object with number `n`; null for 0.
  // warning: no bounds check; test a number read from a stream with Holds() first.
  TStreamableBase* Find(std::uint16_t n) const noexcept { return Slots[n].Object; }
  // The dynamic type registered with object `n`, or null when it was not given. No bounds check.
  const std::type_info* FindType(std::uint16_t n) const noexcept { return Slots[n].Type; }
  // Whether `n` (as read, before any narrowing) names a slot of the table.
  bool Holds(std::uint32_t n) const noexcept { return n < Slots.ItemCount(); }
  // Empties slot `n` (not 0) for good: Find gives null for it from now on, and a stream that
  // meets a reference to it fails. For an object that may be gone. No bounds check.
  void Forget(std::uint16_t n) noexcept { Slots[n] = Slot(); }

  // Back to the state just after construction (the null entry only), keeping the storage; the
  // next object read gets number 1.
  void RemoveAll() noexcept {
    Slots.MakeEmpty();
    Slots.Add(Slot());
  }

  // Slots in use, the null entry included (numbers 0 .. ItemCount()-1 are valid).
  std::uint16_t ItemCount() const noexcept { return Slots.ItemCount(); }
  std::uint16_t GetCapacity() const noexcept { return Slots.GetCapacity(); }

 private:
  using Slot = detail::TPReadSlot;
  TCVectorImp<Slot> Slots;
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_OBJTABLE_H
