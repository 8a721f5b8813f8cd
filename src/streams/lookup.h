// SPDX-License-Identifier: MIT
// What a stream keeps while it reads or writes a graph: its object table and the classes it has
// recently met. It hangs off one pointer in each stream (ipstream::lookup_, opstream::lookup_),
// so that it can change without changing the layout of the stream classes that libtorva.so.1
// exports; only the stream sources see it. A stream that ends leaves its lookup, emptied by
// Reset() and with the storage it grew, to the next stream of its direction on the thread
// (pstream.cpp).
//
// Class-name caches: a graph repeats a few classes, so most records find their class among the
// last few a stream met: an input stream by one comparison of the name's bytes in place, without
// a copy or a registry search; an output stream by the object's type, without working out its
// name and looking that up. Either way no search of the typed bindings either. Entries are valid
// only while the registry's generation (moved on by every change of the registry, see
// registry_generation.h) stays the same.
#ifndef TORVA_STREAMS_LOOKUP_H
#define TORVA_STREAMS_LOOKUP_H

#include <torva/objtable.h>
#include <torva/pstream.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "gathering.h"
#include "staging.h"

namespace torva {
namespace detail {

// Classes one stream has recently read or written, with what they resolve to.
struct ClassNameCache {
  struct Entry {
    const std::type_info* type = nullptr;  // output streams: the type written under the name
    const char* name = nullptr;            // `length` characters, no zero among them
    std::uint32_t length = 0;
    const ObjectBuilder* builder = nullptr;
    const TypedStreaming* typed = nullptr;
    // The name's first bytes (up to 8, see byte_words.h) and the mask that selects them, so that
    // a name in the get area is mostly matched by one comparison of a word (Remember sets them;
    // the mask follows from the length, and is kept so that a record does not work it out).
    std::uint64_t leading = 0;
    std::uint64_t leadingMask = 0;
    // Input streams: the class's read of a pointer's whole new record, when it has one.
    NewRecordRead readNew = nullptr;
  };
  static constexpr unsigned kEntries = 4;
  Entry entries[kEntries];
  unsigned nextEntry = 0;
  std::uint32_t generation = 0;
};

// The input stream's lookup state.
struct InputLookup {
  // ---- the object table and the class-name cache ----
  // Objects read so far, by number (slot 0 the null entry).
  TPReadObjects objectsRead;
  ClassNameCache classNames;

  // ---- owners of objects read into smart pointers (pstream_std.h) ----
  // Who owns an object this stream has read into a smart pointer, by the object's number (the
  // same numbers as objectsRead; grown as smart pointers meet higher numbers). A shared owner is
  // kept here until the stream is destroyed or repositioned (or the read that built the object
  // fails: DropFailedRead in pstream_std.cpp), so that every later
  // back-reference to the object shares it (and the object outlives each such reference); a
  // unique owner is only marked, so that a second owner of either kind is refused. By number
  // rather than by address: a number leads straight to its slot, without hashing, and a new
  // record at the address of an object deleted meanwhile has a number, and so a slot, of its own.
  //
  // A number without an owner is an object that no smart pointer read: one read through a raw
  // pointer or filled in place, which the program owns (unless raw pointers observe, below), or
  // the object of a smart pointer's own record still being read (`pending`, set for the number
  // that record takes while it is read), which a back-reference from inside it, through a cycle,
  // may reach.
  // (kPendingRaw: where raw pointers observe, a raw pointer's record still being read.)
  enum Pending : std::uint8_t {
    kNotPending = 0,
    kPendingShared = 1,
    kPendingUnique = 2,
    kPendingRaw = 3
  };
  struct Owner {
    std::shared_ptr<TStreamableBase> shared;  // empty for an object held by a unique_ptr
    bool unique = false;
    std::uint8_t pending = kNotPending;
  };
  std::vector<Owner> owners;
  // Objects built by this stream that no one else owns and that are not in `owners`: objects
  // without a number (their registration failed), and objects whose record an exception left
  // (never handed to the pointer that read them). Deleted with the stream.
  std::vector<std::shared_ptr<TStreamableBase>> strays;
  // The number of the object the last unique_ptr read handed out (0: none), so that one handed
  // back (KeepWithStream) is found in its slot.
  std::uint16_t lastUnique = 0;
  // The numbers of objects filled in place (readObject into an existing object), in increasing
  // order: the program's own, which neither a smart pointer nor the stream may ever delete.
  std::vector<std::uint16_t> filledInPlace;
  // Memory ran out as an object filled in place was noted: the stream then deletes no object
  // read through a raw pointer, rather than risk one of the program's.
  bool filledInPlaceLost = false;

  // false (the default): an object read through a raw pointer belongs to the program, and a
  // smart pointer that reaches it fails the stream. true (ipstream::rawPointersObserve): such an
  // object has no owner until a smart pointer takes it, and is deleted with the stream otherwise.
  bool rawPointersObserve = false;

  bool FilledInPlace(std::uint16_t number) const {
    return std::binary_search(filledInPlace.begin(), filledInPlace.end(), number);
  }

  // false (the default): a record of a class that is not registered throws xmsg, as it always
  // has; true: it fails the stream (failbit).
  bool failOnUnregistered = false;

  // ---- the look-ahead of container counts (staging.h); made at its first use ----
  std::unique_ptr<InputStaging> staging;

  // Empties the object table and forgets the owners: objects are numbered afresh. Objects that
  // no one owns are deleted: the strays, the objects the table alone holds a share of, and,
  // where raw pointers observe, every object read through one that no smart pointer took.
  // (pstream_std.cpp)
  void ForgetObjects();

  InputLookup() = default;
  InputLookup(const InputLookup&) = delete;
  InputLookup& operator=(const InputLookup&) = delete;
  ~InputLookup() { ForgetObjects(); }

  // Back to the state of a new lookup, keeping the storage it has grown.
  void Reset() {
    ForgetObjects();
    classNames = ClassNameCache();
    failOnUnregistered = false;
    rawPointersObserve = false;
    staging.reset();  // bound to the stream that made it
  }
};

// The output stream's lookup state.
struct OutputLookup {
  // ---- the object table and the class-name cache ----
  // Objects written so far, by address.
  TPWrittenObjects objectsWritten;
  ClassNameCache classNames;

  // A share of every object written through a shared_ptr (pstream_std.h), kept until the stream
  // is destroyed or repositioned: an object freed after its write could otherwise give its
  // address to the next one, which would go out as a back-reference to it.
  std::vector<std::shared_ptr<const TStreamableBase>> shares;

  // ---- the gathering block of object writes to a buffer with little or no put area
  // (gathering.h); made at its first use, in use only during such a write ----
  std::unique_ptr<OutputGathering> gathering;

  // Empties the object table and lets go of the shares: objects are numbered afresh.
  void ForgetObjects() {
    objectsWritten.RemoveAll();
    shares.clear();
  }

  // Back to the state of a new lookup, keeping the storage it has grown.
  void Reset() {
    ForgetObjects();
    classNames = ClassNameCache();
  }
};

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_LOOKUP_H
