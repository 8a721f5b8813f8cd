// SPDX-License-Identifier: MIT
// Standard types in persistent streams: every arithmetic type at its own width, the standard
// containers, pair, tuple, optional and variant nested to any depth, unique_ptr and shared_ptr of
// streamable classes through the object protocol, and std::chrono durations and time points.
// Opt-in: pstream.h alone streams none of these, so that ported code keeps the old widths.
//
//   #include <torva/pstream_std.h>
//   std::map<std::string, std::vector<int>> index = {{"a", {1, 2}}};
//   out << index << std::optional<double>(0.5) << std::make_shared<Circle>();
//   in >> index >> maybe >> circle;    // the same values; shared objects keep their identity
//
// Byte forms (after the stream header; every number least significant byte first):
//
//   type                               bytes
//   bool                               1: 00 or 01; anything else read is damage (failbit)
//   char, signed char, unsigned char   1
//   short, unsigned short, char16_t    2
//   int, unsigned, char32_t, wchar_t   4
//   long, unsigned long, long long,    8
//     unsigned long long
//   float                              4: the IEEE 754 single bits
//   double                             8: the IEEE 754 double bits
//   std::string                        word32 length, then the characters (pstream.h's string:
//                                      writing stops at the first zero character)
//   std::vector, std::deque,           word32 count, then each element in order
//     std::list
//   std::array<T, N>                   word32 count (N), then the N elements; a count other than
//                                      N read is damage
//   std::set, std::multiset,           word32 count, then each element in iteration order (sorted
//     std::unordered_set,              for the ordered ones); a repeated element read into a set
//     std::unordered_multiset          that keeps one of each is damage
//   std::map, std::multimap,           word32 count, then key and value of each entry in
//     std::unordered_map,              iteration order; a repeated key read into a map that keeps
//     std::unordered_multimap          one of each is damage
//   std::pair, std::tuple              the elements in order, nothing else (std::tuple<> and
//                                      std::monostate: no bytes)
//   std::optional<T>                   00 (empty), or 01 then the value; any other first byte
//                                      read is damage
//   std::variant<Ts...>                word32 index of the alternative, then its value; an index
//                                      read that is not below the number of alternatives is
//                                      damage; a variant valueless by exception is not written
//                                      (failbit)
//   std::unique_ptr<T>,                an object pointer as pstream.h writes it: 00 null, 01 and
//     std::shared_ptr<T>,              the word32 number of an object already in the stream, or
//     std::weak_ptr<T>                 (an expired weak_ptr is written as null)
//                                      02 and the object's record (T derives from
//                                      TStreamableBase and is registered)
//   std::chrono::duration<Rep, P>      8: the count as a signed 64-bit integer, in the duration's
//                                      own period P (Rep integral)
//   std::chrono::duration<double, P>   8: the count as IEEE 754 binary64 (the double's bits), in
//                                      period P; NaN and infinities as they are
//   std::chrono::duration<float, P>    4: the count as IEEE 754 binary32 (the float's bits)
//   std::chrono::time_point<           8: nanoseconds since 1970-01-01 00:00:00 UTC as a signed
//     system_clock, D>                 64-bit integer, whatever D is (years 1677 to 2262); read
//                                      back rounded down to D
//
// Every container count is a word32: writing more than 4,294,967,295 elements fails the stream.
// Damaged counts: each element takes at least a known number of bytes (1 for a char, an
// optional or a streamable object, by value or by pointer; 4 for a string or a container; and
// so on), and a count that the input cannot hold fails the stream (failbit) before anything is
// built for it. Where the buffer knows what is left (a std::stringbuf, a TFileBuf over a regular
// file) that costs nothing; elsewhere (a pipe, a buffer of your own) the stream first reads the
// count's fewest bytes ahead into a staging buffer of its own, growing only as they arrive, so a
// damaged count costs at most about twice the bytes the input really holds, plus a constant,
// whatever the elements (an empty deque, a list node) would have cost. The stream then reads
// through that staging buffer, and rdbuf() gives it, until the staged bytes are read: at the end
// of each container read when its elements took them all, else at the next read past them;
// after a failed count they stay staged, for reads after clear(). An honest count costs what
// its elements cost. Elements of a type with operators of your own (not streamable classes)
// count as 0 bytes: such a count is bounded only by what the elements themselves read.
// Memory that runs out fails the stream. A read that fails leaves the target
// as it was (the objects read for it are let go of, see below). Vectors and arrays of
// arithmetic values other than bool are written and read as one block of bytes.
//
// Owners. Objects are read through the same object table as pstream.h's pointers, so a
// shared_ptr read twice to one object gives two shared_ptrs with one owner, and cycles come back
// as cycles (which shared_ptrs alone never release: break them, or hold one side by weak_ptr or a
// raw pointer). The input stream keeps a share of every object it has handed to a shared_ptr
// until it is destroyed or repositioned, so a back-reference found later always reaches a live
// object; the output stream likewise keeps a share of every object written through a shared_ptr,
// so that a temporary (`out << std::make_shared<Circle>()`) does not lend its address to the next
// one. A unique_ptr is not kept: what it owns must outlive the write, as a raw pointer's object
// must. A read that fails or throws part way (a container's, a pair's, a smart pointer's) hands
// nothing to its target: the objects it built are deleted then, cycles among them included,
// except those that a unique_ptr or a program's object owns (they go with their owner), and a
// later back-reference to any of them fails the stream. Any other object the stream built that
// ends up with no owner (an object of the wrong class, say) is deleted with the stream.
//
// Raw and smart pointers in one stream follow one of two rules, which the input stream chooses:
//
//   - By default a raw pointer (pstream.h) owns what it reads, as in programs written for the old
//     interface. A smart pointer takes only an object that its own record brings; one that
//     reaches, by a back-reference, an object the program owns (read through a raw pointer, or
//     filled in place with `in >> obj`) fails the stream and stays null.
//   - With ipstream::rawPointersObserve(true), raw pointers observe: an object read through one
//     has no owner until a smart pointer reaches it, and the first that does, by its record or by
//     a back-reference, takes it. So owners in containers and raw links between them come back as
//     written, in whatever order the links and the owners were written:
//
//       std::vector<std::unique_ptr<Cell>> cells;   // each Cell holds Cell* links to others
//       out << cells;
//       torva::ipstream in(&bytes);
//       in.rawPointersObserve(true);
//       in >> cells;                                 // the same cells, the same links
//
//     An object that no smart pointer took is deleted with the stream.
//
// In both, a second owner (a unique_ptr reaching an owned object, a shared_ptr reaching a
// unique_ptr's) fails the stream, and objects filled in place stay the program's.
//
// warning: the widths here are this platform's, not the old files'. A file whose int was 16 bits
// (the old interface) is read with readWord16 and friends, never through these operators.
#ifndef TORVA_PSTREAM_STD_H
#define TORVA_PSTREAM_STD_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/internal/forms.h>
#include <torva/internal/text_zero.h>
#include <torva/pstream.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ratio>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace torva {

// The widths the table above gives; a platform where they differ does not compile this header
// rather than write other bytes.
static_assert(sizeof(short) == 2 && sizeof(char16_t) == 2, "short and char16_t: 2 bytes");
static_assert(sizeof(int) == 4 && sizeof(char32_t) == 4 && sizeof(wchar_t) == 4,
              "int, char32_t and wchar_t: 4 bytes");
static_assert(sizeof(long) == 8 && sizeof(long long) == 8, "long and long long: 8 bytes");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "IEEE 754 single");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "IEEE 754 double");

}  // namespace torva

// The helpers behind the operators below.
#include <torva/internal/pstream_std_detail.h>

namespace torva {

// ---- arithmetic types --------------------------------------------------------------------------
// Ordinary functions, which overload resolution prefers to pstream.h's templates that reject
// arithmetic values.

inline opstream& operator<<(opstream& os, bool v) {
  os.writeByte(v ? wire::kTrueByte : wire::kFalseByte);
  return os;
}
inline ipstream& operator>>(ipstream& is, bool& v) {
  if (is.rdstate() != 0) return is;
  const std::uint8_t byte = is.readByte();
  if (is.rdstate() != 0) return is;
  if (byte > wire::kTrueByte) {
    detail::Fail(is);
  } else {
    v = byte == wire::kTrueByte;
  }
  return is;
}

// clang-format off
inline opstream& operator<<(opstream& os, char v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, signed char v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, unsigned char v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, short v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, unsigned short v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, int v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, unsigned v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, long v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, unsigned long v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, long long v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, unsigned long long v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, char16_t v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, char32_t v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, wchar_t v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, float v) { detail::WriteArithmetic(os, v); return os; }
inline opstream& operator<<(opstream& os, double v) { detail::WriteArithmetic(os, v); return os; }

inline ipstream& operator>>(ipstream& is, char& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, signed char& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, unsigned char& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, short& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, unsigned short& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, int& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, unsigned& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, long& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, unsigned long& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, long long& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, unsigned long long& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, char16_t& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, char32_t& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, wchar_t& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, float& v) { detail::ReadArithmetic(is, v); return is; }
inline ipstream& operator>>(ipstream& is, double& v) { detail::ReadArithmetic(is, v); return is; }
// clang-format on

// long double has no one form across platforms (80-bit, 128-bit or double): none here.
opstream& operator<<(opstream& os, long double v) = delete;
ipstream& operator>>(ipstream& is, long double& v) = delete;

// ---- declarations, so that each template below finds every other one when nested ------------

inline opstream& operator<<(opstream& os, std::monostate) { return os; }
inline ipstream& operator>>(ipstream& is, std::monostate&) { return is; }

template <class T, class A>
opstream& operator<<(opstream& os, const std::vector<T, A>& v);
template <class T, class A>
ipstream& operator>>(ipstream& is, std::vector<T, A>& v);
template <class T, std::size_t N>
opstream& operator<<(opstream& os, const std::array<T, N>& a);
template <class T, std::size_t N>
ipstream& operator>>(ipstream& is, std::array<T, N>& a);
template <class T, class A>
opstream& operator<<(opstream& os, const std::deque<T, A>& d);
template <class T, class A>
ipstream& operator>>(ipstream& is, std::deque<T, A>& d);
template <class T, class A>
opstream& operator<<(opstream& os, const std::list<T, A>& l);
template <class T, class A>
ipstream& operator>>(ipstream& is, std::list<T, A>& l);
template <class T, class C, class A>
opstream& operator<<(opstream& os, const std::set<T, C, A>& s);
template <class T, class C, class A>
ipstream& operator>>(ipstream& is, std::set<T, C, A>& s);
template <class T, class C, class A>
opstream& operator<<(opstream& os, const std::multiset<T, C, A>& s);
template <class T, class C, class A>
ipstream& operator>>(ipstream& is, std::multiset<T, C, A>& s);
template <class T, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_set<T, H, E, A>& s);
template <class T, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_set<T, H, E, A>& s);
template <class T, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_multiset<T, H, E, A>& s);
template <class T, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_multiset<T, H, E, A>& s);
template <class K, class V, class C, class A>
opstream& operator<<(opstream& os, const std::map<K, V, C, A>& m);
template <class K, class V, class C, class A>
ipstream& operator>>(ipstream& is, std::map<K, V, C, A>& m);
template <class K, class V, class C, class A>
opstream& operator<<(opstream& os, const std::multimap<K, V, C, A>& m);
template <class K, class V, class C, class A>
ipstream& operator>>(ipstream& is, std::multimap<K, V, C, A>& m);
template <class K, class V, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_map<K, V, H, E, A>& m);
template <class K, class V, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_map<K, V, H, E, A>& m);
template <class K, class V, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_multimap<K, V, H, E, A>& m);
template <class K, class V, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_multimap<K, V, H, E, A>& m);
template <class A, class B>
opstream& operator<<(opstream& os, const std::pair<A, B>& p);
template <class A, class B>
ipstream& operator>>(ipstream& is, std::pair<A, B>& p);
template <class... Ts>
opstream& operator<<(opstream& os, const std::tuple<Ts...>& t);
template <class... Ts>
ipstream& operator>>(ipstream& is, std::tuple<Ts...>& t);
template <class T>
opstream& operator<<(opstream& os, const std::optional<T>& o);
template <class T>
ipstream& operator>>(ipstream& is, std::optional<T>& o);
template <class... Ts>
opstream& operator<<(opstream& os, const std::variant<Ts...>& v);
template <class... Ts>
ipstream& operator>>(ipstream& is, std::variant<Ts...>& v);

// ---- sequences ---------------------------------------------------------------------------------

template <class T, class A>
opstream& operator<<(opstream& os, const std::vector<T, A>& v) {
  if constexpr (detail::kBlockElement<T>) {
    if (detail::WriteCount(os, v.size())) os.writeBytes(v.data(), v.size() * sizeof(T));
  } else {
    detail::WriteElements(os, v);
  }
  return os;
}
template <class T, class A>
ipstream& operator>>(ipstream& is, std::vector<T, A>& v) {
  return detail::ReadSequence(is, v);
}

template <class T, std::size_t N>
opstream& operator<<(opstream& os, const std::array<T, N>& a) {
  if constexpr (detail::kBlockElement<T>) {
    if (detail::WriteCount(os, N)) os.writeBytes(a.data(), N * sizeof(T));
  } else {
    detail::WriteElements(os, a);
  }
  return os;
}
template <class T, std::size_t N>
ipstream& operator>>(ipstream& is, std::array<T, N>& a) {
  detail::CheckElement<T>();
  detail::LookAheadScope lookAhead(is);
  std::uint32_t n = 0;
  if (!detail::ReadCount(is, n, detail::MinBytes<T>::value)) return is;
  if (n != N) {
    detail::Fail(is);
    return is;
  }
  const detail::StagedRead staged(is);
  std::array<T, N> read{};
  if constexpr (detail::kBlockElement<T>) {
    is.readBytes(read.data(), N * sizeof(T));
  } else {
    for (T& element : read) {
      is >> element;
      if (is.rdstate() != 0) break;
    }
  }
  if (is.rdstate() == 0) a = std::move(read);
  return is;
}

template <class T, class A>
opstream& operator<<(opstream& os, const std::deque<T, A>& d) {
  detail::WriteElements(os, d);
  return os;
}
template <class T, class A>
ipstream& operator>>(ipstream& is, std::deque<T, A>& d) {
  return detail::ReadSequence(is, d);
}

template <class T, class A>
opstream& operator<<(opstream& os, const std::list<T, A>& l) {
  detail::WriteElements(os, l);
  return os;
}
template <class T, class A>
ipstream& operator>>(ipstream& is, std::list<T, A>& l) {
  return detail::ReadSequence(is, l);
}

// ---- sets and maps -----------------------------------------------------------------------------

template <class T, class C, class A>
opstream& operator<<(opstream& os, const std::set<T, C, A>& s) {
  detail::WriteElements(os, s);
  return os;
}
template <class T, class C, class A>
ipstream& operator>>(ipstream& is, std::set<T, C, A>& s) {
  return detail::ReadSet(is, s, true);
}
template <class T, class C, class A>
opstream& operator<<(opstream& os, const std::multiset<T, C, A>& s) {
  detail::WriteElements(os, s);
  return os;
}
template <class T, class C, class A>
ipstream& operator>>(ipstream& is, std::multiset<T, C, A>& s) {
  return detail::ReadSet(is, s, false);
}
template <class T, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_set<T, H, E, A>& s) {
  detail::WriteElements(os, s);
  return os;
}
template <class T, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_set<T, H, E, A>& s) {
  return detail::ReadSet(is, s, true);
}
template <class T, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_multiset<T, H, E, A>& s) {
  detail::WriteElements(os, s);
  return os;
}
template <class T, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_multiset<T, H, E, A>& s) {
  return detail::ReadSet(is, s, false);
}

template <class K, class V, class C, class A>
opstream& operator<<(opstream& os, const std::map<K, V, C, A>& m) {
  detail::WriteElements(os, m);
  return os;
}
template <class K, class V, class C, class A>
ipstream& operator>>(ipstream& is, std::map<K, V, C, A>& m) {
  return detail::ReadMap(is, m, true);
}
template <class K, class V, class C, class A>
opstream& operator<<(opstream& os, const std::multimap<K, V, C, A>& m) {
  detail::WriteElements(os, m);
  return os;
}
template <class K, class V, class C, class A>
ipstream& operator>>(ipstream& is, std::multimap<K, V, C, A>& m) {
  return detail::ReadMap(is, m, false);
}
template <class K, class V, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_map<K, V, H, E, A>& m) {
  detail::WriteElements(os, m);
  return os;
}
template <class K, class V, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_map<K, V, H, E, A>& m) {
  return detail::ReadMap(is, m, true);
}
template <class K, class V, class H, class E, class A>
opstream& operator<<(opstream& os, const std::unordered_multimap<K, V, H, E, A>& m) {
  detail::WriteElements(os, m);
  return os;
}
template <class K, class V, class H, class E, class A>
ipstream& operator>>(ipstream& is, std::unordered_multimap<K, V, H, E, A>& m) {
  return detail::ReadMap(is, m, false);
}

// ---- pair, tuple, optional, variant ------------------------------------------------------------

template <class A, class B>
opstream& operator<<(opstream& os, const std::pair<A, B>& p) {
  detail::WritePart(os, p.first);
  detail::WritePart(os, p.second);
  return os;
}
template <class A, class B>
ipstream& operator>>(ipstream& is, std::pair<A, B>& p) {
  if (is.rdstate() != 0) return is;
  const detail::StagedRead staged(is);
  std::pair<A, B> read{};
  is >> read.first >> read.second;
  if (is.rdstate() == 0) p = std::move(read);
  return is;
}

template <class... Ts>
opstream& operator<<(opstream& os, const std::tuple<Ts...>& t) {
  std::apply([&](const Ts&... elements) { (..., detail::WritePart(os, elements)); }, t);
  return os;
}
template <class... Ts>
ipstream& operator>>(ipstream& is, std::tuple<Ts...>& t) {
  if (is.rdstate() != 0) return is;
  const detail::StagedRead staged(is);
  std::tuple<Ts...> read{};
  std::apply([&](Ts&... elements) { (..., static_cast<void>(is >> elements)); }, read);
  if (is.rdstate() == 0) t = std::move(read);
  return is;
}

template <class T>
opstream& operator<<(opstream& os, const std::optional<T>& o) {
  os.writeByte(o.has_value() ? wire::kTrueByte : wire::kFalseByte);
  if (o.has_value()) detail::WritePart(os, *o);
  return os;
}
template <class T>
ipstream& operator>>(ipstream& is, std::optional<T>& o) {
  if (is.rdstate() != 0) return is;
  const std::uint8_t present = is.readByte();
  if (is.rdstate() != 0) return is;
  if (present > wire::kTrueByte) {
    detail::Fail(is);
  } else if (present == wire::kFalseByte) {
    o.reset();
  } else {
    const detail::StagedRead staged(is);
    T value{};
    is >> value;
    if (is.rdstate() == 0) o = std::move(value);
  }
  return is;
}

template <class... Ts>
opstream& operator<<(opstream& os, const std::variant<Ts...>& v) {
  if (v.valueless_by_exception()) {
    detail::Fail(os);
    return os;
  }
  os.writeWord32(static_cast<std::uint32_t>(v.index()));
  std::visit([&os](const auto& value) { detail::WritePart(os, value); }, v);
  return os;
}
template <class... Ts>
ipstream& operator>>(ipstream& is, std::variant<Ts...>& v) {
  const std::uint32_t index = is.readWord32();
  if (is.rdstate() != 0) return is;
  if (index >= sizeof...(Ts)) {
    detail::Fail(is);
    return is;
  }
  detail::ReadAlternative(is, index, v);
  return is;
}

// ---- smart pointers to streamable objects ------------------------------------------------------

template <class T, detail::IfStreamable<T> = 0>
opstream& operator<<(opstream& os, const std::unique_ptr<T>& p) {
  os.writeObjectPointer(p.get());
  return os;
}
template <class T, detail::IfStreamable<T> = 0>
opstream& operator<<(opstream& os, const std::shared_ptr<T>& p) {
  if (detail::WriteObjectRecorded(os, p.get())) detail::KeepShare(os, p);
  return os;
}
// The object it names, as a shared_ptr; an expired one is written as null.
template <class T, detail::IfStreamable<T> = 0>
opstream& operator<<(opstream& os, const std::weak_ptr<T>& p) {
  return os << p.lock();
}

// A null pointer read resets `p`; a failed read (damage, an object of a class that is not a T, an
// object that already has an owner) leaves it as it was.
template <class T, detail::IfStreamable<T> = 0>
ipstream& operator>>(ipstream& is, std::unique_ptr<T>& p) {
  const std::type_info* type = nullptr;
  TStreamableBase* read = detail::ReadUniqueObject(is, type);
  if (is.rdstate() != 0) return is;
  if (read == nullptr) {
    p.reset();
    return is;
  }
  T* typed = detail::StreamableCast<T>(read, type);
  if (typed == nullptr) {
    detail::KeepWithStream(is, read);
    detail::Fail(is);
    return is;
  }
  p.reset(typed);
  return is;
}
template <class T, detail::IfStreamable<T> = 0>
ipstream& operator>>(ipstream& is, std::shared_ptr<T>& p) {
  const std::type_info* type = nullptr;
  const std::shared_ptr<TStreamableBase>* owner = detail::ReadSharedOwner(is, type);
  if (is.rdstate() != 0) return is;
  if (owner == nullptr) {
    p.reset();
    return is;
  }
  T* typed = detail::StreamableCast<T>(owner->get(), type);
  if (typed == nullptr) {
    detail::Fail(is);
    return is;
  }
  p = std::shared_ptr<T>(*owner, typed);  // a share of the stream's owner: one count up
  return is;
}
// Read as a shared_ptr is (the same owners), kept only weakly: it expires when the last owner
// goes, the stream's own share included.
template <class T, detail::IfStreamable<T> = 0>
ipstream& operator>>(ipstream& is, std::weak_ptr<T>& p) {
  std::shared_ptr<T> read;
  is >> read;
  if (is.rdstate() == 0) p = read;
  return is;
}

// ---- std::chrono -------------------------------------------------------------------------------

template <class Rep, class Period, detail::IfIntegralCount<std::chrono::duration<Rep, Period>> = 0>
opstream& operator<<(opstream& os, const std::chrono::duration<Rep, Period>& d) {
  std::int64_t count = 0;
  if (!detail::AsInt64(d.count(), count)) {
    detail::Fail(os);
    return os;
  }
  detail::WriteArithmetic(os, count);
  return os;
}
template <class Rep, class Period, detail::IfIntegralCount<std::chrono::duration<Rep, Period>> = 0>
ipstream& operator>>(ipstream& is, std::chrono::duration<Rep, Period>& d) {
  std::int64_t count = 0;
  detail::ReadArithmetic(is, count);
  if (is.rdstate() != 0) return is;
  if (!detail::Fits<Rep>(count)) {
    detail::Fail(is);
    return is;
  }
  d = std::chrono::duration<Rep, Period>(static_cast<Rep>(count));
  return is;
}

template <class Rep, class Period, detail::IfFloatingCount<std::chrono::duration<Rep, Period>> = 0>
opstream& operator<<(opstream& os, const std::chrono::duration<Rep, Period>& d) {
  detail::WriteArithmetic(os, d.count());
  return os;
}
template <class Rep, class Period, detail::IfFloatingCount<std::chrono::duration<Rep, Period>> = 0>
ipstream& operator>>(ipstream& is, std::chrono::duration<Rep, Period>& d) {
  Rep count = 0;
  detail::ReadArithmetic(is, count);
  if (is.rdstate() == 0) d = std::chrono::duration<Rep, Period>(count);
  return is;
}

// A time point that nanoseconds since 1970 cannot hold fails the stream.
template <class Duration, detail::IfIntegralCount<Duration> = 0>
opstream& operator<<(opstream& os,
                     const std::chrono::time_point<std::chrono::system_clock, Duration>& t) {
  constexpr std::int64_t kPerTick = detail::NanosecondsPerTick<Duration>();
  std::int64_t ticks = 0;
  if (!detail::AsInt64(t.time_since_epoch().count(), ticks) ||
      ticks > std::numeric_limits<std::int64_t>::max() / kPerTick ||
      ticks < std::numeric_limits<std::int64_t>::min() / kPerTick) {
    detail::Fail(os);
    return os;
  }
  detail::WriteArithmetic(os, ticks * kPerTick);
  return os;
}
template <class Duration, detail::IfIntegralCount<Duration> = 0>
ipstream& operator>>(ipstream& is,
                     std::chrono::time_point<std::chrono::system_clock, Duration>& t) {
  constexpr std::int64_t kPerTick = detail::NanosecondsPerTick<Duration>();
  std::int64_t nanoseconds = 0;
  detail::ReadArithmetic(is, nanoseconds);
  if (is.rdstate() != 0) return is;
  std::int64_t ticks = nanoseconds / kPerTick;
  if (nanoseconds % kPerTick < 0) --ticks;  // rounded down, also before 1970
  if (!detail::Fits<typename Duration::rep>(ticks)) {
    detail::Fail(is);
    return is;
  }
  t = std::chrono::time_point<std::chrono::system_clock, Duration>(
      Duration(static_cast<typename Duration::rep>(ticks)));
  return is;
}

}  // namespace torva

#endif  // C++17
#endif  // TORVA_PSTREAM_STD_H
