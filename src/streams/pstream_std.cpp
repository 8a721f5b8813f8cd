// Smart pointers read from a stream: each object gets one owner, kept per input stream.
//
// A shared_ptr read for an object that has no owner yet makes one and keeps a share of it in the
// stream's owner table; every later pointer read to the object gets that owner. An object is
// reached again before its own record ends when the graph has a cycle (the record's streamer
// reads a back-reference to it): the owner is made there, and the outer read finds it. A
// unique_ptr takes only an object its record has just brought, and is marked in the table so
// that no second owner of either kind takes it later.
#include <torva/pstream_std.h>

#include <memory>

#include "lookup.h"
#include "wire_format.h"

namespace torva::detail {

namespace {

// Reads one object pointer; `isNew` tells whether its record came with it (rather than a
// back-reference to an object read before, or null).
TStreamableBase* ReadPointer(ipstream& is, const std::type_info*& type, bool& isNew) {
  type = nullptr;
  isNew = false;
  if (is.rdstate() != 0) return nullptr;
  isNew = is.rdbuf()->sgetc() == wire::kNewObjectTag;
  TStreamableBase* p = nullptr;
  is.readObjectPointer(p, type);
  return p;
}

// Gives `obj`, built by this stream, an owner that lasts as long as the stream's table.
std::shared_ptr<TStreamableBase>& Adopt(InputLookup& lookup, TStreamableBase* obj) {
  InputLookup::Owner& owner = lookup.owners[obj];
  owner.shared.reset(obj);
  owner.unique = false;
  return owner.shared;
}

}  // namespace

std::shared_ptr<TStreamableBase> ReadSharedObject(ipstream& is, const std::type_info*& type) {
  bool isNew = false;
  TStreamableBase* p = ReadPointer(is, type, isNew);
  if (p == nullptr) return nullptr;
  // One search of the table, which finds the entry or makes an empty one.
  const auto [entry, made] = LookupOf(is).owners.try_emplace(p);
  InputLookup::Owner& owner = entry->second;
  if (!made) {
    if (!owner.unique) return owner.shared;
    // A new record at the address of an object that a unique_ptr has since deleted takes the
    // entry over; anything else reaches an object that a unique_ptr owns.
    if (!isNew) {
      Fail(is);
      return nullptr;
    }
  }
  // A new object (kept even when its record failed part way, so that it is deleted with the
  // stream), or one reached again through a cycle before its record ends.
  owner.shared.reset(p);
  owner.unique = false;
  return is.rdstate() == 0 ? owner.shared : nullptr;
}

TStreamableBase* ReadUniqueObject(ipstream& is, const std::type_info*& type) {
  bool isNew = false;
  TStreamableBase* p = ReadPointer(is, type, isNew);
  if (p == nullptr) return nullptr;
  InputLookup& lookup = LookupOf(is);
  const auto found = lookup.owners.find(p);
  const bool shared = found != lookup.owners.end() && !found->second.unique;
  if (!isNew) {  // a second owner for an object read before
    Fail(is);
    return nullptr;
  }
  if (shared) {  // its own record reached it again through a shared_ptr, which owns it now
    Fail(is);
    return nullptr;
  }
  if (is.rdstate() != 0) {  // the record failed part way: the stream deletes the object
    Adopt(lookup, p);
    return nullptr;
  }
  InputLookup::Owner& owner = lookup.owners[p];
  owner.shared.reset();
  owner.unique = true;
  return p;
}

void KeepWithStream(ipstream& is, TStreamableBase* obj) {
  if (obj != nullptr) Adopt(LookupOf(is), obj);
}

}  // namespace torva::detail
