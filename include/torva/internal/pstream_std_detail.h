// Do not include this header directly: <torva/pstream_std.h> includes it. Internal: nothing here
// is part of the library's interface, and it changes without notice.
// SPDX-License-Identifier: MIT
//
// The helpers behind the operators of pstream_std.h: the library's side of smart pointers, the
// arithmetic widths, counts, element runs and the sequence, set, map, time and variant reads.
//
// It needs the declarations of pstream_std.h before it, so that header includes it at that point;
// included first, it includes pstream_std.h, which then includes it there.
#ifndef TORVA_PSTREAM_STD_H
#include <torva/pstream_std.h>
#elif !defined(TORVA_INTERNAL_PSTREAM_STD_DETAIL_H)
#define TORVA_INTERNAL_PSTREAM_STD_DETAIL_H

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

namespace detail {

// The library's side of reading smart pointers (src/streams/pstream_std.cpp): the object read and
// its owner, kept per input stream. ReadSharedOwner gives the object's one owner as the stream
// keeps it (null for a null pointer or a failed read), valid until the stream's next operation,
// so that the caller's copy is the only change of its count; ReadSharedObject gives a copy of
// it (for programs built against earlier headers). ReadUniqueObject gives an object that the
// caller now owns, or null. `type` is the object's dynamic type when known. KeepWithStream hands
// an object the caller took from ReadUniqueObject but cannot use back to the stream, which
// deletes it at its end.
TORVA_API const std::shared_ptr<TStreamableBase>* ReadSharedOwner(ipstream& is,
                                                                  const std::type_info*& type);
TORVA_API std::shared_ptr<TStreamableBase> ReadSharedObject(ipstream& is,
                                                            const std::type_info*& type);
TORVA_API TStreamableBase* ReadUniqueObject(ipstream& is, const std::type_info*& type);
TORVA_API void KeepWithStream(ipstream& is, TStreamableBase* obj);
// The number the next object read will get, and the end of a read that began there and failed
// (or threw): it handed nothing to its target, so the objects it numbered are deleted now, but
// for those that a program's object or a unique_ptr owns, and no later back-reference may name
// any of them (a read that stages its elements, below, may have deleted them with the staging).
TORVA_API std::uint16_t NextObjectNumber(ipstream& is);
TORVA_API void DropFailedRead(ipstream& is, std::uint16_t from);
// The bytes left to read in `is`, or -1 when its buffer cannot tell (a pipe, for instance).
TORVA_API std::int64_t InputLeft(ipstream& is);
// Writes `p` as writeObjectPointer does; true when its record went out (it was new to the
// stream). KeepShare then keeps a share of it with the stream, so that its address is not
// reused while the stream may still name it (a back-reference costs no count change).
TORVA_API bool WriteObjectRecorded(opstream& os, const TStreamableBase* p);
TORVA_API void KeepShare(opstream& os, std::shared_ptr<const TStreamableBase> p);
// Whether `n` more bytes follow in `is`; false, with failbit, when they do not. Where the buffer
// cannot tell how many are left, the bytes are read ahead into a staging buffer of the stream's
// own (memory at most about twice the bytes that do arrive), which the stream then reads
// through, the staged bytes first, and EndLookAhead hands the stream back to its own buffer once
// they are all read.
TORVA_API bool InputHolds(ipstream& is, std::uint64_t n);
TORVA_API void EndLookAhead(ipstream& is);

inline void Fail(pstream& s) { s.clear(s.rdstate() | pstream::failbit); }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;
#endif

// The unsigned integer that holds a value's bits.
template <class T, bool = std::is_floating_point<T>::value>
struct BitsOf {
  using type = std::make_unsigned_t<T>;
};
template <class T>
struct BitsOf<T, true> {
  using type = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
};

// Integers and the bits of floating-point values, least significant byte first.
template <class T>
void WriteArithmetic(opstream& os, T value) {
  using Bits = typename BitsOf<T>::type;
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  os.writeBytes(bytes, sizeof bytes);
}

// Leaves `value` as it was when the bytes do not all arrive.
template <class T>
void ReadArithmetic(ipstream& is, T& value) {
  using Bits = typename BitsOf<T>::type;
  unsigned char bytes[sizeof(T)];
  is.readBytes(bytes, sizeof bytes);
  if (is.rdstate() != 0) return;
  Bits bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(bytes[i]) << (8 * i);
  std::memcpy(&value, &bits, sizeof bits);
}

// Elements whose bytes are copied as a block: arithmetic, not bool (which is checked value by
// value), on a host whose memory order is the stream's.
template <class T>
constexpr bool kBlockElement =
    kLittleEndianHost&& std::is_arithmetic<T>::value && !std::is_same<T, bool>::value;

// Types whose form has no bytes; a container of them could not bound its count by the input.
template <class T>
struct NoBytes : std::false_type {};
template <>
struct NoBytes<std::monostate> : std::true_type {};
template <class... Ts>
struct NoBytes<std::tuple<Ts...> > : std::bool_constant<(NoBytes<Ts>::value && ...)> {};
template <class A, class B>
struct NoBytes<std::pair<A, B> > : std::bool_constant<NoBytes<A>::value && NoBytes<B>::value> {};

// The fewest bytes an element of type T can take in a stream. A streamable object, by value (a
// bare record) or through a pointer (a tag), takes at least one; any other type this header does
// not stream has operators of the program's own, which may read nothing: 0, no check.
template <class T>
constexpr std::size_t kFewestBytes =
    std::is_arithmetic<T>::value                                         ? sizeof(T)
    : std::is_base_of<TStreamableBase, std::remove_pointer_t<T> >::value ? wire::kPointerBytes
                                                                         : 0;
template <class T>
struct MinBytes : std::integral_constant<std::size_t, kFewestBytes<T> > {};
template <class C, class Tr, class A>
struct MinBytes<std::basic_string<C, Tr, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, class A>
struct MinBytes<std::vector<T, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, class A>
struct MinBytes<std::deque<T, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, class A>
struct MinBytes<std::list<T, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, std::size_t N>
struct MinBytes<std::array<T, N> >
    : std::integral_constant<std::size_t, wire::kCountBytes + N * MinBytes<T>::value> {};
template <class T, class C, class A>
struct MinBytes<std::set<T, C, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, class C, class A>
struct MinBytes<std::multiset<T, C, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {
};
template <class T, class H, class E, class A>
struct MinBytes<std::unordered_set<T, H, E, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class T, class H, class E, class A>
struct MinBytes<std::unordered_multiset<T, H, E, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class K, class V, class C, class A>
struct MinBytes<std::map<K, V, C, A> > : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class K, class V, class C, class A>
struct MinBytes<std::multimap<K, V, C, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class K, class V, class H, class E, class A>
struct MinBytes<std::unordered_map<K, V, H, E, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class K, class V, class H, class E, class A>
struct MinBytes<std::unordered_multimap<K, V, H, E, A> >
    : std::integral_constant<std::size_t, wire::kCountBytes> {};
template <class A, class B>
struct MinBytes<std::pair<A, B> >
    : std::integral_constant<std::size_t, MinBytes<A>::value + MinBytes<B>::value> {};
template <class... Ts>
struct MinBytes<std::tuple<Ts...> >
    : std::integral_constant<std::size_t, (std::size_t{0} + ... + MinBytes<Ts>::value)> {};
template <class T>
struct MinBytes<std::optional<T> > : std::integral_constant<std::size_t, wire::kPresenceBytes> {};
template <class... Ts>
struct MinBytes<std::variant<Ts...> >
    : std::integral_constant<std::size_t, wire::kVariantIndexBytes> {};
template <class T>
struct MinBytes<std::unique_ptr<T> > : std::integral_constant<std::size_t, wire::kPointerBytes> {};
template <class T>
struct MinBytes<std::shared_ptr<T> > : std::integral_constant<std::size_t, wire::kPointerBytes> {};
template <class R, class P>
struct MinBytes<std::chrono::duration<R, P> >
    : std::integral_constant<std::size_t, sizeof(R) == 4 && std::is_floating_point<R>::value
                                              ? wire::kFloatDurationBytes
                                              : wire::kDurationBytes> {};
template <class C, class D>
struct MinBytes<std::chrono::time_point<C, D> >
    : std::integral_constant<std::size_t, wire::kTimePointBytes> {};

template <class T>
constexpr void CheckElement() {
  static_assert(!NoBytes<T>::value,
                "a container of elements that take no bytes (std::tuple<>, std::monostate) "
                "cannot be streamed: its count could not be checked against the input");
  static_assert(std::is_default_constructible<T>::value,
                "elements read from a stream must be default-constructible");
}

inline bool WriteCount(opstream& os, std::size_t n) {
  if (n > wire::kMaxCount) {
    Fail(os);
    return false;
  }
  os.writeWord32(static_cast<std::uint32_t>(n));
  return os.rdstate() == 0;
}

// A read that builds its value in a temporary first (a container's elements, a pair's parts)
// and hands it over only when every part has arrived: if the stream fails meanwhile, the
// temporary goes (this is made before it, so it ends after it) and DropFailedRead lets go of
// the objects read for it.
class StagedRead {
 public:
  explicit StagedRead(ipstream& is) : is_(is), from_(NextObjectNumber(is)) {}
  StagedRead(const StagedRead&) = delete;
  StagedRead& operator=(const StagedRead&) = delete;
  ~StagedRead() {
    if (is_.rdstate() != 0) DropFailedRead(is_, from_);
  }

 private:
  ipstream& is_;
  const std::uint16_t from_;
};

// A count of elements of at least `minBytes` each. A count that the input cannot hold fails the
// stream before anything is built for it: the bytes are all in the get area (the common case,
// checked inline), or the buffer knows what is left, or they are read ahead (InputHolds).
inline bool ReadCount(ipstream& is, std::uint32_t& n, std::size_t minBytes) {
  n = is.readWord32();
  if (is.rdstate() != 0) return false;
  const std::uint64_t least = std::uint64_t{n} * minBytes;
  return least <= static_cast<std::uint64_t>(BufferAreas::GetRoom(*is.rdbuf())) ||
         InputHolds(is, least);
}

// For the length of one container's read: when its count had bytes read ahead, gives the stream
// its own buffer back at the end if the elements took every byte staged (as elements that take
// at least their fewest bytes do), so that rdbuf() between reads is the buffer attached.
class LookAheadScope {
 public:
  explicit LookAheadScope(ipstream& is) : is_(is), attached_(is.rdbuf()) {}
  ~LookAheadScope() {
    if (is_.rdbuf() != attached_) EndLookAhead(is_);
  }
  LookAheadScope(const LookAheadScope&) = delete;
  LookAheadScope& operator=(const LookAheadScope&) = delete;

 private:
  ipstream& is_;
  std::streambuf* const attached_;
};

// A std::string with no zero among its characters whose length and characters fit in the put
// area: written straight there, the bytes operator<< writes; false, with nothing written, for
// any other string (or a stream not good), which operator<< then writes.
inline bool WriteTextInPlace(opstream& os, const std::string& s) {
  const std::size_t n = s.size();
  if (os.rdstate() != 0 || n > kInPlaceLimit - wire::kCountBytes) return false;
  std::streambuf& sb = *os.rdbuf();
  if (static_cast<std::size_t>(BufferAreas::PutRoom(sb)) < wire::kCountBytes + n ||
      HasZeroAmong(s.data(), n)) {
    return false;
  }
  char* out = wire::PutWord32(BufferAreas::PutNext(sb), static_cast<std::uint32_t>(n));
  if (n <= kShortCopy) {
    // Two fixed stores in place of a call: 100,000 short strings wrote in 210 us, not 265, a
    // map<string, int> of 100,000 in 575 us, not 700 (bench/pstream_std).
    CopyShort(out, s.data(), n);
  } else {
    std::memcpy(out, s.data(), n);  // NOLINT(bugprone-not-null-terminated-result): wire bytes
  }
  BufferAreas::PutAdvance(sb, static_cast<int>(wire::kCountBytes + n));
  return true;
}

// One element or part of a container, pair, tuple, optional or variant: `os << value`, but a
// std::string goes inline into the put area when it can. Through the library's operator, a
// call each, 100,000 short strings wrote in 369 us, inline in 268 us (bench/pstream_std).
template <class T>
void WritePart(opstream& os, const T& value) {
  if constexpr (std::is_same<T, std::string>::value) {
    if (WriteTextInPlace(os, value)) return;
  }
  os << value;
}

template <class Range>
void WriteElements(opstream& os, const Range& range) {
  if (!WriteCount(os, range.size())) return;
  for (const auto& element : range) {
    WritePart(os, element);
    if (os.rdstate() != 0) return;
  }
}

// n values of a block element type into `values` (empty), growing it as the bytes arrive: at
// once when they are all in the buffer's get area, else by the growth rule of a bounded read.
template <class Vector>
bool ReadBlock(ipstream& is, Vector& values, std::size_t n) {
  using T = typename Vector::value_type;
  if (static_cast<std::size_t>(BufferAreas::GetRoom(*is.rdbuf())) / sizeof(T) >= n) {
    values.resize(n);
    is.readBytes(values.data(), n * sizeof(T));
    return is.rdstate() == 0;
  }
  return wire::ReadInSteps(values, n, [&is](T* data, std::size_t count) {
    is.readBytes(data, count * sizeof(T));
    return is.rdstate() == 0;
  });
}

// A new, empty std::string element whose word32 length and characters are all in the get area,
// none of them zero: built from there, the text operator>> reads; false, with nothing taken,
// for any other (or a stream not good), which operator>> then reads. Inline, with no call to
// the library's operator, 100,000 short strings read in 8% less time, a map<string, int> of
// 100,000 in 5% less (bench/pstream_std).
inline bool ReadTextInPlace(ipstream& is, std::string& s) {
  if (is.rdstate() != 0 || !wire::HasLongLengths(is.getVersion())) return false;
  std::streambuf& sb = *is.rdbuf();
  const auto room = static_cast<std::size_t>(BufferAreas::GetRoom(sb));
  if (room < wire::kCountBytes) return false;
  const auto* at = reinterpret_cast<const unsigned char*>(BufferAreas::GetNext(sb));
  const std::size_t n = wire::Word32At(at);
  const char* chars = reinterpret_cast<const char*>(at + wire::kCountBytes);
  if (n > room - wire::kCountBytes || n > kInPlaceLimit - wire::kCountBytes ||
      HasZeroAmong(chars, n)) {
    return false;
  }
  s.append(chars, n);
  BufferAreas::GetAdvance(sb, static_cast<int>(wire::kCountBytes + n));
  return true;
}

// One element of a container being read: `is >> element`, but a pair's parts (a map's key and
// value) are read straight into it. The container's read hands nothing over when one fails (a
// StagedRead of its own), so the pair's staging (a look at the object table, a second pair and
// a move) is not needed: 100,000 entries of a map<string, int> read in 13% less time
// (bench/pstream_std).
template <class T>
void ReadElement(ipstream& is, T& element) {
  if constexpr (std::is_same<T, std::string>::value) {
    if (ReadTextInPlace(is, element)) return;
  }
  is >> element;
}
template <class A, class B>
void ReadElement(ipstream& is, std::pair<A, B>& element) {
  ReadElement(is, element.first);
  ReadElement(is, element.second);
}

// Reads n elements, adding each with `add(std::move(element))`; false when one fails.
template <class T, class Add>
bool ReadEach(ipstream& is, std::uint32_t n, Add add) {
  for (std::uint32_t i = 0; i < n; ++i) {
    T element{};
    ReadElement(is, element);
    if (is.rdstate() != 0 || !add(std::move(element))) return false;
  }
  return true;
}

template <class Sequence>
ipstream& ReadSequence(ipstream& is, Sequence& target) {
  using T = typename Sequence::value_type;
  CheckElement<T>();
  LookAheadScope lookAhead(is);
  std::uint32_t n = 0;
  if (!ReadCount(is, n, MinBytes<T>::value)) return is;
  const StagedRead staged(is);
  Sequence read;
  bool done = false;
  try {
    if constexpr (kBlockElement<T> && std::is_same<Sequence, std::vector<T> >::value) {
      done = ReadBlock(is, read, n);
    } else {
      // Where each element takes bytes, the input holds the count (ReadCount), so room for it
      // costs what the elements the input can hold would: 100,000 short strings read in 22% less
      // time than with the vector growing as they came (bench/pstream_std).
      if constexpr (std::is_same<Sequence, std::vector<T> >::value && MinBytes<T>::value > 0) {
        read.reserve(n);
      }
      done = ReadEach<T>(is, n, [&](T&& element) {
        read.push_back(std::move(element));
        return true;
      });
    }
  } catch (const std::bad_alloc&) {  // memory, as with strings, fails the stream
    Fail(is);
    return is;
  }
  if (done) target = std::move(read);
  return is;
}

// Sets and maps. `unique`: a container that keeps one of each, where a repeat is damage.
template <class Set, class T = typename Set::value_type>
ipstream& ReadSet(ipstream& is, Set& target, bool unique) {
  CheckElement<T>();
  LookAheadScope lookAhead(is);
  std::uint32_t n = 0;
  if (!ReadCount(is, n, MinBytes<T>::value)) return is;
  const StagedRead staged(is);
  Set read;
  try {
    if (ReadEach<T>(is, n, [&](T&& element) {
          const std::size_t before = read.size();
          read.emplace_hint(read.end(), std::move(element));  // at the end, in the order written
          return !unique || read.size() != before;
        })) {
      target = std::move(read);
      return is;
    }
  } catch (const std::bad_alloc&) {
  }
  Fail(is);
  return is;
}

// A map is read as a set of its entries, each a key and its value.
template <class Map>
ipstream& ReadMap(ipstream& is, Map& target, bool unique) {
  return ReadSet<Map, std::pair<typename Map::key_type, typename Map::mapped_type> >(is, target,
                                                                                     unique);
}

template <class Duration>
using IfIntegralCount = std::enable_if_t<std::is_integral<typename Duration::rep>::value, int>;
// float and double counts; long double has no one form (see below).
template <class Duration>
using IfFloatingCount = std::enable_if_t<std::is_same<typename Duration::rep, float>::value ||
                                             std::is_same<typename Duration::rep, double>::value,
                                         int>;

// Whether `value` fits in Rep.
template <class Rep>
bool Fits(std::int64_t value) {
  if constexpr (std::is_signed<Rep>::value) {
    return value >= static_cast<std::int64_t>(std::numeric_limits<Rep>::min()) &&
           (sizeof(Rep) >= 8 ||
            value <= static_cast<std::int64_t>(std::numeric_limits<Rep>::max()));
  } else {
    return value >= 0 && static_cast<std::uint64_t>(value) <= std::numeric_limits<Rep>::max();
  }
}

// A count as int64, or false when it does not fit.
template <class Rep>
bool AsInt64(Rep count, std::int64_t& out) {
  if constexpr (std::is_unsigned<Rep>::value && sizeof(Rep) >= 8) {
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  }
  out = static_cast<std::int64_t>(count);
  return true;
}

template <class Duration>
constexpr std::int64_t NanosecondsPerTick() {
  using Factor = std::ratio_divide<typename Duration::period, std::nano>;
  static_assert(Factor::den == 1,
                "time points are streamed in nanoseconds: their duration must be a whole number "
                "of nanoseconds");
  return static_cast<std::int64_t>(Factor::num);
}

template <class Variant, std::size_t I = 0>
void ReadAlternative(ipstream& is, std::size_t index, Variant& target) {
  if constexpr (I < std::variant_size<Variant>::value) {
    if (index != I) {
      ReadAlternative<Variant, I + 1>(is, index, target);
      return;
    }
    const StagedRead staged(is);
    std::variant_alternative_t<I, Variant> value{};
    is >> value;
    if (is.rdstate() == 0) target.template emplace<I>(std::move(value));
  }
}

template <class T>
using IfStreamable = std::enable_if_t<std::is_base_of<TStreamableBase, T>::value, int>;

}  // namespace detail

}  // namespace torva

#endif  // TORVA_INTERNAL_PSTREAM_STD_DETAIL_H
