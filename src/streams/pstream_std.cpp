// SPDX-License-Identifier: MIT
// Smart pointers read from a stream: each object gets one owner, kept per input stream.
//
// A shared_ptr read for an object that has no owner yet makes one and keeps a share of it in the
// stream's owner table (by object number); every later pointer read to the object gets that owner.
// An object is reached again before its own record ends when the graph has a cycle (the record's
// streamer reads a back-reference to it): the owner is made there, and the outer read finds it. A
// unique_ptr takes only an object its record has just brought, and is marked in the table so
// that no second owner of either kind takes it later.
#include <torva/pstream_std.h>

#include <algorithm>
#include <memory>

#include "lookup.h"
#include "stream_internals.h"

namespace torva::detail {

namespace {

// The owner slot of object `number` (not 0), made when it is the first the table meets. Objects
// come in number order, so the table grows to all the room it has (which a lookup handed on from
// the stream before keeps) rather than by one slot per object.
InputLookup::Owner& OwnerOf(InputLookup& lookup, std::uint16_t number) {
  std::vector<InputLookup::Owner>& owners = lookup.owners;
  if (number >= owners.size()) {
    if (number >= owners.capacity()) {  // doubling, up to the slots a stream's numbers can use
      constexpr std::size_t kMostSlots = std::size_t{TPReadObjects::MaxObjects} + 1;
      owners.reserve(
          std::max(std::size_t{number} + 1, std::min(2 * owners.capacity(), kMostSlots)));
    }
    owners.resize(owners.capacity());
  }
  return owners[number];
}

// Gives `obj`, built by this stream, an owner that lasts as long as the stream's table.
void KeepStray(InputLookup& lookup, TStreamableBase* obj) { lookup.strays.emplace_back(obj); }

}  // namespace

const std::shared_ptr<TStreamableBase>* ReadSharedOwner(ipstream& is, const std::type_info*& type) {
  TStreamableBase* p = nullptr;
  std::uint16_t number = 0;
  bool isNew = false;
  StreamInternals::ReadNumberedPointer(is, p, type, number, isNew);
  if (p == nullptr) return nullptr;
  InputLookup& lookup = LookupOf(is);
  if (number == 0) {
    // An object its record built but could not number (the stream has failed): deleted with
    // the stream.
    if (isNew) KeepStray(lookup, p);
    return nullptr;
  }
  InputLookup::Owner& owner = OwnerOf(lookup, number);
  if (owner.unique) {  // an object that a unique_ptr owns
    Fail(is);
    return nullptr;
  }
  if (owner.shared != nullptr) return &owner.shared;
  // A new object (kept even when its record failed part way, so that it is deleted with the
  // stream), or one reached again through a cycle before its record ends.
  owner.shared.reset(p);
  return is.rdstate() == 0 ? &owner.shared : nullptr;
}

// The form that programs built against the first 1.x headers call.
std::shared_ptr<TStreamableBase> ReadSharedObject(ipstream& is, const std::type_info*& type) {
  const std::shared_ptr<TStreamableBase>* owner = ReadSharedOwner(is, type);
  return owner != nullptr ? *owner : nullptr;
}

TStreamableBase* ReadUniqueObject(ipstream& is, const std::type_info*& type) {
  TStreamableBase* p = nullptr;
  std::uint16_t number = 0;
  bool isNew = false;
  StreamInternals::ReadNumberedPointer(is, p, type, number, isNew);
  if (p == nullptr) return nullptr;
  InputLookup& lookup = LookupOf(is);
  if (!isNew) {  // a second owner for an object read before
    Fail(is);
    return nullptr;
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
  if (is.rdstate() != 0) {  // the record failed part way: the stream deletes the object
    owner.shared.reset(p);
    return nullptr;
  }
  owner.unique = true;
  lookup.lastUnique = number;
  return p;
}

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
    owner.shared.reset(obj);
    return;
  }
  KeepStray(lookup, obj);
}

}  // namespace torva::detail
