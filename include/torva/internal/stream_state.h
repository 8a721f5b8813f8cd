// Do not include this header directly: <torva/pstream.h> includes it. Internal: nothing here
// is part of the library's interface, and it changes without notice.
// SPDX-License-Identifier: MIT
//
// The stream buffer's areas as the inline primitives read and write them, and the names of the
// streams' internal state.
#ifndef TORVA_INTERNAL_STREAM_STATE_H
#define TORVA_INTERNAL_STREAM_STATE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <type_traits>
#include <typeinfo>

namespace torva {

class TStreamableBase;
class ipstream;
class opstream;

namespace detail {
// How a typed registration streams one object without building a streamer on the heap.
struct TypedStreaming {
  void (*write)(opstream& os, const TStreamableBase* obj);
  bool (*read)(ipstream& is, TStreamableBase*& obj);  // false: no object to fill
};

// What operator>> into a T* does with the pointer read (pointer_read.h): stores it in *target, a
// T*, as a T (null for null), or null with failbit when the object is not a T. `type` is the
// object's dynamic type when known.
using PointerStore = ipstream& (*)(ipstream& is, void* target, TStreamableBase* read,
                                   const std::type_info* type);
// How a typed registration of a class that reading builds reads a pointer's new record whole,
// once the record's class is read: the object built, its data, the record's end, then
// store(is, target, object, type) as the last step, as ReadPointerInto does (pstream.h:
// TStreamableRegistration::ReadNewRecord).
using NewRecordRead = ipstream& (*)(ipstream& is, void* target, PointerStore store);

// The get and put areas of a stream buffer, read and written in place. The primitives move a
// few bytes at a time, and a graph is mostly such bytes: through sgetn and sputn each would
// cost a virtual call and a copy. These are the very pointers that the inline members of
// std::streambuf (sgetc, sbumpc, sputc) work with, so the bytes and the buffer's state come out
// the same. The members are protected; a pointer to one, formed through this derived class,
// applies to any std::streambuf.
struct BufferAreas : std::streambuf {
  static const char* GetNext(std::streambuf& sb) noexcept { return (sb.*&BufferAreas::gptr)(); }
  // Bytes readable in place: from gptr() to egptr().
  static std::ptrdiff_t GetRoom(std::streambuf& sb) noexcept {
    return (sb.*&BufferAreas::egptr)() - (sb.*&BufferAreas::gptr)();
  }
  static void GetAdvance(std::streambuf& sb, int n) noexcept { (sb.*&BufferAreas::gbump)(n); }
  static char* PutNext(std::streambuf& sb) noexcept { return (sb.*&BufferAreas::pptr)(); }
  // Bytes writable in place: from pptr() to epptr().
  static std::ptrdiff_t PutRoom(std::streambuf& sb) noexcept {
    return (sb.*&BufferAreas::epptr)() - (sb.*&BufferAreas::pptr)();
  }
  static void PutAdvance(std::streambuf& sb, int n) noexcept { (sb.*&BufferAreas::pbump)(n); }
};

// Runs of at most this many bytes go through the areas in place (gbump and pbump take an int).
constexpr std::size_t kInPlaceLimit = 1 << 20;

// The state a stream keeps while it reads or writes a graph (its object table and the classes it
// has met), defined inside the library so that it can change without changing the layout of
// the stream classes.
struct InputLookup;
struct OutputLookup;
// The streams' internal operations (the object protocol's steps, the bounded reads), which only
// the library's sources define and call.
struct StreamInternals;
// The streams' lookup states, for the library's sources (defined in src/streams/).
InputLookup& LookupOf(ipstream& is);
OutputLookup& LookupOf(opstream& os);
}  // namespace detail

namespace detail {
template <class T>
struct NoArithmeticOperators : std::false_type {};
}  // namespace detail

}  // namespace torva

#endif  // C++17
#endif  // TORVA_INTERNAL_STREAM_STATE_H
