// Do not include this header directly: <torva/pstream.h> includes it. Internal: nothing here
// is part of the library's interface, and it changes without notice.
// SPDX-License-Identifier: MIT
//
// The casts and the pointer read behind the templates of pstream.h that read objects into pointers
// of the program's classes.
//
// It needs the stream classes complete, so pstream.h includes it after them; included first, it
// includes pstream.h, which then includes it at that point.
#ifndef TORVA_PSTREAM_H
#include <torva/pstream.h>
#elif !defined(TORVA_INTERNAL_POINTER_READ_H)
#define TORVA_INTERNAL_POINTER_READ_H

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace torva {

namespace detail {

// dynamic_cast<T*>(p), remembering per thread the last few dynamic types it succeeded for:
// within one complete type the T part always lies at the same distance from the TStreamableBase
// part, and a graph mostly repeats a few types, so most casts cost a type comparison or two.
// `type`, when given, is the dynamic type of *p, which then is not looked at for the common case.
// The cache is the caller's own (one per T in each program or library that instantiates this),
// not state of libtorva: it runs on every pointer read, where a call into the library to a
// cache of its own measured 15 to 20 % slower reads of small graphs.
template <class T>
T* StreamableCast(TStreamableBase* p, const std::type_info* type = nullptr) {
  struct Known {
    const std::type_info* type = nullptr;
    std::ptrdiff_t offset = 0;
  };
  constexpr unsigned kKnown = 4;
  static thread_local Known known[kKnown];
  static thread_local unsigned nextSlot = 0;
  if (type == nullptr) type = &typeid(*p);
  for (const Known& k : known) {
    if (k.type == type) return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + k.offset);
  }
  T* cast = dynamic_cast<T*>(p);
  if (cast != nullptr) {
    known[nextSlot] = {type, reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(p)};
    nextSlot = (nextSlot + 1) % kKnown;
  }
  return cast;
}

}  // namespace detail

namespace detail {

// The PointerStore (stream_state.h) of operator>> into a T*.
template <class T>
ipstream& StorePointer(ipstream& is, void* target, TStreamableBase* read,
                       const std::type_info* type) {
  T*& p = *static_cast<T**>(target);
  p = nullptr;
  if (read != nullptr) {
    p = StreamableCast<T>(read, type);
    if (p == nullptr) is.clear(is.rdstate() | pstream::failbit);
  }
  return is;
}

// readObjectPointer(p, type) for operator>> into a T*: the pointer read, or null when none could
// be, goes to store(is, target, p, type) as the last step (its result is the result), which is
// skipped only when the read throws. The operator so keeps no frame of its own while a record
// nests; nor does this function when the record's class has a NewRecordRead (stream_state.h),
// to which it jumps, so that a level of a deep graph keeps that read's frame alone.
TORVA_API ipstream& ReadPointerInto(ipstream& is, void* target, PointerStore store);

// The library's steps of a NewRecordRead (TStreamableRegistration::ReadNewRecord), around the
// data that the registration's streamer reads. BeginNewRecord numbers `obj`, the object just
// built for the record (null when it could not be), and reads the data version: kNoData, with
// failbit, when there is no object or no number left for it; kReadObserved when the data are to
// be read through ReadObservedData (raw pointers observe: the object is pending meanwhile); else
// kReadData. LeaveNewRecord is for an exception that leaves the data: the stream is bad, and the
// object, which never reached the pointer, is deleted with the stream. EndNewRecord reads the
// record's end, then gives store(is, target, obj, nullptr).
enum class NewRecordData { kNoData, kReadData, kReadObserved };
TORVA_API NewRecordData BeginNewRecord(ipstream& is, TStreamableBase* obj,
                                       std::uint32_t& dataVersion);
TORVA_API void ReadObservedData(ipstream& is, TStreamer& streamer, std::uint32_t dataVersion);
TORVA_API void LeaveNewRecord(ipstream& is, TStreamableBase* obj) noexcept;
TORVA_API ipstream& EndNewRecord(ipstream& is, void* target, PointerStore store,
                                 TStreamableBase* obj);

}  // namespace detail

}  // namespace torva

#endif  // TORVA_INTERNAL_POINTER_READ_H
