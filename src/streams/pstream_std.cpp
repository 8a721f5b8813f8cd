// SPDX-License-Identifier: MIT
// Smart pointers read from a stream: each object gets one owner, kept per input stream.
//
// A shared_ptr read for an object that has no owner yet makes one and keeps a share of it in the
// stream's owner table (by object number); every later pointer read to the object gets that owner.
// An object is reached again before its own record ends when the graph has a cycle (the record's
// streamer reads a back-reference to it): the owner is made there, and the outer read finds it. A
// unique_ptr takes only an object its record has just brought (or, where raw pointers observe,
// one that a raw pointer read and no smart pointer took), and is marked in the table so that no
// second owner of either kind takes it later.
//
// A smart pointer never takes an object that the program owns: one read through a raw pointer
// (unless raw pointers observe) or filled in place. A back-reference that names one fails the
// stream; the input decides what a back-reference names, so this is damage like any other.
#include <torva/pstream_std.h>

#include <algorithm>
#include <memory>
#include <new>

#include "lookup.h"
#include "stream_internals.h"

namespace torva::detail {

namespace {

// OwnerOf's growth. Objects come in number order, so the table grows to all the room it has
// (which a lookup handed on from the stream before keeps) rather than by one slot per object.
[[gnu::noinline]] InputLookup::Owner& GrowOwners(InputLookup& lookup, std::uint16_t number) {
  std::vector<InputLookup::Owner>& owners = lookup.owners;
  if (number >= owners.capacity()) {  // doubling, up to the slots a stream's numbers can use
    constexpr std::size_t kMostSlots = std::size_t{TPReadObjects::MaxObjects} + 1;
    owners.reserve(std::max(std::size_t{number} + 1, std::min(2 * owners.capacity(), kMostSlots)));
  }
  owners.resize(owners.capacity());
  return owners[number];
}
// The owner slot of object `number` (not 0), made when it is the first the table meets. Inline,
// with the growth out of line: 65,534 shared_ptr slots read in 0.95 of the time
// (bench/pstream_std, SharedGraphRead).
inline InputLookup::Owner& OwnerOf(InputLookup& lookup, std::uint16_t number) {
  if (number < lookup.owners.size()) return lookup.owners[number];
  return GrowOwners(lookup, number);
}

// Gives `obj`, built by this stream, an owner that lasts as long as the stream's table.
void KeepStray(InputLookup& lookup, TStreamableBase* obj) { lookup.strays.emplace_back(obj); }

// The deleter of the owners the table makes. An object in a cycle that a failed read left is
// destroyed by the stream itself (DestroyCycles), while shares of it are still held by the
// objects it reaches: those go soon after, and the last of them must then not delete it again.
struct TableOwnerDeleter {
  bool destroyed = false;
  void operator()(TStreamableBase* obj) const noexcept {
    if (!destroyed) delete obj;
  }
};

// The table's owner of `obj`, which the stream built.
std::shared_ptr<TStreamableBase> MakeOwner(TStreamableBase* obj) {
  return std::shared_ptr<TStreamableBase>(obj, TableOwnerDeleter());
}

// Destroys the objects of `left` that are still alive once the table let go of its shares:
// objects in cycles, which nothing else reaches (see DropFailedRead). Destroying one lets go of
// what it holds, which usually ends the rest of its cycle the ordinary way.
void DestroyCycles(const std::vector<std::weak_ptr<TStreamableBase>>& left) noexcept {
  for (const std::weak_ptr<TStreamableBase>& weak : left) {
    const std::shared_ptr<TStreamableBase> alive = weak.lock();
    auto* deleter = std::get_deleter<TableOwnerDeleter>(alive);
    if (deleter == nullptr) continue;  // gone meanwhile (or not the table's own: left alone)
    deleter->destroyed = true;
    delete alive.get();
  }
}

// A read that began when `from` was the next object number has failed or thrown, and handed
// nothing to its target: the objects it numbered are reached only by one another and by the
// table (a record is read only into the pointer that names it, and into nothing else that
// outlives it). So none of those numbers may name an object again (a staged container may
// have deleted what it held), and every object of theirs that no one else owns goes now: the
// table's shares in reverse order (so that an owner goes before what it owns), then, where raw
// pointers observe, the objects that no owner took, then whatever cycles kept alive. Objects
// filled in place, those of unique_ptrs and those raw pointers own stay their owners'.
void DropFailedRead(InputLookup& lookup, std::uint16_t from) noexcept {
  TPReadObjects& objectsRead = lookup.objectsRead;
  const std::uint16_t end = objectsRead.ItemCount();
  if (from == 0 || from >= end) return;
  std::vector<std::weak_ptr<TStreamableBase>> shared;
  std::vector<TStreamableBase*> unowned;
  const bool sweepUnowned = lookup.rawPointersObserve && !lookup.filledInPlaceLost;
  try {
    shared.reserve(end - from);
    if (sweepUnowned) unowned.reserve(end - from);
  } catch (const std::bad_alloc&) {
    // The objects stay with the stream (cycles among them are lost); their numbers still go.
    for (std::uint16_t n = from; n < end; ++n) objectsRead.Forget(n);
    return;
  }
  for (std::uint16_t n = from; n < end; ++n) {
    const InputLookup::Owner* owner = n < lookup.owners.size() ? &lookup.owners[n] : nullptr;
    if (owner != nullptr && owner->shared != nullptr) {
      shared.emplace_back(owner->shared);
    } else if (sweepUnowned && (owner == nullptr || !owner->unique) && !lookup.FilledInPlace(n)) {
      unowned.push_back(objectsRead.Find(n));
    }
    objectsRead.Forget(n);
  }
  for (std::uint16_t n = end; n-- > from;) {
    if (n < lookup.owners.size()) lookup.owners[n].shared.reset();
  }
  for (TStreamableBase* obj : unowned) delete obj;
  DestroyCycles(shared);
}

// Whether object `number` is one that no smart pointer may take: the program's (read through a
// raw pointer where raw pointers do not observe, or filled in place).
bool ProgramOwns(const InputLookup& lookup, std::uint16_t number) {
  return !lookup.rawPointersObserve || lookup.FilledInPlace(number);
}

// The read of one smart pointer: marks the number its record, if one follows, will take as
// pending for the read's length, so that a back-reference from inside the record (a cycle)
// knows the object has a smart owner coming. If an exception leaves the read, the object its
// record built (never handed to the pointer) stays with the stream, and the stream is bad.
struct SmartRead {
  SmartRead(ipstream& is, InputLookup& lookup, std::uint8_t kind)
      : is(is), lookup(lookup), next(lookup.objectsRead.ItemCount()) {
    if (next <= TPReadObjects::MaxObjects) OwnerOf(lookup, next).pending = kind;
  }
  SmartRead(const SmartRead&) = delete;
  SmartRead& operator=(const SmartRead&) = delete;

  // Ends the pending mark (the slot may have moved as the table grew meanwhile).
  void End() {
    if (next < lookup.owners.size()) lookup.owners[next].pending = InputLookup::kNotPending;
  }

  // The whole pointer read; p, number and isNew as ReadNumberedPointer gives them.
  void Read(TStreamableBase*& p, const std::type_info*& type, std::uint16_t& number, bool& isNew) {
    try {
      StreamInternals::ReadNumberedPointer(is, p, type, number, isNew);
    } catch (...) {
      End();
      const TPReadObjects& objectsRead = lookup.objectsRead;
      if (p != nullptr && objectsRead.Holds(next) && objectsRead.Find(next) == p) {
        InputLookup::Owner& owner = OwnerOf(lookup, next);
        if (owner.shared == nullptr && !owner.unique) owner.shared = MakeOwner(p);
      }
      is.clear(is.rdstate() | pstream::badbit);
      DropFailedRead(lookup, next);
      throw;
    }
    End();
  }

  ipstream& is;
  InputLookup& lookup;
  const std::uint16_t next;
};

}  // namespace

void InputLookup::ForgetObjects() {
  if (rawPointersObserve && !filledInPlaceLost) {
    // Objects read through raw pointers that no smart pointer took, the last read first.
    for (std::uint16_t n = static_cast<std::uint16_t>(objectsRead.ItemCount() - 1); n >= 1; --n) {
      if (n < owners.size() && (owners[n].shared != nullptr || owners[n].unique)) continue;
      if (FilledInPlace(n)) continue;
      delete objectsRead.Find(n);
    }
  }
  objectsRead.RemoveAll();
  owners.clear();
  strays.clear();
  filledInPlace.clear();
  filledInPlaceLost = false;
  lastUnique = 0;
}

namespace {

// ReadSharedOwner, but for a failed read's objects, which the caller lets go.
const std::shared_ptr<TStreamableBase>* TakeShared(ipstream& is, InputLookup& lookup,
                                                   const std::type_info*& type) {
  TStreamableBase* p = nullptr;
  std::uint16_t number = 0;
  bool isNew = false;
  SmartRead(is, lookup, InputLookup::kPendingShared).Read(p, type, number, isNew);
  if (p == nullptr) return nullptr;
  if (number == 0) {
    // An object its record built but could not number (the stream has failed): deleted with
    // the stream.
    if (isNew) KeepStray(lookup, p);
    return nullptr;
  }
  InputLookup::Owner& owner = OwnerOf(lookup, number);
  if (owner.unique || owner.pending == InputLookup::kPendingUnique) {
    Fail(is);  // an object that a unique_ptr owns, or is about to
    return nullptr;
  }
  if (owner.shared != nullptr) return &owner.shared;
  if (!isNew && owner.pending != InputLookup::kPendingShared && ProgramOwns(lookup, number)) {
    Fail(is);  // the program's object: never handed to a second owner
    return nullptr;
  }
  // A new object (kept even when its record failed part way, until the caller lets it go), one
  // reached again through a cycle before its record ends, or one that a raw pointer observes
  // and no smart pointer took yet.
  owner.shared = MakeOwner(p);
  return is.rdstate() == 0 ? &owner.shared : nullptr;
}

// ReadUniqueObject, but for a failed read's objects, which the caller lets go.
TStreamableBase* TakeUnique(ipstream& is, InputLookup& lookup, const std::type_info*& type) {
  TStreamableBase* p = nullptr;
  std::uint16_t number = 0;
  bool isNew = false;
  SmartRead(is, lookup, InputLookup::kPendingUnique).Read(p, type, number, isNew);
  if (p == nullptr) return nullptr;
  if (!isNew) {
    // A back-reference: only an object that a raw pointer observes and no one owns or is about
    // to own may be taken.
    InputLookup::Owner* owner = number != 0 ? &OwnerOf(lookup, number) : nullptr;
    if (owner == nullptr || owner->shared != nullptr || owner->unique ||
        owner->pending != InputLookup::kNotPending || ProgramOwns(lookup, number)) {
      Fail(is);
      return nullptr;
    }
    owner->unique = true;
    lookup.lastUnique = number;
    return p;
  }
  if (number == 0) {  // built but not numbered (the stream has failed): the stream deletes it
    KeepStray(lookup, p);
    return nullptr;
  }
  InputLookup::Owner& owner = OwnerOf(lookup, number);
  if (owner.shared != nullptr) {  // its own record reached it again through a shared_ptr, which
    Fail(is);                     // owns it now
    return nullptr;
  }
  if (is.rdstate() != 0) {  // the record failed part way: the caller lets it go
    owner.shared = MakeOwner(p);
    return nullptr;
  }
  owner.unique = true;
  lookup.lastUnique = number;
  return p;
}

}  // namespace

const std::shared_ptr<TStreamableBase>* ReadSharedOwner(ipstream& is, const std::type_info*& type) {
  type = nullptr;
  if (is.rdstate() != 0) return nullptr;
  InputLookup& lookup = LookupOf(is);
  const std::uint16_t from = lookup.objectsRead.ItemCount();
  const std::shared_ptr<TStreamableBase>* owner = TakeShared(is, lookup, type);
  if (is.rdstate() == 0) return owner;
  DropFailedRead(lookup, from);
  return nullptr;
}

// The form that programs built against the first 1.x headers call.
std::shared_ptr<TStreamableBase> ReadSharedObject(ipstream& is, const std::type_info*& type) {
  const std::shared_ptr<TStreamableBase>* owner = ReadSharedOwner(is, type);
  return owner != nullptr ? *owner : nullptr;
}

TStreamableBase* ReadUniqueObject(ipstream& is, const std::type_info*& type) {
  type = nullptr;
  if (is.rdstate() != 0) return nullptr;
  InputLookup& lookup = LookupOf(is);
  const std::uint16_t from = lookup.objectsRead.ItemCount();
  TStreamableBase* p = TakeUnique(is, lookup, type);
  if (is.rdstate() == 0) return p;
  DropFailedRead(lookup, from);
  return nullptr;
}

std::uint16_t NextObjectNumber(ipstream& is) { return LookupOf(is).objectsRead.ItemCount(); }

void DropFailedRead(ipstream& is, std::uint16_t from) { DropFailedRead(LookupOf(is), from); }

void KeepWithStream(ipstream& is, TStreamableBase* obj) {
  if (obj == nullptr) return;
  InputLookup& lookup = LookupOf(is);
  const std::uint16_t number = lookup.lastUnique;
  // The object the last unique_ptr read handed out, as it normally is: its slot takes it back,
  // so that later references to it share the stream's owner.
  if (number != 0 && number < lookup.owners.size() && lookup.objectsRead.Holds(number) &&
      lookup.objectsRead.Find(number) == obj && lookup.owners[number].unique) {
    InputLookup::Owner& owner = lookup.owners[number];
    owner.unique = false;
    owner.shared = MakeOwner(obj);
    return;
  }
  KeepStray(lookup, obj);
}

bool WriteObjectRecorded(opstream& os, const TStreamableBase* p) {
  const TPWrittenObjects& written = LookupOf(os).objectsWritten;
  const std::uint16_t before = written.GetLastNumber();
  os.writeObjectPointer(p);
  // A record takes its number before its data, so any number handed out since is its own.
  return p != nullptr && written.GetLastNumber() > before;
}

void KeepShare(opstream& os, std::shared_ptr<const TStreamableBase> p) {
  try {
    LookupOf(os).shares.push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    Fail(os);
  }
}

}  // namespace torva::detail
