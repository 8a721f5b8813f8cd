// SPDX-License-Identifier: MIT
// The streams' internal operations: the steps of the object protocol and the bounded reads of
// counted data. They reach the streams' private state (the buffer, the state bits, the lookup
// state) as the friend the stream classes name, and are not exported: the sources under
// src/streams/ are their only callers.
#ifndef TORVA_STREAMS_STREAM_INTERNALS_H
#define TORVA_STREAMS_STREAM_INTERNALS_H

#include <torva/pstream.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "lookup.h"

namespace torva {
namespace detail {

struct StreamInternals {
  // ---- the record path (objects.cpp, which explains it at its top) ----
  // A record's class (builder null: no class, the stream failed).
  struct RecordClass {
    const ObjectBuilder* builder = nullptr;
    const TypedStreaming* typed = nullptr;
  };

  // Writing: the record of `p` after `tag` (a pointer tag, or -1 for none), and its data.
  static void WriteRecord(opstream& os, const TStreamableBase* p, int tag, std::uint16_t module);
  // Whether an object write starting now goes through the gathering block (gathering.h): the
  // buffer has too little room in its put area, and the block is not in use already.
  static bool Gathers(const opstream& os);
  // WriteRecord through the gathering block, every byte handed to the buffer before it returns.
  static void WriteGathered(opstream& os, const TStreamableBase* p, int tag, std::uint16_t module);
  static void WriteRecordData(opstream& os, const TStreamableBase* p,
                              const ClassNameCache::Entry* known, std::uint16_t module);
  // The class of an object of `type`: the stream's cache entry (null when there is none), or
  // the registry's class, which it then remembers.
  static const ClassNameCache::Entry* KnownClass(const opstream& os, const std::type_info& type);
  static RecordClass ResolveClass(opstream& os, const std::type_info& type, std::uint16_t module);
  // The data through a streamer made on the heap by the class's build function.
  static void WriteWithBuiltStreamer(opstream& os, const TStreamableBase* p,
                                     const ObjectBuilder* builder);

  // Reading: who takes the object of a record that an exception leaves: the stream (which deletes
  // it with itself), or the caller, which looks after it itself (a smart pointer's read).
  enum LeftObject : bool { kStreamKeeps, kCallerKeeps };
  // A pointer (its number in *number and whether its record came with it in *isNew, either may
  // be null), a pointer's tag (true when a record follows, of which nothing is read yet), a record,
  // its body on the current stack, its data.
  static TStreamableBase* ReadPointer(ipstream& is, TStreamableBase*& p,
                                      const std::type_info*& type, std::uint16_t module,
                                      std::uint16_t* number, bool* isNew, LeftObject left);
  static bool ReadPointerTag(ipstream& is, TStreamableBase*& p, const std::type_info*& type,
                             std::uint16_t* number);
  static void ReadRecord(ipstream& is, TStreamableBase*& p, std::uint16_t module, LeftObject left);
  static void ReadRecordBody(ipstream& is, TStreamableBase*& p, std::uint16_t module);
  static void ReadRecordData(ipstream& is, const ObjectBuilder* builder,
                             const TypedStreaming* typed, TStreamableBase*& p);
  // The class a record's prefix names: the stream's cache (ReadCachedPrefix: consumed when the
  // prefix lies whole in the get area and matches, else nothing consumed and null), or
  // readPrefix and the registry, remembered for the next records (RememberClass).
  static RecordClass ReadRecordClass(ipstream& is, std::uint16_t module);
  static const ObjectBuilder* ReadCachedPrefix(ipstream& is, const TypedStreaming*& typed);
  // The cache entry that the prefix in the get area matches (its bytes in *length), none
  // consumed; null when the prefix is not whole in the get area or matches no entry.
  static const ClassNameCache::Entry* MatchCachedPrefix(ipstream& is, int& length);
  // A pointer's new record read by its class's NewRecordRead (pointer_read.h): the object
  // numbered and its data version read; the record's end and the store.
  static NewRecordData BeginNewRecord(ipstream& is, TStreamableBase* obj,
                                      std::uint32_t& dataVersion);
  static ipstream& ReadRecordInto(ipstream& is, void* target, PointerStore store);
  static ipstream& EndNewRecord(ipstream& is, void* target, PointerStore store,
                                TStreamableBase* obj);
  static const TypedStreaming* RememberClass(ipstream& is, const ObjectBuilder* builder);
  // readObjectPointer (module 0) for the smart pointers of pstream_std.h, with the number of the
  // object read and whether its record came with it; the caller keeps an object left by an
  // exception.
  static TStreamableBase* ReadNumberedPointer(ipstream& is, TStreamableBase*& p,
                                              const std::type_info*& type, std::uint16_t& number,
                                              bool& isNew);
  // An exception leaves a record: badbit, and the object it built goes to the stream.
  static void LeftByException(ipstream& is, TStreamableBase* built) noexcept;
  // A record's data where raw pointers observe: its object pending meanwhile.
  static void ReadDataObserved(ipstream& is, TStreamer& streamer, std::uint32_t dataVersion);
  // Notes that the object just registered was filled in place.
  static void NoteFilledInPlace(ipstream& is) noexcept;

  // ---- counted data (pstream.cpp) ----
  // The one read of a count that may be damaged: n bytes into `staging`, memory growing only
  // with the bytes that arrive. False, with failbit, when they stop short or memory runs out.
  static bool ReadStaged(ipstream& is, std::string& staging, std::size_t n);
  // `length` characters into a new array with a terminating zero; null, with failbit, when
  // they stop short or memory runs out.
  static char* ReadCounted(ipstream& is, std::uint32_t length);
  // detail::InputHolds and detail::EndLookAhead (pstream_std.h), with the stream's buffer member.
  static bool InputHolds(ipstream& is, std::uint64_t n);
  static void EndLookAhead(ipstream& is);
  // The one string writer: the length, then the `n` characters at `s` (none of them zero),
  // passed on as they are or through a temporary of their own (fwriteBytes).
  static void WriteCounted(opstream& os, const char* s, std::size_t n, bool throughCopy);
};

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_STREAM_INTERNALS_H
