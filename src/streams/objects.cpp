// SPDX-License-Identifier: MIT
// Object records and object pointers: the one record path of the streams, from `os << p` and
// `is >> p` to the bytes (the whole grammar, with a worked example: torva/internal/forms.h).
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
//
// Writing:  operator<<(os, p) -> writeObjectPointer: 00, or 01 and the number, or 02 and
//           WriteRecord: the class (the stream's cache, else its name and, after the object is
//           numbered, the registry), '[' and the name, the object's number, the data version and
//           data through the class's streamer, ']'. writeObject is WriteRecord without the tag.
// Reading:  operator>>(is, T*&) -> ReadPointerInto -> ReadPointer: the tag; 00 null, 01 the
//           object of that number, 02 ReadRecord: the class (the stream's cache, else readPrefix
//           and the registry), the object built or filled, numbered, its data version and data
//           read through the class's streamer, ']'. readObject is ReadRecord without the tag.
//           A new record of a class in the stream's cache goes from ReadPointerInto to the
//           class's NewRecordRead, which takes the same steps (BeginNewRecord, EndNewRecord).
//
// Deep graphs. Records nest as deep as the graph (65,534 levels at most in one stream), and each
// level is a call of a user's streamer, so WriteRecord and ReadRecord ask, once per record and
// right around that call, whether the stack has headroom left, and otherwise run it on a fresh
// stack segment (deep_stack.h). Their frames are the library's part of each level's stack:
// whatever needs room of its own (the staged prefix, a class not in the cache, the run on a
// segment, an exception that leaves a record) is an out-of-line call that returns before the
// data are streamed, so that what stays on each level is the stream and the caller's pointer.
// That keeps a 65,534-deep graph on a default 8 MiB stack with few segment switches; the calls
// marked "out of line: see the top of the file" are the ones this buys, measured by the
// 65,534-object chains of bench/pstream_graph (each costs 8 to 30 % there when inlined).
// The number of frames a level keeps matters as much as their size: a chain nests deeper than
// the processor's stack of return addresses, so every return out of a level is mispredicted, and
// on an AMD EPYC each frame a level keeps costs about 10 ns an object on read (a hand-written
// reader of the same bytes takes 28, 39, 48 and 58 ns an object at 10,000 objects with one to
// four frames a level). A pointer read into a T* of a new record whose class the stream has met
// keeps one: ReadPointerInto jumps to the class's NewRecordRead (TStreamableRegistration::
// ReadNewRecord, in the program), which builds the object, holds the catch that looks after a
// record an exception leaves and the streamer, and calls the streamer's Read directly, so that
// the compiler inlines it there. Any other record read keeps three: ReadRecordInto, whose frame
// holds that catch; the class's ReadInPlace, which holds its streamer; and the streamer's Read
// (readDataWith tail-calls it). Those frames were most of the read's distance from such a
// reader, more than the protocol's instructions are: one frame instead of three took 35 % off
// the 10,000-object graph read.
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
using detail::ClassNameCache;

namespace {

using wire::kBackReferenceTag;
using wire::kNewObjectTag;
using wire::kNullTag;
using wire::kPrefix;
using wire::kSuffix;
constexpr std::size_t kNameBuffer = wire::kMaxClassName + 1;

// The tag a bare record (writeObject, writePrefix) goes without.
constexpr int kNoTag = -1;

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

const ObjectBuilder* LookupClass(std::uint16_t module, const char* name) {
  return detail::LookupRegistered(module, name);
}

// The start of a record: the pointer tag (unless kNoTag), '[' and the class name as writeString
// writes it, with the name of the cache entry `known`, or else of the object's type. A short
// start goes straight into the put area when it has room (staged on the stack and copied out, it
// cost a reload and a second copy: an object graph wrote 11 to 12 % slower into a
// std::stringbuf, bench/pstream_graph), else to the buffer in one put, so that a buffer without
// a put area takes it in one call instead of four: the same bytes either way. Out of line: see
// the top of the file (the staging area).
[[gnu::noinline]] void WritePrefix(opstream& os, int tag, const TStreamableBase* p,
                                   const ClassNameCache::Entry* known) {
  constexpr std::size_t kStagedName = 120;
  const char* name = known != nullptr ? known->name : StreamableNameOf(typeid(*p));
  const std::size_t nameLength = known != nullptr ? known->length : std::strlen(name);
  if (nameLength > kStagedName) {
    if (tag != kNoTag) os.writeByte(static_cast<std::uint8_t>(tag));
    os.writeByte(kPrefix);
    os.writeString(name);
    return;
  }
  const auto length = static_cast<std::uint32_t>(nameLength);
  const std::size_t total = (tag != kNoTag ? 1 : 0) + 1 + 4 + length;
  std::streambuf* sb = os.rdbuf();
  const bool inPlace = os.rdstate() == 0 && sb != nullptr &&
                       static_cast<std::size_t>(detail::BufferAreas::PutRoom(*sb)) >= total;
  unsigned char staged[2 + 4 + kStagedName];
  unsigned char* out =
      inPlace ? reinterpret_cast<unsigned char*>(detail::BufferAreas::PutNext(*sb)) : staged;
  if (tag != kNoTag) *out++ = static_cast<unsigned char>(tag);
  *out++ = kPrefix;
  out = wire::PutWord32(out, length);
  if (length <= detail::kShortCopy) {
    detail::CopyShort(out, name, length);
  } else {
    std::memcpy(out, name, length);
  }
  if (inPlace) {
    detail::BufferAreas::PutAdvance(*sb, static_cast<int>(total));
  } else {
    os.writeBytes(staged, total);
  }
}

}  // namespace

// ---- writing ---------------------------------------------------------------------------------

inline bool Internals::Gathers(const opstream& os) {
  return detail::BufferAreas::PutRoom(*os.buffer) < detail::OutputGathering::kRoomBelow &&
         os.buffer != os.lookup_->gathering.get();
}

// Only the outermost object write of a stream comes here, so its frame and handler are not
// kept on every level of a deep graph. Out of line: see the top of the file.
[[gnu::noinline]] void Internals::WriteGathered(opstream& os, const TStreamableBase* p, int tag,
                                                std::uint16_t module) {
  std::unique_ptr<detail::OutputGathering>& gathering = os.lookup_->gathering;
  if (gathering == nullptr) gathering.reset(new (std::nothrow) detail::OutputGathering());
  if (gathering == nullptr) {  // no memory for the block: put by put, as to a buffer with room
    WriteRecord(os, p, tag, module);
    return;
  }
  gathering->Begin(&os.buffer);
  try {
    WriteRecord(os, p, tag, module);
  } catch (...) {
    // What was written before the exception reaches the buffer, as it would without the block.
    if (!gathering->End()) os.setstate(pstream::failbit);
    throw;
  }
  if (!gathering->End()) os.setstate(pstream::failbit);
}

// Out of line: see the top of the file (so that a new record's WriteRecord is a tail call here,
// and operator<< keeps nothing but the stream).
[[gnu::noinline]] void opstream::writeObjectPointer(const TStreamableBase* p,
                                                    std::uint16_t module) {
  if (state != 0) return;
  if (p == nullptr) {
    writeByte(kNullTag);
    return;
  }
  const std::uint16_t number = lookup_->objectsWritten.FindObject(p);
  if (number == 0) {
    if (Internals::Gathers(*this)) {
      Internals::WriteGathered(*this, p, kNewObjectTag, module);
      return;
    }
    Internals::WriteRecord(*this, p, kNewObjectTag, module);
    return;
  }
  // The tag and the word32 number in one put, as WritePrefix puts a record's start.
  const unsigned char reference[5] = {kBackReferenceTag, static_cast<unsigned char>(number),
                                      static_cast<unsigned char>(number >> 8), 0, 0};
  writeBytes(reference, sizeof reference);
}

void opstream::writeObject(const TStreamableBase* p, int, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  if (Internals::Gathers(*this)) {
    Internals::WriteGathered(*this, p, kNoTag, module);
    return;
  }
  Internals::WriteRecord(*this, p, kNoTag, module);
}

namespace {

// What a record's data written on a fresh stack segment needs: the trampoline gets one pointer.
struct WriteOnSegment {
  opstream* os;
  const TStreamableBase* p;
  const ClassNameCache::Entry* known;
  std::uint16_t module;
};

// WriteRecordData on a fresh stack segment. False, with nothing written, when none could be
// mapped. Out of line: see the top of the file.
[[gnu::noinline]] bool WriteRecordDataOnSegment(opstream& os, const TStreamableBase* p,
                                                const ClassNameCache::Entry* known,
                                                std::uint16_t module) {
  WriteOnSegment record{&os, p, known, module};
  return detail::RunWithEnoughStack(
      [](void* context) {
        const auto* on = static_cast<const WriteOnSegment*>(context);
        Internals::WriteRecordData(*on->os, on->p, on->known, on->module);
      },
      &record);
}

}  // namespace

// The one record writer: `tag` (unless kNoTag), then the whole record of `p` (not null).
// Out of line: see the top of the file (the frame each level of a deep graph keeps).
[[gnu::noinline]] void Internals::WriteRecord(opstream& os, const TStreamableBase* p, int tag,
                                              std::uint16_t module) {
  if (os.lookup_->objectsWritten.GetLastNumber() >= TPWrittenObjects::MaxObjects) {
    os.setstate(pstream::failbit);  // no number left for it: fail before writing any of it
    return;
  }
  const ClassNameCache::Entry* known = KnownClass(os, typeid(*p));
  WritePrefix(os, tag, p, known);
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (detail::HasStackHeadroom(frame)) {
    WriteRecordData(os, p, known, module);
  } else if (!WriteRecordDataOnSegment(os, p, known, module)) {
    os.setstate(pstream::failbit);
  }
  os.writeByte(kSuffix);
}

// The record's data: the object numbered, then its class's streamer. `known` is the class's cache
// entry, or null for a class to look up in the registry (which throws for an unregistered one,
// after the number, as the record's prefix is written by then).
inline void Internals::WriteRecordData(opstream& os, const TStreamableBase* p,
                                       const ClassNameCache::Entry* known, std::uint16_t module) {
  if (os.state != 0) return;
  if (!os.lookup_->objectsWritten.RegisterObject(p)) {
    os.setstate(pstream::failbit);
    return;
  }
  // Taken before anything nested is written, which may replace the entry.
  const RecordClass found = known != nullptr ? RecordClass{known->builder, known->typed}
                                             : ResolveClass(os, typeid(*p), module);
  const ObjectBuilder* builder = found.builder;
  const detail::TypedStreaming* typed = found.typed;
  if (typed != nullptr) {
    typed->write(os, p);  // the class's streamer on the stack
    return;
  }
  WriteWithBuiltStreamer(os, p, builder);
}

// The data through a streamer that the class's build function makes on the heap. Out of line: see
// the top of the file.
[[gnu::noinline]] void Internals::WriteWithBuiltStreamer(opstream& os, const TStreamableBase* p,
                                                         const ObjectBuilder* builder) {
  std::unique_ptr<TStreamer> streamer(builder->Build(const_cast<TStreamableBase*>(p)));
  if (streamer == nullptr) {
    os.setstate(pstream::failbit);
    return;
  }
  os.writeDataWith(*streamer);
}

// The class of the cache entry for `type`, when the stream has written one of it since the
// registry last changed; else null.
const ClassNameCache::Entry* Internals::KnownClass(const opstream& os, const std::type_info& type) {
  const ClassNameCache& classNames = os.lookup_->classNames;
  if (classNames.generation != detail::RegistryGeneration()) return nullptr;
  for (const ClassNameCache::Entry& entry : classNames.entries) {
    if (entry.type == &type) return &entry;
  }
  return nullptr;
}

// The class of `type` from the registry, remembered in the stream's cache for the next records.
// Out of line: see the top of the file.
[[gnu::noinline]] Internals::RecordClass Internals::ResolveClass(opstream& os,
                                                                 const std::type_info& type,
                                                                 std::uint16_t module) {
  const char* name = StreamableNameOf(type);
  RecordClass found;
  found.builder = LookupClass(module, name);
  found.typed = detail::TypedOfRegistered(found.builder);
  const std::size_t length = std::strlen(name);
  if (length < wire::kNullLength) {  // writeString refuses a longer one; so must the cache
    Remember(os.lookup_->classNames,
             {&type, name, static_cast<std::uint32_t>(length), found.builder, found.typed});
  }
  return found;
}

// The steps of WriteRecord, for programs that write records piece by piece.
void opstream::writePrefix(const TStreamableBase* p) {
  if (state != 0 || p == nullptr) return;
  WritePrefix(*this, kNoTag, p, nullptr);
}

void opstream::writeData(const TStreamableBase* p, std::uint16_t module) {
  if (state != 0 || p == nullptr) return;
  Internals::WriteRecordData(*this, p, nullptr, module);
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
  const detail::TypedStreaming* typed = detail::TypedOfRegistered(builder);
  detail::ClassNameCache::Entry entry{
      nullptr, record->Name, static_cast<std::uint32_t>(std::strlen(record->Name)), builder, typed};
  entry.readNew = detail::NewRecordReadOfRegistered(builder);
  Remember(is.lookup_->classNames, entry);
  return typed;
}

// The fast path of readPrefix: a prefix that lies whole in the get area and names a class this
// stream has already read, with the registry unchanged since, is matched to its cache entry
// (`length` its bytes), nothing consumed. Otherwise the result is null. Inline in its callers.
inline const ClassNameCache::Entry* Internals::MatchCachedPrefix(ipstream& is, int& length) {
  const detail::ClassNameCache& classNames = is.lookup_->classNames;
  if (is.state != 0 || classNames.generation != detail::RegistryGeneration()) return nullptr;
  const std::ptrdiff_t room = detail::BufferAreas::GetRoom(*is.buffer);
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(detail::BufferAreas::GetNext(*is.buffer));
  // '[' and the name's length: a word32, or one byte in streams of version 0x100 and below.
  const std::ptrdiff_t head = wire::HasLongLengths(is.version) ? 5 : 2;
  if (room < head || bytes[0] != kPrefix) return nullptr;
  const std::uint32_t nameLength = head == 5 ? wire::Word32At(bytes + 1) : bytes[1];
  // Entries hold names of 1 to 127 characters, so neither a null nor an overlong name matches.
  if (nameLength >= kNameBuffer || room - head < static_cast<std::ptrdiff_t>(nameLength)) {
    return nullptr;
  }
  const unsigned char* name = bytes + head;
  // With eight bytes of the get area at the name (the usual case: the record's data follows),
  // its first eight are matched as a word and only the rest of a longer name by memcmp.
  const bool wordFits = room - head >= static_cast<std::ptrdiff_t>(detail::kWordBytes);
  const std::uint64_t word = wordFits ? detail::LoadWord(name) : 0;
  for (const detail::ClassNameCache::Entry& entry : classNames.entries) {
    if (entry.builder == nullptr || entry.length != nameLength) continue;
    const bool same =
        wordFits ? (word & entry.leadingMask) == entry.leading &&
                       (nameLength <= detail::kWordBytes ||
                        std::memcmp(entry.name + detail::kWordBytes, name + detail::kWordBytes,
                                    nameLength - detail::kWordBytes) == 0)
                 : std::memcmp(entry.name, name, nameLength) == 0;
    if (same) {
      length = static_cast<int>(head + nameLength);
      return &entry;
    }
  }
  return nullptr;
}

// MatchCachedPrefix, the prefix consumed when it matches.
inline const ObjectBuilder* Internals::ReadCachedPrefix(ipstream& is,
                                                        const detail::TypedStreaming*& typed) {
  int length = 0;
  const ClassNameCache::Entry* entry = MatchCachedPrefix(is, length);
  if (entry == nullptr) return nullptr;
  detail::BufferAreas::GetAdvance(*is.buffer, length);
  typed = entry->typed;
  return entry->builder;
}

// The class of a record's prefix, consumed: by the stream's cache when it can, else by readPrefix
// and the registry (and then remembered). A null builder when the prefix is damaged or names no
// class. Out of line: see the top of the file.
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

// One record, from its prefix to its suffix, on the stack the caller is on.
inline void Internals::ReadRecordBody(ipstream& is, TStreamableBase*& p, std::uint16_t module) {
  const RecordClass found = ReadRecordClass(is, module);
  if (found.builder == nullptr) {
    p = nullptr;
    return;
  }
  ReadRecordData(is, found.builder, found.typed, p);
  if (is.state == 0 && is.readByte() != kSuffix) is.setstate(pstream::failbit);  // readSuffix
}

// The record's data: the object built (or `p` filled in place), numbered, then its data read by
// the class's streamer (readDataWith).
inline void Internals::ReadRecordData(ipstream& is, const ObjectBuilder* builder,
                                      const detail::TypedStreaming* typed, TStreamableBase*& p) {
  if (builder == nullptr || builder->Build == nullptr) {
    is.setstate(pstream::failbit);
    return;
  }
  if (typed != nullptr) {
    // The class's streamer on the stack; false: no memory, or an object of another class.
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

namespace {

// What a record read on a fresh stack segment needs: the trampoline gets one pointer.
struct ReadOnSegment {
  ipstream* is;
  TStreamableBase** p;
  std::uint16_t module;
};

// ReadRecordBody on a fresh stack segment. False, with nothing read, when none could be mapped.
// Out of line: see the top of the file.
[[gnu::noinline]] bool ReadRecordBodyOnSegment(ipstream& is, TStreamableBase*& p,
                                               std::uint16_t module) {
  ReadOnSegment record{&is, &p, module};
  return detail::RunWithEnoughStack(
      [](void* context) {
        const auto* on = static_cast<const ReadOnSegment*>(context);
        Internals::ReadRecordBody(*on->is, *on->p, on->module);
      },
      &record);
}

}  // namespace

// The one record reader: the record into `p` (null: a new object is built; else the caller's
// object is filled in place), failbit when no stack could be found for it. If an exception leaves
// the record, the stream is bad; with kStreamKeeps the object it built, which never reached the
// caller (`p` is then null), is deleted with the stream, and with kCallerKeeps it stays in `p`
// for the caller (a smart pointer's read) to look after. Inline in its callers, whose frames are
// then the one frame of the library that each level of a deep graph keeps.
inline void Internals::ReadRecord(ipstream& is, TStreamableBase*& p, std::uint16_t module,
                                  LeftObject left) {
  const bool built = p == nullptr;
  try {
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (detail::HasStackHeadroom(frame)) {
      ReadRecordBody(is, p, module);
    } else if (!ReadRecordBodyOnSegment(is, p, module)) {
      is.setstate(pstream::failbit);
    }
  } catch (...) {
    if (left == kCallerKeeps) throw;
    TStreamableBase* leftBehind = built ? p : nullptr;
    if (built) p = nullptr;
    LeftByException(is, leftBehind);
    throw;
  }
}

// An exception leaves the record of `built` (the object it built, or null): the stream is bad,
// as an iostream is when an extraction throws, and the object, which never reached the pointer
// it was read for, is deleted with the stream (where raw pointers observe, it is anyway). Each
// record an exception passes through does this for its own object; the objects of the records
// that ended before it were handed to theirs.
[[gnu::cold]] void Internals::LeftByException(ipstream& is, TStreamableBase* built) noexcept {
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
        // A number that a failed read gave up (TPReadObjects::Forget): its object may be gone.
        if (p == nullptr) is.setstate(pstream::failbit);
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

// The one pointer reader: the tag, then what it stands for. The number of the object read goes to
// *number (0 when it has none: null, or a failed read) and whether its record came with it to
// *isNew; either may be null. `left` as for ReadRecord.
inline TStreamableBase* Internals::ReadPointer(ipstream& is, TStreamableBase*& p,
                                               const std::type_info*& type, std::uint16_t module,
                                               std::uint16_t* number, bool* isNew,
                                               LeftObject left) {
  type = nullptr;
  if (number != nullptr) *number = 0;
  if (isNew != nullptr) *isNew = false;
  if (is.state != 0) return nullptr;
  if (!ReadPointerTag(is, p, type, number)) return p;
  if (isNew != nullptr) *isNew = true;
  const std::uint16_t next = is.lookup_->objectsRead.ItemCount();  // the number it will get
  ReadRecord(is, p, module, left);
  const TPReadObjects& objectsRead = is.lookup_->objectsRead;
  if (p != nullptr && objectsRead.Holds(next) && objectsRead.Find(next) == p) {
    if (number != nullptr) *number = next;
    type = objectsRead.FindType(next);
  }
  return p;
}

// ReadPointer's steps, less the table lookup of a new object's type after its record: the store's
// cast reads it from the object, just made. A new record of a class in the stream's cache that
// has a NewRecordRead, with headroom on the stack, goes to that read as a tail call, so that this
// frame is gone while the record's data nest (the 10,000-object graph read took 35 % less time
// with one frame a level instead of three, bench/pstream_graph).
// (No local of this function may have its address taken: the compiler then keeps its frame for
// the calls it makes last instead of jumping to them.)
ipstream& detail::ReadPointerInto(ipstream& is, void* target, PointerStore store) {
  TStreamableBase* read = nullptr;
  const std::type_info* type = nullptr;
  if (is.rdstate() != 0 || !Internals::ReadPointerTag(is, read, type, nullptr)) {
    return store(is, target, read, type);
  }
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  int length = 0;
  const ClassNameCache::Entry* known =
      detail::HasStackHeadroom(frame) ? Internals::MatchCachedPrefix(is, length) : nullptr;
  if (known != nullptr && known->readNew != nullptr) {
    detail::BufferAreas::GetAdvance(*is.rdbuf(), length);
    return known->readNew(is, target, store);
  }
  return Internals::ReadRecordInto(is, target, store);
}

// The new record of a pointer read into `target` by ReadRecord, then stored. Out of line: see
// the top of the file (ReadPointerInto jumps here with no frame of its own left).
[[gnu::noinline]] ipstream& Internals::ReadRecordInto(ipstream& is, void* target,
                                                      detail::PointerStore store) {
  TStreamableBase* read = nullptr;
  ReadRecord(is, read, 0, kStreamKeeps);
  return store(is, target, read, nullptr);
}

// The object numbered as readDataWith numbers it, and the data version read. The buffer's
// exceptions are caught here and in EndNewRecord, so that the NewRecordRead's own catch covers
// only the data and its last call stays a jump (3 to 4 % of the graph read, bench/pstream_graph).
detail::NewRecordData Internals::BeginNewRecord(ipstream& is, TStreamableBase* obj,
                                                std::uint32_t& dataVersion) {
  // The object was just made, so its type costs no cache miss here.
  if (obj == nullptr || !is.lookup_->objectsRead.RegisterObject(obj, &typeid(*obj))) {
    is.setstate(pstream::failbit);  // no memory, or the 16-bit numbers are used up
    return detail::NewRecordData::kNoData;
  }
  try {
    dataVersion = wire::HasDataVersions(is.version) ? is.readWord32() : 0;
  } catch (...) {
    LeftByException(is, obj);
    throw;
  }
  return is.lookup_->rawPointersObserve ? detail::NewRecordData::kReadObserved
                                        : detail::NewRecordData::kReadData;
}

ipstream& Internals::EndNewRecord(ipstream& is, void* target, detail::PointerStore store,
                                  TStreamableBase* obj) {
  bool ended = obj != nullptr;  // else no memory for it, and failbit is set already
  try {
    if (ended && is.state == 0) ended = is.readByte() == kSuffix;  // readSuffix
  } catch (...) {
    LeftByException(is, obj);
    throw;
  }
  if (!ended) is.setstate(pstream::failbit);
  return store(is, target, obj, nullptr);
}

detail::NewRecordData detail::BeginNewRecord(ipstream& is, TStreamableBase* obj,
                                             std::uint32_t& dataVersion) {
  return Internals::BeginNewRecord(is, obj, dataVersion);
}

void detail::ReadObservedData(ipstream& is, TStreamer& streamer, std::uint32_t dataVersion) {
  Internals::ReadDataObserved(is, streamer, dataVersion);
}

void detail::LeaveNewRecord(ipstream& is, TStreamableBase* obj) noexcept {
  Internals::LeftByException(is, obj);
}

ipstream& detail::EndNewRecord(ipstream& is, void* target, PointerStore store,
                               TStreamableBase* obj) {
  return Internals::EndNewRecord(is, target, store, obj);
}

TStreamableBase* ipstream::readObjectPointer(TStreamableBase*& p, std::uint16_t module) {
  const std::type_info* type = nullptr;
  return readObjectPointer(p, type, module);
}

TStreamableBase* ipstream::readObjectPointer(TStreamableBase*& p, const std::type_info*& type,
                                             std::uint16_t module) {
  return Internals::ReadPointer(*this, p, type, module, nullptr, nullptr, Internals::kStreamKeeps);
}

TStreamableBase* Internals::ReadNumberedPointer(ipstream& is, TStreamableBase*& p,
                                                const std::type_info*& type, std::uint16_t& number,
                                                bool& isNew) {
  return ReadPointer(is, p, type, 0, &number, &isNew, kCallerKeeps);
}

TStreamableBase* ipstream::readObject(TStreamableBase*& p, std::uint16_t module) {
  if (state != 0) return p;
  Internals::ReadRecord(*this, p, module, Internals::kStreamKeeps);
  return p;
}

// The steps of ReadRecord, for programs that read records piece by piece.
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
  Internals::ReadRecordData(*this, builder,
                            builder != nullptr ? detail::TypedOfRegistered(builder) : nullptr, p);
}

void ipstream::readSuffix() {
  if (state != 0) return;
  if (readByte() != kSuffix) setstate(failbit);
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
void Internals::NoteFilledInPlace(ipstream& is) noexcept {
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
