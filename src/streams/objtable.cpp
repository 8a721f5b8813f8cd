// SPDX-License-Identifier: MIT
// The written-objects table: a log of entries in number order, which is the sorted vector itself
// while keys arrive in order; a hash index over it, which serves lookups whatever the order; and
// the sorted vector built from the log only when it is inspected.

#include <torva/objtable.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace torva {

namespace {

constexpr std::uint32_t kNumberBits = 0xFFFF;
constexpr std::uint32_t kFirstIndexSlots = 16;

std::uint32_t Hash(std::uintptr_t key) noexcept {
  // Fibonacci hashing: the high bits of the product mix every bit of the address.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    40);
}

// One slot of the hash index. A slot is in use only while it carries the table's generation:
// a new generation empties every slot at once.
struct IndexSlot {
  std::uintptr_t Key;
  std::uint32_t Held;  // the number of the key's first entry, DuplicateFlag once it has another
  std::uint32_t Generation;
};

}  // namespace

// The hash index. It outlives RemoveAll at the size it has grown to, and the stream's lookup,
// with this table in it, goes on to the thread's next stream (pstream.cpp): a stream starts
// where the last one left off and is emptied by a new generation, without clearing a slot, so
// that a thread writing graphs of one size grows and clears the index once, not at every stream.
// (Rebuilt from 16 slots at every stream, fresh zeroed memory at each doubling, three writes of
// 32,767 shared objects took 23 % more first-level write misses and 14 % more read misses.)
struct TPWrittenObjects::IndexTable {
  std::unique_ptr<IndexSlot[]> Slots;
  std::uint32_t Generation = 1;  // zeroed slots (generation 0) are unused
};

TPWrittenObjects::TPWrittenObjects() noexcept : Log(5, 5), Entries(5, 5) {}

TPWrittenObjects::~TPWrittenObjects() { delete Index; }

// The slot holding `key`, or the unused slot where it would go. The index is at most half full,
// so the probe always ends.
inline std::uint32_t TPWrittenObjects::SlotOf(std::uintptr_t key) const noexcept {
  const IndexSlot* slots = Index->Slots.get();
  const std::uint32_t generation = Index->Generation;
  std::uint32_t slot = Hash(key) & IndexMask;
  while (slots[slot].Generation == generation && slots[slot].Key != key) {
    slot = (slot + 1) & IndexMask;
  }
  return slot;
}

inline void TPWrittenObjects::EnterInIndex(std::uintptr_t key, std::uint32_t number) noexcept {
  IndexSlot& slot = Index->Slots[SlotOf(key)];
  if (slot.Generation != Index->Generation) {
    slot.Key = key;
    slot.Held = number;
    slot.Generation = Index->Generation;
  } else {
    slot.Held |= DuplicateFlag;
  }
}

// Readies the index for the first entry: a first table of 16 slots, or the one kept, emptied.
bool TPWrittenObjects::StartIndex() noexcept {
  if (Index == nullptr) {
    std::unique_ptr<IndexTable> table(new (std::nothrow) IndexTable);
    if (table == nullptr) return false;
    table->Slots.reset(new (std::nothrow) IndexSlot[kFirstIndexSlots]());
    if (table->Slots == nullptr) return false;
    Index = table.release();
    IndexMask = kFirstIndexSlots - 1;
    return true;
  }
  if (++Index->Generation == 0) {  // once in 2^32 streams: no slot may pass for the new one
    std::memset(Index->Slots.get(), 0, (std::size_t{IndexMask} + 1) * sizeof(IndexSlot));
    Index->Generation = 1;
  }
  return true;
}

// Doubles the index until `entries` keys fill at most half of it, and enters the log once.
bool TPWrittenObjects::GrowIndex(std::uint32_t entries) noexcept {
  std::uint32_t slots = (IndexMask + 1) * 2;
  while (slots < entries * 2) slots *= 2;
  std::unique_ptr<IndexSlot[]> fresh(new (std::nothrow) IndexSlot[slots]());
  if (fresh == nullptr) return false;
  Index->Slots = std::move(fresh);
  Index->Generation = 1;
  IndexMask = slots - 1;
  for (std::uint32_t number = 1; number <= LastNumber; ++number) {
    EnterInIndex(Log[static_cast<std::uint16_t>(number - 1)].ObjectKey, number);
  }
  return true;
}

bool TPWrittenObjects::Register(std::uintptr_t key) noexcept {
  if (LastNumber >= MaxObjects) return false;
  const auto number = static_cast<std::uint16_t>(LastNumber + 1);
  const std::uint32_t entries = number;
  if (!IndexCurrent) {
    if (!StartIndex()) return false;
    IndexCurrent = true;
  }
  if (entries * 2 > IndexMask + 1 && !GrowIndex(entries)) return false;
  // In order, appending is the sorted insertion: an equal key goes after the ones there.
  const bool inOrder =
      LastNumber == 0 || key >= Log[static_cast<std::uint16_t>(LastNumber - 1)].ObjectKey;
  using Counted = TMCVectorImp<TPWObj, TStandardAllocator>;
  if (!Log.Counted::Add(TPWObj(key, number))) return false;  // appends, in number order
  EnterInIndex(key, number);
  if (!inOrder) Ordered = false;
  LastNumber = number;
  if (LastNumber > MostEntries) MostEntries = LastNumber;
  EntriesCurrent = false;
  return true;
}

std::uint16_t TPWrittenObjects::Lookup(std::uintptr_t key) const noexcept {
  if (LastNumber == 0) return 0;
  if (Ordered && key > Log[static_cast<std::uint16_t>(LastNumber - 1)].ObjectKey) {
    // Past every key registered, so not there. In a graph written in address order this is most
    // often the object about to be written: its slot is fetched meanwhile for the registration.
    __builtin_prefetch(&Index->Slots[Hash(key) & IndexMask], 1);
    return 0;
  }
  const IndexSlot& slot = Index->Slots[SlotOf(key)];
  if (slot.Generation != Index->Generation) return 0;
  const std::uint32_t held = slot.Held;
  if ((held & DuplicateFlag) == 0) return static_cast<std::uint16_t>(held & kNumberBits);
  // A key registered more than once: the answer is the entry a bisection meets first. While
  // the log is the sorted vector, that is a bisection of the log itself.
  if (Ordered) {
    const std::uint16_t slot = Log.Find(TPWObj(key, 0));
    return slot == VectorNotFound ? 0 : Log[slot].Number;
  }
  return BisectDuplicates(key);
}

// A key registered more than once occupies slots [below, below + copies) of the sorted vector,
// in the order registered. Bisection over the vector only asks whether a slot holds the key,
// lies before it or after it, so it is replayed on those bounds without building the vector.
std::uint16_t TPWrittenObjects::BisectDuplicates(std::uintptr_t key) const noexcept {
  std::int32_t below = 0;
  std::int32_t copies = 0;
  for (std::uint16_t i = 0; i < LastNumber; ++i) {
    const std::uintptr_t other = Log[i].ObjectKey;
    if (other < key) ++below;
    if (other == key) ++copies;
  }
  const std::int32_t last = below + copies - 1;
  // The entry at sorted slot `at`: the (at - below)-th registration of the key.
  auto entry_at = [&](std::int32_t at) -> std::uint16_t {
    std::int32_t wanted = at - below;
    for (std::uint16_t i = 0; i < LastNumber; ++i) {
      if (Log[i].ObjectKey == key && wanted-- == 0) return Log[i].Number;
    }
    return 0;
  };
  std::int32_t lo = 0;
  std::int32_t hi = std::int32_t{LastNumber} - 1;
  while (lo < hi && hi >= 0) {
    const std::int32_t mid = static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + hi) / 2);
    if (mid >= below && mid <= last) return entry_at(mid);
    if (mid < below) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (lo == hi && lo >= below && lo <= last) return entry_at(lo);
  return 0;
}

void TPWrittenObjects::RemoveAll() noexcept {
  // The index is emptied when it is next needed: at the size the first entry needs, so that a
  // stream that seeks often after one large graph does not clear a large index each time.
  LastNumber = 0;
  Ordered = true;
  IndexCurrent = false;
  Log.MakeEmpty();
  Entries.MakeEmpty();
  EntriesCurrent = true;
}

const TPWrittenObjects::Vector& TPWrittenObjects::GetEntries() const noexcept {
  if (EntriesCurrent) return Entries;
  Entries.MakeEmpty();
  // The capacity a sorted vector grown one entry at a time would show: the most entries it held,
  // rounded up to the step.
  if (MostEntries > Entries.GetCapacity()) Entries.Grow(MostEntries);
  using Counted = TMCVectorImp<TPWObj, TStandardAllocator>;
  for (std::uint16_t i = 0; i < LastNumber; ++i) {
    if (!Entries.Counted::Add(Log[i])) break;  // appends, in number order
  }
  if (!Ordered && Entries.ItemCount() > 0) {
    // Key order; equal keys keep their registration (number) order, as sorted insertion does.
    TPWObj* first = &Entries[0];
    std::sort(first, first + Entries.ItemCount(), [](const TPWObj& a, const TPWObj& b) {
      return a.ObjectKey < b.ObjectKey || (a.ObjectKey == b.ObjectKey && a.Number < b.Number);
    });
  }
  EntriesCurrent = true;
  return Entries;
}

}  // namespace torva
