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

#include <torva/export.h>
#include <torva/vectors.h>

#include <cstdint>

namespace torva {

class TStreamableBase;

// The objects an output stream has written, keyed by address, with their numbers.
class TPWrittenObjects {
 public:
  // The most objects one stream numbers between two RemoveAll calls.
  static constexpr std::uint16_t MaxObjects = 65534;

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
  TPWrittenObjects() noexcept : LastNumber(0), Entries(5, 5) {}

  // Gives the whole object `p` the next number. Registering an object twice gives it a second
  // entry with a new number. Returns false, changing nothing, when MaxObjects are registered or
  // the table cannot grow.
  bool RegisterObject(const TStreamableBase* p) noexcept { return Register(WholeKey(p)); }
  // As RegisterObject, for a virtual-base part, keyed by its own address; both take numbers
  // from the same sequence.
  bool RegisterVB(const TStreamableBase* p) noexcept { return Register(PartKey(p)); }

  // The number of the whole object `p`, or 0 if it has not been registered. With several entries
  // for `p`, the number of the one the bisection meets first.
  std::uint16_t FindObject(const TStreamableBase* p) const noexcept { return Lookup(WholeKey(p)); }
  // The number of the virtual-base part `p`, or 0.
  std::uint16_t FindVB(const TStreamableBase* p) const noexcept { return Lookup(PartKey(p)); }

  // Forgets every entry, keeping the storage; the next registration gets number 1.
  void RemoveAll() noexcept {
    LastNumber = 0;
    Entries.MakeEmpty();
  }

  // The last number handed out, 0 when none.
  std::uint16_t GetLastNumber() const noexcept { return LastNumber; }
  // The entries, in key order (equal keys in the order registered).
  const Vector& GetEntries() const noexcept { return Entries; }

 private:
  std::uint16_t LastNumber;
  Vector Entries;

  // A whole object and a virtual-base part at the same address get different keys.
  static std::uintptr_t WholeKey(const TStreamableBase* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p) + 1;
  }
  static std::uintptr_t PartKey(const TStreamableBase* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
  }
  bool Register(std::uintptr_t key) noexcept {
    if (LastNumber >= MaxObjects) return false;
    const std::uint16_t number = static_cast<std::uint16_t>(LastNumber + 1);
    if (!Entries.Add(TPWObj(key, number))) return false;
    LastNumber = number;
    return true;
  }
  std::uint16_t Lookup(std::uintptr_t key) const noexcept {
    const std::uint16_t index = Entries.Find(TPWObj(key, 0));
    return index == VectorNotFound ? 0 : Entries[index].Number;
  }
};

// The objects an input stream has read, by number: slot n holds object number n, slot 0 null.
class TPReadObjects : private TCVectorImp<TStreamableBase*> {
 public:
  // The most objects one stream numbers between two RemoveAll calls (slot 0 is the null entry).
  static constexpr std::uint16_t MaxObjects = TPWrittenObjects::MaxObjects;

  // A table holding only the null entry, with room for 5.
  TPReadObjects() noexcept : TCVectorImp<TStreamableBase*>(5, 5) { Add(nullptr); }

  // Gives `p` the next number, the slot it lands in. Returns false, changing nothing, when
  // MaxObjects are registered or the table cannot grow.
  bool RegisterObject(TStreamableBase* p) noexcept {
    if (Count > MaxObjects) return false;
    return Add(p);
  }

  // The object with number `n`; null for 0.
  // warning: no bounds check; test a number read from a stream with Holds() first.
  TStreamableBase* Find(std::uint16_t n) const noexcept { return Items[n]; }
  // Whether `n` (as read, before any narrowing) names a slot of the table.
  bool Holds(std::uint32_t n) const noexcept { return n < Count; }

  // Back to the state just after construction (the null entry only), keeping the storage; the
  // next object read gets number 1.
  void RemoveAll() noexcept {
    MakeEmpty();
    Add(nullptr);
  }

  // ItemCount(): slots in use, the null entry included (numbers 0 .. ItemCount()-1 are valid).
  using TCVectorImp<TStreamableBase*>::ItemCount;
  using TCVectorImp<TStreamableBase*>::GetCapacity;
};

}  // namespace torva

#endif  // TORVA_OBJTABLE_H
