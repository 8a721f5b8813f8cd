// SPDX-License-Identifier: MIT
// Object records and object pointers (the whole grammar, with a worked example:
// torva/internal/forms.h).
//
//   pointer := 00                      null
//            | 01 number               an object already in the stream (word: 4 bytes, 2 in
//                                      streams without a header; never 0)
//            | 02 record               an object not yet in the stream
//   record  := 5B name version? data 5D
//              name: a string, the registered class name (1 to 127 characters to read, none
//              of them zero);
//              version: word32, absent in streams without a header
//
// e.g. 02 5B 04 00 00 00 'T' 'B' 'o' 'x' 01 00 00 00 <data> 5D, then 01 01 00 00 00 for a second
// pointer to the same object. Objects are numbered from 1 in the order their records start.
#include <torva/internal/forms.h>
#include <torva/pstream.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "byte_words.h"
#include "deep_stack.h"
#include "lookup.h"
#include "registry_generation.h"
#include "stream_internals.h"

namespace torva {

using Internals = detail::StreamInternals;

namespace {

using wire::kBackReferenceTag;
using wire::kNewObjectTag;
using wire::kNullTag;
using wire::kPrefix;
using wire::kSuffix;
constexpr std::size_t kNameBuffer = wire::kMaxClassName + 1;

// Runs one nested record. Records nest as deep as the graph (65,534 levels at most in one
// stream) and the streamers recurse with them, so each level makes sure of its stack first.
// False, with the record not run, when it needed a stack segment and none could be mapped: the
// caller then fails the stream.
template <class Body>
[[nodiscard]] bool Nested(Body&& body) {
  return detail::TryWithStackHeadroom(body);
}

// Puts `entry` in the next slot of `cache` (the oldest), after emptying a cache that holds
// entries of an earlier registry, and sets the entry's leading word.
void Remember(detail::ClassNameCache& cache, const detail::ClassNameCache::Entry& entry) {
  const std::uint32_t generation = detail::RegistryGeneration();
  if (cache.generation != generation) {
    cache = detail::ClassNameCache();
    cache.generation = generation;
  }
  detail::ClassNameCache::Entry& slot = cache.entries[cache.nextEntry];
  slot = entry;
  const std::size_t leadingLength = std::min<std::size_t>(entry.length, detail::kWordBytes);
  slot.leading = detail::LeadingBytes(entry.name, leadingLength);
  slot.leadingMask = detail::LeadingBytesMask(leadingLength);
  cache.nextEntry = (cache.nextEntry + 1) % detail::ClassNameCache::kEntries;
}

// The start of a record of a class the stream has written before: the pointer tag (unless
// `tag` is kNoTag), '[' and the class name as writeString writes it. A short name goes to the
// buffer in one put, so that a buffer without a put area takes the lot in one call instead of
// four: the same bytes, all put before anything else of the record happens, as before. Out of
// line, so that the staging area is no part of the frames a deep graph stacks up.
constexpr int kNoTag = -1;
constexpr std::uint32_t kStagedName = 120;

[[gnu::noinline]] void WriteKnownPrefix(opstream& os, int tag,
                                        const detail::ClassNameCache::Entry& known) {
  if (known.length > kStagedName) {
    if (tag != kNoTag) os.writeByte(static_cast<std::uint8_t>(tag));
    os.writeByte(kPrefix);
    os.writeWord32(known.length);  // writeString(known.name)
    os.writeBytes(known.name, known.length);
    return;
  }
  unsigned char staged[2 + 4 + kStagedName];
  std::size_t n = 0;
  if (tag != kNoTag) staged[n++] = static_cast<unsigned char>(tag);
  staged[n++] = kPrefix;
  for (int shift = 0; shift < 32; shift += 8) {
    staged[n++] = static_cast<unsigned char>(known.length >> shift);
  }
  std::memcpy(staged + n, known.name, known.length);
  os.writeBytes(staged, n + known.length);
}

// The typed streaming bound to `builder`, or null.
const detail::TypedStreaming* TypedOf(const ObjectBuilder* builder) {
  return detail::TypedOfRegistered(builder);
}

const ObjectBuilder* LookupClass(std::uint16_t module, const char* name) {
  return detail::LookupRegistered(module, name);
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------------

// Not inlined into operator<<, which returns the stream after it: so the record's frame is a
// tail call here, and a level of a deep graph stacks only the operator's return address.
[[gnu::noinline]] void opstream::writeObjectPointer(const TStreamableBase* p,
                                                    std::uint16_t module) {
  if (state != 0) return;
  if (p == nullptr) {
    writeByte(kNullTag);
    return;
  }
  TPWrittenObjects& written = lookup_->objectsWritten;
  const std::uint16_t number = written.FindObject(p);
  if (number != 0) {
    // The tag and the word32 number in one put, as WriteKnownPrefix does.
    const unsigned char reference[5] = {kBackReferenceTag, static_cast<unsigned char>(number),
                                        static_cast<unsigned char>(number >> 8), 0, 0};
    writeBytes(reference, sizeof reference);
    return;
  }
  if (written.GetLastNumber() >= TPWrittenObjects::MaxObjects) {
    setstate(failbit);  // no number left for it: fail before writing any of it
    return;
  }
  if (const detail::ClassNameCache::Entry* known = Internals::KnownClass(*this, typeid(*p))) {
    // writeByte(kNewObjectTag) and writeObject(p, 1, module) by its short way, the tag put with
    // the prefix.
    WriteKnownPrefix(*this, kNewObjectTag, *known);
    Internals::WriteKnownRecord(*this, p, *known);
    return;
  }
  writeByte(kNewObjectTag);
  writeObject(p, 1, module);
}

void opstream::writeObject(const TStreamableBase* p, int, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  if (lookup_->objectsWritten.GetLastNumber() >= TPWrittenObjects::MaxObjects) {
    setstate(failbit);
    return;
  }
  const std::type_info& type = typeid(*p);
  if (const detail::ClassNameCache::Entry* known = Internals::KnownClass(*this, type)) {
    // A class this stream has written before, with the registry unchanged since: the same bytes
    // and steps as below, without working out the name and looking it up. WriteDataKnown reads
    // the entry before any nested record can replace it, so it needs no copy (which would take
    // room on every level of a deep graph's stack).
    WriteKnownPrefix(*this, kNoTag, *known);
    Internals::WriteKnownRecord(*this, p, *known);
    return;
  }
  const char* name = StreamableNameOf(type);
  Internals::WritePrefixNamed(*this, name);
  // Objects held by value nest as well.
  if (!Nested([&] { Internals::WriteDataNamed(*this, p, name, module); })) setstate(failbit);
  writeByte(kSuffix);
}

const detail::ClassNameCache::Entry* Internals::KnownClass(const opstream& os,
                                                           const std::type_info& type) {
  const detail::ClassNameCache& classNames = os.lookup_->classNames;
  if (classNames.generation != detail::RegistryGeneration()) return nullptr;
  for (const detail::ClassNameCache::Entry& entry : classNames.entries) {
    if (entry.type == &type) return &entry;
  }
  return nullptr;
}

void Internals::RememberClass(opstream& os, const std::type_info& type, const char* name,
                              const ObjectBuilder* builder, const detail::TypedStreaming* typed) {
  const std::size_t length = std::strlen(name);
  if (length >= wire::kNullLength) return;  // writeString refuses it; so must the short way
  Remember(os.lookup_->classNames,
           {&type, name, static_cast<std::uint32_t>(length), builder, typed});
}

inline void Internals::WriteDataKnown(opstream& os, const TStreamableBase* p,
                                      const detail::ClassNameCache::Entry& known) {
  // Taken before anything nested is written, which may replace the entry.
  const ObjectBuilder* builder = known.builder;
  const detail::TypedStreaming* typed = known.typed;
  if (os.state != 0) return;
  if (!os.lookup_->objectsWritten.RegisterObject(p)) {
    os.setstate(pstream::failbit);
    return;
  }
  if (typed != nullptr) {
    typed->write(os, p);  // WriteDataBy's first step, without its frame
    return;
  }
  WriteDataBy(os, p, builder, typed);
}

namespace {

// What a record written on a fresh stack segment needs: the trampoline below gets one pointer.
struct KnownOnSegment {
  opstream* os;
  const TStreamableBase* p;
  const detail::ClassNameCache::Entry* known;
};

// Writes a known class's record data on a fresh stack segment. False, with nothing written,
// when none could be mapped. Out of line, so that the arguments take room in this frame only
// when the stack runs short, not on every level of a deep graph.
[[gnu::noinline]] bool WriteDataKnownOnSegment(opstream& os, const TStreamableBase* p,
                                               const detail::ClassNameCache::Entry& known) {
  KnownOnSegment record{&os, p, &known};
  return detail::RunWithEnoughStack(
      [](void* context) {
        const auto* on = static_cast<const KnownOnSegment*>(context);
        Internals::WriteDataKnown(*on->os, on->p, *on->known);
      },
      &record);
}

}  // namespace

// The record's data and its suffix, after its prefix. The one frame of the library that a
// nested record puts on each level of a deep graph when writing: it keeps nothing but the
// stream across the data, and the run on a segment, should the stack run short, is a call of
// its own.
[[gnu::noinline]] void Internals::WriteKnownRecord(opstream& os, const TStreamableBase* p,
                                                   const detail::ClassNameCache::Entry& known) {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (detail::HasStackHeadroom(frame)) {
    WriteDataKnown(os, p, known);
  } else if (!WriteDataKnownOnSegment(os, p, known)) {
    os.setstate(pstream::failbit);
  }
  os.writeByte(kSuffix);
}

void opstream::writePrefix(const TStreamableBase* p) {
  if (state != 0 || p == nullptr) return;
  Internals::WritePrefixNamed(*this, StreamableNameOf(typeid(*p)));
}

void opstream::writeData(const TStreamableBase* p, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  Internals::WriteDataNamed(*this, p, StreamableNameOf(typeid(*p)), module);
}

void Internals::WritePrefixNamed(opstream& os, const char* name) {
  os.writeByte(kPrefix);
  os.writeString(name);
}

void Internals::WriteDataNamed(opstream& os, const TStreamableBase* p, const char* name,
                               std::uint16_t module) {
  if (os.state != 0) return;
  if (!os.lookup_->objectsWritten.RegisterObject(p)) {
    os.setstate(pstream::failbit);
    return;
  }
  const ObjectBuilder* builder = LookupClass(module, name);
  const detail::TypedStreaming* typed = TypedOf(builder);
  // The name is always the one StreamableNameOf gives for the object's type.
  RememberClass(os, typeid(*p), name, builder, typed);
  WriteDataBy(os, p, builder, typed);
}

void Internals::WriteDataBy(opstream& os, const TStreamableBase* p, const ObjectBuilder* builder,
                            const detail::TypedStreaming* typed) {
  if (typed != nullptr) {
    typed->write(os, p);
    return;
  }
  std::unique_ptr<TStreamer> streamer(builder->Build(const_cast<TStreamableBase*>(p)));
  if (streamer == nullptr) {
    os.setstate(pstream::failbit);
    return;
  }
  os.writeDataWith(*streamer);
}

void opstream::writeDataWith(TStreamer& streamer) {
  writeWord32(streamer.DataVersion());
  streamer.Write(*this);
}

// ---- reading ---------------------------------------------------------------------------------

// Remembers the class just looked up for the next records of its name. The registry holds
// nothing but TStreamableClass records, so that is what the builder found is.
const detail::TypedStreaming* Internals::RememberClass(ipstream& is, const ObjectBuilder* builder) {
  const auto* record = static_cast<const TStreamableClass*>(builder);
  const detail::TypedStreaming* typed = TypedOf(builder);
  Remember(is.lookup_->classNames,
           {nullptr, record->Name, static_cast<std::uint32_t>(std::strlen(record->Name)), builder,
            typed});
  return typed;
}

// The fast path of readPrefix: a prefix that lies whole in the get area and names a class this
// stream has already read, with the registry unchanged since, is consumed and its class
// returned. Otherwise nothing is consumed and the result is null. Inline, like ReadPointerBody.
inline const ObjectBuilder* Internals::ReadCachedPrefix(ipstream& is,
                                                        const detail::TypedStreaming*& typed) {
  const detail::ClassNameCache& classNames = is.lookup_->classNames;
  if (is.state != 0 || classNames.generation != detail::RegistryGeneration()) return nullptr;
  const std::ptrdiff_t room = detail::BufferAreas::GetRoom(*is.buffer);
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(detail::BufferAreas::GetNext(*is.buffer));
  // '[' and the name's length: a word32, or one byte in streams of version 0x100 and below.
  const std::ptrdiff_t head = wire::HasLongLengths(is.version) ? 5 : 2;
  if (room < head || bytes[0] != kPrefix) return nullptr;
  const std::uint32_t length = head == 5 ? static_cast<std::uint32_t>(bytes[1]) |
                                               (static_cast<std::uint32_t>(bytes[2]) << 8) |
                                               (static_cast<std::uint32_t>(bytes[3]) << 16) |
                                               (static_cast<std::uint32_t>(bytes[4]) << 24)
                                         : bytes[1];
  // Entries hold names of 1 to 127 characters, so neither a null nor an overlong name matches.
  if (length >= kNameBuffer || room - head < static_cast<std::ptrdiff_t>(length)) return nullptr;
  const unsigned char* name = bytes + head;
  // With eight bytes of the get area at the name (the usual case: the record's data follows),
  // its first eight are matched as a word and only the rest of a longer name by memcmp.
  const bool wordFits = room - head >= static_cast<std::ptrdiff_t>(detail::kWordBytes);
  const std::uint64_t word = wordFits ? detail::LoadWord(name) : 0;
  for (const detail::ClassNameCache::Entry& entry : classNames.entries) {
    if (entry.builder == nullptr || entry.length != length) continue;
    const bool same =
        wordFits ? (word & entry.leadingMask) == entry.leading &&
                       (length <= detail::kWordBytes ||
                        std::memcmp(entry.name + detail::kWordBytes, name + detail::kWordBytes,
                                    length - detail::kWordBytes) == 0)
                 : std::memcmp(entry.name, name, length) == 0;
    if (same) {
      detail::BufferAreas::GetAdvance(*is.buffer, static_cast<int>(head + length));
      typed = entry.typed;
      return entry.builder;
    }
  }
  return nullptr;
}

// The class of a record's prefix, consumed: by the class-name cache when it can, else by
// readPrefix (and then remembered). A null builder when the prefix is damaged or names no class.
// Out of line and returning before the record's data is read, so that none of its room stays on
// the stack of a deep graph's levels.
[[gnu::noinline]] Internals::RecordClass Internals::ReadRecordClass(ipstream& is,
                                                                    std::uint16_t module) {
  RecordClass found;
  found.builder = ReadCachedPrefix(is, found.typed);
  if (found.builder == nullptr) {
    found.builder = is.readPrefix(module);
    if (found.builder != nullptr) found.typed = RememberClass(is, found.builder);
  }
  return found;
}

// One record, from its prefix to its suffix. Inline in its callers: every call here is a frame
// on each level of a deep graph, and a return that misses the processor's return prediction,
// which cannot follow tens of thousands of levels.
inline void Internals::ReadPointerBody(ipstream& is, TStreamableBase*& p, std::uint16_t module) {
  const RecordClass found = ReadRecordClass(is, module);
  if (found.builder == nullptr) {
    p = nullptr;
    return;
  }
  if (found.typed != nullptr && found.builder->Build != nullptr) {
    // No memory, or an object of another class.
    if (!found.typed->read(is, p)) is.setstate(pstream::failbit);
  } else {
    ReadDataTyped(is, found.builder, found.typed, p);
  }
  // readSuffix, without the call.
  if (is.state == 0 && is.readByte() != kSuffix) is.setstate(pstream::failbit);
}

TStreamableBase* ipstream::readObjectPointer(TStreamableBase*& p, std::uint16_t module) {
  const std::type_info* type = nullptr;
  return readObjectPointer(p, type, module);
}

namespace {

// What a record read on a fresh stack segment needs: the trampoline below gets one pointer.
struct RecordOnSegment {
  ipstream* is;
  TStreamableBase** p;
  std::uint16_t module;
};

// Reads one record on a fresh stack segment. False, with nothing read, when none could be
// mapped. Out of line, so that the record's arguments take room in this frame only when the
// stack runs short, not on every level of a deep graph.
[[gnu::noinline]] bool ReadPointerBodyOnSegment(ipstream& is, TStreamableBase*& p,
                                                std::uint16_t module) {
  RecordOnSegment record{&is, &p, module};
  return detail::RunWithEnoughStack(
      [](void* context) {
        const auto* on = static_cast<const RecordOnSegment*>(context);
        Internals::ReadPointerBody(*on->is, *on->p, on->module);
      },
      &record);
}

}  // namespace

// One record, on the stack it needs: here when the stack has the headroom at `frame` (an
// address in the calling frame), else on a segment (null and failbit when none can be mapped).
// Inline in the two frames below, one of which each level of a deep graph puts on the stack: what
// they keep across the record's data stays in registers, and the steps that need room of their own
// (a prefix not in the cache, the segment) are calls that return before the data is read.
inline void Internals::ReadRecordWithRoom(std::uintptr_t frame, ipstream& is, TStreamableBase*& p,
                                          std::uint16_t module) {
  if (detail::HasStackHeadroom(frame)) {
    ReadPointerBody(is, p, module);
  } else if (!ReadPointerBodyOnSegment(is, p, module)) {
    p = nullptr;
    is.setstate(pstream::failbit);
  }
}

// A pointer's record (the tag just read was kNewObjectTag), with the number the object got in
// *number when kWithNumber (readObjectPointer wants none, and so keeps one value fewer).
template <bool kWithNumber>
[[gnu::noinline]] TStreamableBase* Internals::ReadNewRecord(ipstream& is, TStreamableBase*& p,
                                                            const std::type_info*& type,
                                                            std::uint16_t module,
                                                            std::uint16_t* number) {
  const std::uint16_t next = is.lookup_->objectsRead.ItemCount();  // the number it will get
  if constexpr (kWithNumber) {
    // A smart pointer's read, which looks after its object itself if an exception leaves it.
    ReadRecordWithRoom(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), is, p, module);
  } else {
    const bool built = p == nullptr;  // else the caller's object, filled in place
    try {
      ReadRecordWithRoom(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)), is, p,
                         module);
    } catch (...) {
      // The caller's pointer may be a field of the object whose record encloses this one: it
      // must not keep an object that the stream now deletes.
      TStreamableBase* left = p;
      if (built) p = nullptr;
      LeftByException(is, built ? left : nullptr);
      throw;
    }
  }
  const TPReadObjects& objectsRead = is.lookup_->objectsRead;
  if (p != nullptr && objectsRead.Holds(next) && objectsRead.Find(next) == p) {
    if (kWithNumber) *number = next;
    type = objectsRead.FindType(next);
  }
  return p;
}

// The record of a pointer for ReadPointerInto, handed to the caller's store as the last step.
// The object's type is not looked up in the table (which would keep the object's number across
// the data): the store's cast reads it from the object, just made.
[[gnu::noinline]] ipstream& Internals::ReadNewRecordInto(ipstream& is, void* target,
                                                         detail::PointerStore store) {
  TStreamableBase* read = nullptr;
  try {
    // The frame's address is that of `read`, so that the frame keeps no frame pointer.
    ReadRecordWithRoom(reinterpret_cast<std::uintptr_t>(&read), is, read, 0);
  } catch (...) {
    LeftByException(is, read);
    throw;
  }
  return store(is, target, read, nullptr);
}

// An exception leaves the record of `built` (the object it built, or null): the stream is bad,
// as an iostream is when an extraction throws, and the object, which never reached the pointer
// it was read for, is deleted with the stream (where raw pointers observe, it is anyway). Each
// record an exception passes through does this for its own object; the objects of the records
// that ended before it were handed to theirs.
[[gnu::cold, gnu::noinline]] void Internals::LeftByException(ipstream& is,
                                                             TStreamableBase* built) noexcept {
  is.state = static_cast<std::uint8_t>(is.state | pstream::badbit);
  detail::InputLookup& lookup = *is.lookup_;
  if (built == nullptr || lookup.rawPointersObserve) return;
  try {
    lookup.strays.emplace_back(built);
  } catch (const std::bad_alloc&) {  // the shared_ptr has deleted it
  }
}

// The tag of a pointer and, unless it is kNewObjectTag, what it stands for: null, or an object
// already read into `p` (its number in *number, when asked for, and its type in `type`); a bad
// tag or number sets failbit (and `p` null for a bad number). True when a record follows, of
// which nothing is read yet; false otherwise, and when the tag could not be read (`p` as it was).
inline bool Internals::ReadPointerTag(ipstream& is, TStreamableBase*& p,
                                      const std::type_info*& type, std::uint16_t* number) {
  const std::uint8_t tag = is.readByte();
  if (is.state != 0) return false;
  switch (tag) {
    case kNullTag:
      p = nullptr;
      break;
    case kBackReferenceTag: {
      const std::uint32_t read =
          wire::HasWideWords(is.version) ? is.readWord32() : is.readWord16();  // readWord
      const TPReadObjects& objectsRead = is.lookup_->objectsRead;
      if (is.state != 0 || read == 0 || !objectsRead.Holds(read)) {
        // A number that could not be read, one this stream has not handed out yet, or 0, which
        // no object ever gets (a null pointer is written as its own tag).
        p = nullptr;
        is.setstate(pstream::failbit);
      } else {
        if (number != nullptr) *number = static_cast<std::uint16_t>(read);
        p = objectsRead.Find(static_cast<std::uint16_t>(read));
        type = objectsRead.FindType(static_cast<std::uint16_t>(read));
      }
      break;
    }
    case kNewObjectTag:
      return true;
    default:
      is.setstate(pstream::failbit);
      break;
  }
  return false;
}

// readObjectPointer, telling also the number of the object read in *number (0 when it has none:
// null, or a failed read) and in *isNew whether its record came with it; either may be null.
// Inline in its two callers, so that neither puts a frame of its own on each level of a deep
// graph: readObjectPointer hands a new record on to ReadNewRecord as its last step.
inline TStreamableBase* Internals::ReadPointer(ipstream& is, TStreamableBase*& p,
                                               const std::type_info*& type, std::uint16_t module,
                                               std::uint16_t* number, bool* isNew) {
  type = nullptr;
  if (number != nullptr) *number = 0;
  if (isNew != nullptr) *isNew = false;
  if (is.state != 0) return nullptr;
  if (!ReadPointerTag(is, p, type, number)) return p;
  if (isNew != nullptr) *isNew = true;
  if (number == nullptr) return ReadNewRecord<false>(is, p, type, module, nullptr);
  return ReadNewRecord<true>(is, p, type, module, number);
}

ipstream& detail::ReadPointerInto(ipstream& is, void* target, PointerStore store) {
  TStreamableBase* read = nullptr;
  const std::type_info* type = nullptr;
  // The record's frame is the one this level keeps; this one ends here.
  if (is.rdstate() == 0 && Internals::ReadPointerTag(is, read, type, nullptr)) {
    return Internals::ReadNewRecordInto(is, target, store);
  }
  return store(is, target, read, type);
}

TStreamableBase* ipstream::readObjectPointer(TStreamableBase*& p, const std::type_info*& type,
                                             std::uint16_t module) {
  return Internals::ReadPointer(*this, p, type, module, nullptr, nullptr);
}

TStreamableBase* Internals::ReadNumberedPointer(ipstream& is, TStreamableBase*& p,
                                                const std::type_info*& type, std::uint16_t& number,
                                                bool& isNew) {
  return ReadPointer(is, p, type, 0, &number, &isNew);
}

TStreamableBase* ipstream::readObject(TStreamableBase*& p, std::uint16_t module) {
  if (state != 0) return p;
  const bool built = p == nullptr;  // else the caller's object, filled in place
  try {
    if (!Nested([&] { Internals::ReadPointerBody(*this, p, module); })) setstate(failbit);
  } catch (...) {
    TStreamableBase* left = p;
    if (built) p = nullptr;
    Internals::LeftByException(*this, built ? left : nullptr);
    throw;
  }
  return p;
}

const ObjectBuilder* ipstream::readPrefix(std::uint16_t module) {
  const std::uint8_t c = readByte();
  if (c != kPrefix) {
    setstate(failbit);
    return nullptr;
  }
  // The name as readString(name, sizeof name) reads it, keeping its length: a name with a zero
  // inside is damage, not the name before the zero.
  const std::uint32_t length = readStringLength();
  if (state != 0 || length == 0 || length >= kNameBuffer) {  // cut short, null, empty, too long
    setstate(failbit);                                       // (a long name is left unread)
    return nullptr;
  }
  char name[kNameBuffer];
  readBytes(name, length);
  if (state != 0 || std::memchr(name, '\0', length) != nullptr) {
    setstate(failbit);
    return nullptr;
  }
  name[length] = '\0';
  if (!lookup_->failOnUnregistered) return LookupClass(module, name);
  try {
    return LookupClass(module, name);
  } catch (const xmsg&) {  // the one way the lookup fails
    setstate(failbit);
    return nullptr;
  }
}

void ipstream::readData(const ObjectBuilder* builder, TStreamableBase*& p) {
  Internals::ReadDataTyped(*this, builder, builder != nullptr ? TypedOf(builder) : nullptr, p);
}

void Internals::ReadDataTyped(ipstream& is, const ObjectBuilder* builder,
                              const detail::TypedStreaming* typed, TStreamableBase*& p) {
  if (builder == nullptr || builder->Build == nullptr) {
    is.setstate(pstream::failbit);
    return;
  }
  if (typed != nullptr) {
    // No memory, or an object of another class.
    if (!typed->read(is, p)) is.setstate(pstream::failbit);
    return;
  }
  std::unique_ptr<TStreamer> streamer(builder->Build(p));
  if (streamer == nullptr) {  // no memory, or an existing object of another class
    is.setstate(pstream::failbit);
    return;
  }
  is.readDataWith(*streamer, p);
}

void ipstream::readDataWith(TStreamer& streamer, TStreamableBase*& p) {
  const bool inPlace = p != nullptr && streamer.GetObject() == p;  // the caller's object
  p = streamer.GetObject();
  // The object was just made or is about to be filled, so its type costs no cache miss here.
  const std::type_info* type = p != nullptr ? &typeid(*p) : nullptr;
  if (!lookup_->objectsRead.RegisterObject(p, type)) {  // the 16-bit numbers are used up
    setstate(failbit);
    return;
  }
  if (inPlace) Internals::NoteFilledInPlace(*this);
  const std::uint32_t dataVersion = wire::HasDataVersions(version) ? readWord32() : 0;
  if (lookup_->rawPointersObserve) {
    Internals::ReadDataObserved(*this, streamer, dataVersion);
    return;
  }
  streamer.Read(*this, dataVersion);
}

// Where raw pointers observe, a unique_ptr may take by a back-reference an object that a raw
// pointer read: but not while that object's record is still being read, since the unique_ptr
// would then be part of what the object owns (a record that names itself, say), and nothing could
// ever delete either. So the object's number is pending while its data is read.
void Internals::ReadDataObserved(ipstream& is, TStreamer& streamer, std::uint32_t dataVersion) {
  detail::InputLookup& lookup = *is.lookup_;
  const auto number = static_cast<std::uint16_t>(lookup.objectsRead.ItemCount() - 1);
  bool marked = false;
  try {
    if (number >= lookup.owners.size()) lookup.owners.resize(std::size_t{number} + 1);
    if (lookup.owners[number].pending == detail::InputLookup::kNotPending) {
      lookup.owners[number].pending = detail::InputLookup::kPendingRaw;
      marked = true;
    }
  } catch (const std::bad_alloc&) {
    is.setstate(pstream::failbit);
    return;
  }
  const auto unmark = [&] {
    if (marked && number < lookup.owners.size()) {
      lookup.owners[number].pending = detail::InputLookup::kNotPending;
    }
  };
  try {
    streamer.Read(is, dataVersion);
  } catch (...) {
    unmark();
    throw;
  }
  unmark();
}

// The object just registered is the program's: no smart pointer or sweep may take it.
[[gnu::noinline]] void Internals::NoteFilledInPlace(ipstream& is) noexcept {
  detail::InputLookup& lookup = *is.lookup_;
  try {
    lookup.filledInPlace.push_back(static_cast<std::uint16_t>(lookup.objectsRead.ItemCount() - 1));
  } catch (const std::bad_alloc&) {
    lookup.filledInPlaceLost = true;
  }
}

bool ipstream::rawPointersObserve(bool observe) {
  const bool previous = lookup_->rawPointersObserve;
  lookup_->rawPointersObserve = observe;
  return previous;
}

void ipstream::readSuffix() {
  if (state != 0) return;
  if (readByte() != kSuffix) setstate(failbit);
}

// ---- operators -------------------------------------------------------------------------------

opstream& operator<<(opstream& os, const TStreamableBase* p) {
  os.writeObjectPointer(p);
  return os;
}

opstream& operator<<(opstream& os, const TStreamableBase& obj) {
  os.writeObject(&obj);
  return os;
}

ipstream& operator>>(ipstream& is, TStreamableBase& obj) {
  TStreamableBase* p = &obj;
  is.readObject(p);
  return is;
}

}  // namespace torva
