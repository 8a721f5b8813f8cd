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
  // ---- reading (objects.cpp) ----
  // A record's class, as its prefix names it (builder null: no class, the stream failed).
  struct RecordClass {
    const ObjectBuilder* builder = nullptr;
    const TypedStreaming* typed = nullptr;
  };
  static RecordClass ReadRecordClass(ipstream& is, std::uint16_t module);
  // One record, from its prefix to its suffix.
  static void ReadPointerBody(ipstream& is, TStreamableBase*& p, std::uint16_t module);
  // The record's prefix when it lies whole in the get area and names a class the stream has
  // read before (registry unchanged since): consumed, and its class returned. Otherwise nothing
  // is consumed and the result is null.
  static const ObjectBuilder* ReadCachedPrefix(ipstream& is, const TypedStreaming*& typed);
  // Remembers the class just looked up for the next records of its name; returns its typed
  // streaming, or null.
  static const TypedStreaming* RememberClass(ipstream& is, const ObjectBuilder* builder);
  // readObjectPointer (module 0), with the number of the object read (0 for null or a failed
  // read) and whether its record came with it rather than a back-reference.
  static TStreamableBase* ReadNumberedPointer(ipstream& is, TStreamableBase*& p,
                                              const std::type_info*& type, std::uint16_t& number,
                                              bool& isNew);
  static TStreamableBase* ReadPointer(ipstream& is, TStreamableBase*& p,
                                      const std::type_info*& type, std::uint16_t module,
                                      std::uint16_t* number, bool* isNew);
  // A pointer's tag, and what it stands for unless a record follows (then true).
  static bool ReadPointerTag(ipstream& is, TStreamableBase*& p, const std::type_info*& type,
                             std::uint16_t* number);
  // One record, here or on a segment, as the stack allows.
  static void ReadRecordWithRoom(std::uintptr_t frame, ipstream& is, TStreamableBase*& p,
                                 std::uint16_t module);
  // The record of a pointer whose new-object tag was just read; the object's number in *number
  // (when kWithNumber) if it got one. ReadNewRecord is the frame of its own that the record
  // takes for readObjectPointer, ReadNewRecordInto the one for ReadPointerInto.
  template <bool kWithNumber>
  static TStreamableBase* ReadNewRecord(ipstream& is, TStreamableBase*& p,
                                        const std::type_info*& type, std::uint16_t module,
                                        std::uint16_t* number);
  static ipstream& ReadNewRecordInto(ipstream& is, void* target, PointerStore store);
  // An exception leaves a record: badbit, and the object it built goes to the stream.
  static void LeftByException(ipstream& is, TStreamableBase* built) noexcept;
  // A record's data where raw pointers observe: its object pending meanwhile.
  static void ReadDataObserved(ipstream& is, TStreamer& streamer, std::uint32_t dataVersion);
  // Notes that the object just registered was filled in place.
  static void NoteFilledInPlace(ipstream& is) noexcept;
  static void ReadDataTyped(ipstream& is, const ObjectBuilder* builder, const TypedStreaming* typed,
                            TStreamableBase*& p);

  // ---- writing (objects.cpp) ----
  // The cache entry of a class the stream has written before (registry unchanged since), or
  // null.
  static const ClassNameCache::Entry* KnownClass(const opstream& os, const std::type_info& type);
  static void RememberClass(opstream& os, const std::type_info& type, const char* name,
                            const ObjectBuilder* builder, const TypedStreaming* typed);
  static void WritePrefixNamed(opstream& os, const char* name);
  static void WriteDataNamed(opstream& os, const TStreamableBase* p, const char* name,
                             std::uint16_t module);
  static void WriteDataKnown(opstream& os, const TStreamableBase* p,
                             const ClassNameCache::Entry& known);
  // WriteDataKnown on enough stack, then the record's suffix.
  static void WriteKnownRecord(opstream& os, const TStreamableBase* p,
                               const ClassNameCache::Entry& known);
  // The common end of both: the typed streamer on the stack, or the class's built streamer.
  static void WriteDataBy(opstream& os, const TStreamableBase* p, const ObjectBuilder* builder,
                          const TypedStreaming* typed);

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
  // The one string writer: the length, then the characters, passed on as they are or through a
  // temporary of their own (fwriteBytes).
  static void WriteCounted(opstream& os, const char* s, bool throughCopy);
};

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_STREAM_INTERNALS_H
