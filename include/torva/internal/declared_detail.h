// Do not include this header directly: <torva/declared.h> includes it. Internal: nothing here
// is part of the library's interface, and it changes without notice.
// SPDX-License-Identifier: MIT
//
// The entries behind the fields of declared.h: what each kind of field writes, reads and adds to a
// layout, and the uniform face that TField keeps.
//
// It needs the declarations of declared.h before it, so that header includes it at that point;
// included first, it includes declared.h, which then includes it there.
#ifndef TORVA_DECLARED_H
#include <torva/declared.h>
#elif !defined(TORVA_INTERNAL_DECLARED_DETAIL_H)
#define TORVA_INTERNAL_DECLARED_DETAIL_H

#include <torva/internal/forms.h>
#include <torva/pstream_std.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace torva {

namespace detail {

// One entry of a declaration, as the layout sees it: the lines it adds to a class section (the
// first at field level, each further line indented from it), the name it takes in the section,
// and the data versions that hold it.
struct LayoutEntry {
  std::vector<std::string> lines;
  std::string name;
  std::uint32_t since = 1;
  std::uint32_t until = kLatestVersion;
};

struct LayoutDescription {
  std::string name;
  std::uint32_t version = 0;
  std::vector<LayoutEntry> entries;
};

// A declaration as the registry of layouts knows it.
class TORVA_API DeclaredLayout {
 public:
  virtual void Describe(LayoutDescription& out) const = 0;

 protected:
  DeclaredLayout() = default;
  ~DeclaredLayout() = default;
};

// Enters and removes a declaration (thread-safe; declarations are normally statics).
TORVA_API void RegisterLayout(const char* name, const DeclaredLayout& layout);
TORVA_API void UnregisterLayout(const DeclaredLayout& layout);

inline void FailStream(ipstream& is) { is.clear(is.rdstate() | pstream::failbit); }
inline void FailStream(opstream& os) { os.clear(os.rdstate() | pstream::failbit); }

template <class M>
struct AlwaysFalse : std::false_type {};

// The stream form of a member type: its layout word, its write and its read.
template <class M, class = void>
struct FieldForm {
  static_assert(AlwaysFalse<M>::value,
                "no stream form for this member type (see the table in torva/declared.h)");
};

// Unsigned words go through the word writers as they are.
template <>
struct FieldForm<std::uint8_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kByte); }
  static void Write(opstream& os, std::uint8_t v) { os.writeByte(v); }
  static void Read(ipstream& is, std::uint8_t& v) { v = is.readByte(); }
};
template <>
struct FieldForm<std::uint16_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kWord16); }
  static void Write(opstream& os, std::uint16_t v) { os.writeWord16(v); }
  static void Read(ipstream& is, std::uint16_t& v) { v = is.readWord16(); }
};
template <>
struct FieldForm<std::uint32_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kWord32); }
  static void Write(opstream& os, std::uint32_t v) { os.writeWord32(v); }
  static void Read(ipstream& is, std::uint32_t& v) { v = is.readWord32(); }
};

// Signed words: their two's-complement bits through the unsigned writer of the same width.
template <>
struct FieldForm<std::int8_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kInt8); }
  static void Write(opstream& os, std::int8_t v) { os.writeByte(static_cast<std::uint8_t>(v)); }
  static void Read(ipstream& is, std::int8_t& v) { v = static_cast<std::int8_t>(is.readByte()); }
};
template <>
struct FieldForm<std::int16_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kInt16); }
  static void Write(opstream& os, std::int16_t v) { os.writeWord16(static_cast<std::uint16_t>(v)); }
  static void Read(ipstream& is, std::int16_t& v) {
    v = static_cast<std::int16_t>(is.readWord16());
  }
};
template <>
struct FieldForm<std::int32_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kInt32); }
  static void Write(opstream& os, std::int32_t v) { os.writeWord32(static_cast<std::uint32_t>(v)); }
  static void Read(ipstream& is, std::int32_t& v) {
    v = static_cast<std::int32_t>(is.readWord32());
  }
};

// 64-bit values: two word32s, the low one first.
inline void WriteWord64(opstream& os, std::uint64_t v) {
  os.writeWord32(static_cast<std::uint32_t>(v));
  os.writeWord32(static_cast<std::uint32_t>(v >> 32));
}
inline std::uint64_t ReadWord64(ipstream& is) {
  const std::uint64_t low = is.readWord32();
  const std::uint64_t high = is.readWord32();
  return low | (high << 32);
}

template <>
struct FieldForm<std::uint64_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kUint64); }
  static void Write(opstream& os, std::uint64_t v) { WriteWord64(os, v); }
  static void Read(ipstream& is, std::uint64_t& v) { v = ReadWord64(is); }
};
template <>
struct FieldForm<std::int64_t> {
  static const char* Word() { return layout::WordOf(layout::Form::kInt64); }
  static void Write(opstream& os, std::int64_t v) {
    WriteWord64(os, static_cast<std::uint64_t>(v));
  }
  static void Read(ipstream& is, std::int64_t& v) { v = static_cast<std::int64_t>(ReadWord64(is)); }
};

// The integer types of other names (char, long long, char16_t, wchar_t...): the form of the
// fixed-width integer of their width and sign, which are pstream_std.h's bytes for them too.
template <std::size_t kBytes, bool kSigned>
struct FixedInteger;
template <>
struct FixedInteger<1, false> {
  using type = std::uint8_t;
};
template <>
struct FixedInteger<2, false> {
  using type = std::uint16_t;
};
template <>
struct FixedInteger<4, false> {
  using type = std::uint32_t;
};
template <>
struct FixedInteger<8, false> {
  using type = std::uint64_t;
};
template <>
struct FixedInteger<1, true> {
  using type = std::int8_t;
};
template <>
struct FixedInteger<2, true> {
  using type = std::int16_t;
};
template <>
struct FixedInteger<4, true> {
  using type = std::int32_t;
};
template <>
struct FixedInteger<8, true> {
  using type = std::int64_t;
};
template <class M, bool = std::is_integral<M>::value && !std::is_same<M, bool>::value>
struct OtherInteger : std::false_type {};
template <class M>
struct OtherInteger<M, true>
    : std::bool_constant<!std::is_same<
          M, typename FixedInteger<sizeof(M), std::is_signed<M>::value>::type>::value> {};

template <class M>
struct FieldForm<M, std::enable_if_t<OtherInteger<M>::value> > {
  using Fixed = typename FixedInteger<sizeof(M), std::is_signed<M>::value>::type;
  static const char* Word() { return FieldForm<Fixed>::Word(); }
  static void Write(opstream& os, M v) { FieldForm<Fixed>::Write(os, static_cast<Fixed>(v)); }
  static void Read(ipstream& is, M& v) {
    Fixed fixed = 0;
    FieldForm<Fixed>::Read(is, fixed);
    if (is.good()) v = static_cast<M>(fixed);
  }
};

// One byte, 1 for true; any byte but 0 reads as true.
template <>
struct FieldForm<bool> {
  static const char* Word() { return layout::WordOf(layout::Form::kBool); }
  static void Write(opstream& os, bool v) { os.writeByte(v ? 1 : 0); }
  // A byte other than 0 or 1 is damage, as in pstream_std.h: failbit, `v` unchanged.
  static void Read(ipstream& is, bool& v) {
    const std::uint8_t byte = is.readByte();
    if (!is.good()) return;
    if (byte > 1) {
      is.clear(is.rdstate() | pstream::failbit);
      return;
    }
    v = byte == 1;
  }
};

// IEEE 754 bits as a word of the same width.
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE 754 single and double");
template <>
struct FieldForm<float> {
  static const char* Word() { return layout::WordOf(layout::Form::kFloat32); }
  static void Write(opstream& os, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    os.writeWord32(bits);
  }
  static void Read(ipstream& is, float& v) {
    const std::uint32_t bits = is.readWord32();
    std::memcpy(&v, &bits, sizeof v);
  }
};
template <>
struct FieldForm<double> {
  static const char* Word() { return layout::WordOf(layout::Form::kFloat64); }
  static void Write(opstream& os, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteWord64(os, bits);
  }
  static void Read(ipstream& is, double& v) {
    const std::uint64_t bits = ReadWord64(is);
    std::memcpy(&v, &bits, sizeof v);
  }
};

// The types with persistent operators of their own.
template <class M>
struct OperatorForm {
  static void Write(opstream& os, const M& v) { os << v; }
  static void Read(ipstream& is, M& v) { is >> v; }
};
template <>
struct FieldForm<std::string> : OperatorForm<std::string> {
  static const char* Word() { return layout::WordOf(layout::Form::kString); }
};
template <>
struct FieldForm<TDate> : OperatorForm<TDate> {
  static const char* Word() { return layout::WordOf(layout::Form::kDate); }
};
template <>
struct FieldForm<TTime> : OperatorForm<TTime> {
  static const char* Word() { return layout::WordOf(layout::Form::kTime); }
};
template <>
struct FieldForm<TPoint> : OperatorForm<TPoint> {
  static const char* Word() { return layout::WordOf(layout::Form::kPoint); }
};
template <>
struct FieldForm<TSize> : OperatorForm<TSize> {
  static const char* Word() { return layout::WordOf(layout::Form::kSize); }
};
template <>
struct FieldForm<TRect> : OperatorForm<TRect> {
  static const char* Word() { return layout::WordOf(layout::Form::kRect); }
};
template <>
struct FieldForm<TPointL> : OperatorForm<TPointL> {
  static const char* Word() { return layout::WordOf(layout::Form::kPointL); }
};
template <>
struct FieldForm<TPointF> : OperatorForm<TPointF> {
  static const char* Word() { return layout::WordOf(layout::Form::kPointF); }
};
template <>
struct FieldForm<TResId> : OperatorForm<TResId> {
  static const char* Word() { return layout::WordOf(layout::Form::kResId); }
};

// A pointer to a streamable class: the object-pointer protocol; an object of another class
// reads as null with failbit.
template <class P>
struct FieldForm<P*, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> > {
  static const char* Word() { return layout::WordOf(layout::Form::kPointer); }
  static void Write(opstream& os, const P* p) { os.writeObjectPointer(p); }
  static void Read(ipstream& is, P*& p) { is >> p; }
};

// A streamable object held by value: a bare record, read into the member in place.
template <class M>
struct FieldForm<M, std::enable_if_t<std::is_base_of<TStreamableBase, M>::value> > {
  static const char* Word() { return layout::WordOf(layout::Form::kObject); }
  static void Write(opstream& os, const M& v) { os << static_cast<const TStreamableBase&>(v); }
  static void Read(ipstream& is, M& v) { is >> static_cast<TStreamableBase&>(v); }
};

// The layout lines of a member of type M named `name`: one line for a form with a layout word,
// a group for the forms that hold other forms (their Describe).
template <class M, class = void>
struct HasDescribe : std::false_type {};
template <class M>
struct HasDescribe<M, std::void_t<decltype(&FieldForm<M>::Describe)> > : std::true_type {};

template <class M>
void DescribeMember(const std::string& name, std::vector<std::string>& lines) {
  if constexpr (HasDescribe<M>::value) {
    FieldForm<M>::Describe(name, lines);
  } else {
    lines.push_back(std::string(FieldForm<M>::Word()) + " " + name);
  }
}
// The lines of M named `name`, indented one step under a group's line.
template <class M>
void DescribeInGroup(const std::string& name, std::vector<std::string>& lines) {
  std::vector<std::string> inner;
  DescribeMember<M>(name, inner);
  for (std::string& line : inner) lines.push_back("    " + line);
}
// The line that opens a group: "WORD NAME:".
inline std::string GroupLine(layout::Form form, const std::string& name) {
  return std::string(layout::WordOf(form)) + " " + name + ":";
}

// A list of pointers: a word32 count, then the pointers. Reading clears the list first and adds
// each pointer as it arrives, so a damaged count costs no more than the bytes present; an object
// made by a read that then failed is kept in the list, for its owner to release.
template <class P>
struct FieldForm<std::vector<P*>, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(std::string(layout::WordOf(layout::Form::kRepeat)) + " " +
                    layout::WordOf(layout::Form::kWord32) + " " + name + ":");
    DescribeInGroup<P*>("item", lines);
  }
  static void Write(opstream& os, const std::vector<P*>& list) {
    if (list.size() > wire::kMaxCount) {
      FailStream(os);
      return;
    }
    os.writeWord32(static_cast<std::uint32_t>(list.size()));
    for (const P* p : list) os.writeObjectPointer(p);
  }
  static void Read(ipstream& is, std::vector<P*>& list) {
    list.clear();
    const std::uint32_t count = is.readWord32();
    for (std::uint32_t i = 0; i < count && is.good(); ++i) {
      P* p = nullptr;
      is >> p;
      if (p != nullptr || is.good()) list.push_back(p);
    }
  }
};

// A vector of any other member type: pstream_std.h's form, a word32 count and then each element
// in its own form. Reading clears the vector first and adds each element as it arrives (a
// damaged count costs no more than the bytes present).
template <class M>
struct FieldForm<
    std::vector<M>,
    std::enable_if_t<!(std::is_pointer<M>::value &&
                       std::is_base_of<TStreamableBase, std::remove_pointer_t<M> >::value)> > {
  // An element of no bytes would let a damaged count spin without reading.
  static_assert(!NoBytes<M>::value,
                "a vector of elements that take no bytes (std::tuple<>, std::monostate) cannot be "
                "a member: its count could not be checked against the input");
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(GroupLine(layout::Form::kVector, name));
    DescribeInGroup<M>("item", lines);
  }
  static void Write(opstream& os, const std::vector<M>& list) {
    if (list.size() > wire::kMaxCount) {
      FailStream(os);
      return;
    }
    os.writeWord32(static_cast<std::uint32_t>(list.size()));
    for (const M& item : list) FieldForm<M>::Write(os, item);
  }
  static void Read(ipstream& is, std::vector<M>& list) {
    list.clear();
    const std::uint32_t count = is.readWord32();
    for (std::uint32_t i = 0; i < count && is.good(); ++i) {
      M item{};
      FieldForm<M>::Read(is, item);
      if (is.good()) list.push_back(std::move(item));
    }
  }
};

// An optional member: pstream_std.h's form, 00 when empty or 01 and the value. Any other
// presence byte fails the stream and leaves the member as it was, as does a value that fails.
template <class M>
struct FieldForm<std::optional<M> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(GroupLine(layout::Form::kOptional, name));
    DescribeInGroup<M>("value", lines);
  }
  static void Write(opstream& os, const std::optional<M>& v) {
    os.writeByte(v ? 1 : 0);
    if (v) FieldForm<M>::Write(os, *v);
  }
  static void Read(ipstream& is, std::optional<M>& v) {
    const std::uint8_t present = is.readByte();
    if (!is.good()) return;
    if (present == 0) {
      v.reset();
    } else if (present == 1) {
      M value{};
      FieldForm<M>::Read(is, value);
      if (is.good()) v = std::move(value);
    } else {
      FailStream(is);
    }
  }
};

// ---- the other forms of pstream_std.h, through its operators ---------------------------------
// Their bytes, their checks of damage and (for smart pointers) their rules of ownership are those
// of pstream_std.h's operators; the layout follows from the forms of their elements, each of
// which must be a member type of this table too.

// A sequence or set: "WORD NAME:" and the element's lines as `item`.
template <layout::Form kForm, class C>
struct ElementsForm : OperatorForm<C> {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(GroupLine(kForm, name));
    DescribeInGroup<typename C::value_type>("item", lines);
  }
};
template <class T, class A>
struct FieldForm<std::deque<T, A> > : ElementsForm<layout::Form::kDeque, std::deque<T, A> > {};
template <class T, class A>
struct FieldForm<std::list<T, A> > : ElementsForm<layout::Form::kList, std::list<T, A> > {};
template <class T, class C, class A>
struct FieldForm<std::set<T, C, A> > : ElementsForm<layout::Form::kSet, std::set<T, C, A> > {};
template <class T, class C, class A>
struct FieldForm<std::multiset<T, C, A> >
    : ElementsForm<layout::Form::kMultiset, std::multiset<T, C, A> > {};
template <class T, class H, class E, class A>
struct FieldForm<std::unordered_set<T, H, E, A> >
    : ElementsForm<layout::Form::kUnorderedSet, std::unordered_set<T, H, E, A> > {};
template <class T, class H, class E, class A>
struct FieldForm<std::unordered_multiset<T, H, E, A> >
    : ElementsForm<layout::Form::kUnorderedMultiset, std::unordered_multiset<T, H, E, A> > {};

// A map: "WORD NAME:", then each entry's key as `key` and its value as `value`.
template <layout::Form kForm, class C>
struct EntriesForm : OperatorForm<C> {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(GroupLine(kForm, name));
    DescribeInGroup<typename C::key_type>("key", lines);
    DescribeInGroup<typename C::mapped_type>("value", lines);
  }
};
template <class K, class V, class C, class A>
struct FieldForm<std::map<K, V, C, A> > : EntriesForm<layout::Form::kMap, std::map<K, V, C, A> > {};
template <class K, class V, class C, class A>
struct FieldForm<std::multimap<K, V, C, A> >
    : EntriesForm<layout::Form::kMultimap, std::multimap<K, V, C, A> > {};
template <class K, class V, class H, class E, class A>
struct FieldForm<std::unordered_map<K, V, H, E, A> >
    : EntriesForm<layout::Form::kUnorderedMap, std::unordered_map<K, V, H, E, A> > {};
template <class K, class V, class H, class E, class A>
struct FieldForm<std::unordered_multimap<K, V, H, E, A> >
    : EntriesForm<layout::Form::kUnorderedMultimap, std::unordered_multimap<K, V, H, E, A> > {};

// An array: "array N NAME:", its count N and then the N elements.
template <class T, std::size_t N>
struct FieldForm<std::array<T, N> > : OperatorForm<std::array<T, N> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(std::string(layout::WordOf(layout::Form::kArray)) + " " + std::to_string(N) +
                    " " + name + ":");
    DescribeInGroup<T>("item", lines);
  }
};

// No bytes: a field that reads none, so that a variant's case for it is not empty.
inline void DescribeNoBytes(const std::string& name, std::vector<std::string>& lines) {
  lines.push_back(std::string(layout::WordOf(layout::Form::kBytes)) + " 0 " + name);
}
template <>
struct FieldForm<std::monostate> : OperatorForm<std::monostate> {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    DescribeNoBytes(name, lines);
  }
};

// A pair or tuple: its elements as fields of their own, NAME.first and NAME.second, or NAME.0,
// NAME.1 and so on.
template <class A, class B>
struct FieldForm<std::pair<A, B> > : OperatorForm<std::pair<A, B> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    DescribeMember<A>(name + ".first", lines);
    DescribeMember<B>(name + ".second", lines);
  }
};
template <class... Ts>
struct FieldForm<std::tuple<Ts...> > : OperatorForm<std::tuple<Ts...> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    if constexpr (sizeof...(Ts) == 0) {
      DescribeNoBytes(name, lines);
    } else {
      Elements(name, lines, std::index_sequence_for<Ts...>());
    }
  }

 private:
  template <std::size_t... Is>
  static void Elements(const std::string& name, std::vector<std::string>& lines,
                       std::index_sequence<Is...>) {
    (DescribeMember<Ts>(name + "." + std::to_string(Is), lines), ...);
  }
};

// A variant: "variant NAME:", then for each alternative K "case K:" and its lines as `value`.
template <class... Ts>
struct FieldForm<std::variant<Ts...> > : OperatorForm<std::variant<Ts...> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back(GroupLine(layout::Form::kVariant, name));
    Cases(lines, std::index_sequence_for<Ts...>());
  }

 private:
  template <std::size_t... Is>
  static void Cases(std::vector<std::string>& lines, std::index_sequence<Is...>) {
    (Case<Ts>(Is, lines), ...);
  }
  template <class T>
  static void Case(std::size_t index, std::vector<std::string>& lines) {
    std::vector<std::string> alternative;
    DescribeInGroup<T>("value", alternative);
    lines.push_back("    case " + std::to_string(index) + ":");
    for (std::string& line : alternative) lines.push_back("    " + line);
  }
};

// A smart pointer to a streamable class: an object pointer, owned as pstream_std.h reads it.
template <class P>
struct FieldForm<std::unique_ptr<P>, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> >
    : OperatorForm<std::unique_ptr<P> > {
  static const char* Word() { return layout::WordOf(layout::Form::kPointer); }
};
template <class P>
struct FieldForm<std::shared_ptr<P>, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> >
    : OperatorForm<std::shared_ptr<P> > {
  static const char* Word() { return layout::WordOf(layout::Form::kPointer); }
};
template <class P>
struct FieldForm<std::weak_ptr<P>, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> >
    : OperatorForm<std::weak_ptr<P> > {
  static const char* Word() { return layout::WordOf(layout::Form::kPointer); }
};

// A duration: an integer count is a `duration` (8 bytes, signed); a float or double count is
// the bits of its IEEE 754 number, which the layout reads as a float32 or float64.
template <class R, class P>
struct FieldForm<std::chrono::duration<R, P>,
                 std::enable_if_t<std::is_integral<R>::value || std::is_same<R, float>::value ||
                                  std::is_same<R, double>::value> >
    : OperatorForm<std::chrono::duration<R, P> > {
  static const char* Word() {
    if constexpr (std::is_same<R, float>::value) {
      return layout::WordOf(layout::Form::kFloat32);
    } else if constexpr (std::is_same<R, double>::value) {
      return layout::WordOf(layout::Form::kFloat64);
    } else {
      return layout::WordOf(layout::Form::kDuration);
    }
  }
};
// A system-clock time point of an integer count: nanoseconds since 1970, 8 bytes.
template <class D>
struct FieldForm<std::chrono::time_point<std::chrono::system_clock, D>,
                 std::enable_if_t<std::is_integral<typename D::rep>::value> >
    : OperatorForm<std::chrono::time_point<std::chrono::system_clock, D> > {
  static const char* Word() { return layout::WordOf(layout::Form::kTimePoint); }
};

// One entry of T's list, behind the uniform face that TField keeps.
template <class T>
class EntryCodec {
 public:
  virtual ~EntryCodec() = default;
  virtual void Write(opstream& os, const T& obj) const = 0;
  virtual void Read(ipstream& is, T& obj) const = 0;
  virtual void Describe(LayoutEntry& entry) const = 0;
};

template <class T, class M>
class MemberCodec final : public EntryCodec<T> {
 public:
  MemberCodec(std::string name, M T::*member) : name_(std::move(name)), member_(member) {}
  void Write(opstream& os, const T& obj) const override { FieldForm<M>::Write(os, obj.*member_); }
  void Read(ipstream& is, T& obj) const override { FieldForm<M>::Read(is, obj.*member_); }
  void Describe(LayoutEntry& entry) const override {
    DescribeMember<M>(name_, entry.lines);
    entry.name = name_;
  }

 private:
  std::string name_;
  M T::*member_;
};

}  // namespace detail

}  // namespace torva

#endif  // TORVA_INTERNAL_DECLARED_DETAIL_H
