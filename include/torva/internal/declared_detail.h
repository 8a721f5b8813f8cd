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

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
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
  static const char* Word() { return "byte"; }
  static void Write(opstream& os, std::uint8_t v) { os.writeByte(v); }
  static void Read(ipstream& is, std::uint8_t& v) { v = is.readByte(); }
};
template <>
struct FieldForm<std::uint16_t> {
  static const char* Word() { return "word16"; }
  static void Write(opstream& os, std::uint16_t v) { os.writeWord16(v); }
  static void Read(ipstream& is, std::uint16_t& v) { v = is.readWord16(); }
};
template <>
struct FieldForm<std::uint32_t> {
  static const char* Word() { return "word32"; }
  static void Write(opstream& os, std::uint32_t v) { os.writeWord32(v); }
  static void Read(ipstream& is, std::uint32_t& v) { v = is.readWord32(); }
};

// Signed words: their two's-complement bits through the unsigned writer of the same width.
template <>
struct FieldForm<std::int8_t> {
  static const char* Word() { return "int8"; }
  static void Write(opstream& os, std::int8_t v) { os.writeByte(static_cast<std::uint8_t>(v)); }
  static void Read(ipstream& is, std::int8_t& v) { v = static_cast<std::int8_t>(is.readByte()); }
};
template <>
struct FieldForm<std::int16_t> {
  static const char* Word() { return "int16"; }
  static void Write(opstream& os, std::int16_t v) { os.writeWord16(static_cast<std::uint16_t>(v)); }
  static void Read(ipstream& is, std::int16_t& v) {
    v = static_cast<std::int16_t>(is.readWord16());
  }
};
template <>
struct FieldForm<std::int32_t> {
  static const char* Word() { return "int32"; }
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
  static const char* Word() { return "uint64"; }
  static void Write(opstream& os, std::uint64_t v) { WriteWord64(os, v); }
  static void Read(ipstream& is, std::uint64_t& v) { v = ReadWord64(is); }
};
template <>
struct FieldForm<std::int64_t> {
  static const char* Word() { return "int64"; }
  static void Write(opstream& os, std::int64_t v) {
    WriteWord64(os, static_cast<std::uint64_t>(v));
  }
  static void Read(ipstream& is, std::int64_t& v) { v = static_cast<std::int64_t>(ReadWord64(is)); }
};

// One byte, 1 for true; any byte but 0 reads as true.
template <>
struct FieldForm<bool> {
  static const char* Word() { return "bool"; }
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
  static const char* Word() { return "float32"; }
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
  static const char* Word() { return "float64"; }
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
  static const char* Word() { return "string"; }
};
template <>
struct FieldForm<TDate> : OperatorForm<TDate> {
  static const char* Word() { return "date"; }
};
template <>
struct FieldForm<TTime> : OperatorForm<TTime> {
  static const char* Word() { return "time"; }
};
template <>
struct FieldForm<TPoint> : OperatorForm<TPoint> {
  static const char* Word() { return "point"; }
};
template <>
struct FieldForm<TSize> : OperatorForm<TSize> {
  static const char* Word() { return "size"; }
};
template <>
struct FieldForm<TRect> : OperatorForm<TRect> {
  static const char* Word() { return "rect"; }
};
template <>
struct FieldForm<TPointL> : OperatorForm<TPointL> {
  static const char* Word() { return "pointl"; }
};
template <>
struct FieldForm<TPointF> : OperatorForm<TPointF> {
  static const char* Word() { return "pointf"; }
};
template <>
struct FieldForm<TResId> : OperatorForm<TResId> {
  static const char* Word() { return "resid"; }
};

// A pointer to a streamable class: the object-pointer protocol; an object of another class
// reads as null with failbit.
template <class P>
struct FieldForm<P*, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> > {
  static const char* Word() { return "pointer"; }
  static void Write(opstream& os, const P* p) { os.writeObjectPointer(p); }
  static void Read(ipstream& is, P*& p) { is >> p; }
};

// A streamable object held by value: a bare record, read into the member in place.
template <class M>
struct FieldForm<M, std::enable_if_t<std::is_base_of<TStreamableBase, M>::value> > {
  static const char* Word() { return "object"; }
  static void Write(opstream& os, const M& v) { os << static_cast<const TStreamableBase&>(v); }
  static void Read(ipstream& is, M& v) { is >> static_cast<TStreamableBase&>(v); }
};

// A list of pointers: a word32 count, then the pointers. Reading clears the list first and adds
// each pointer as it arrives, so a damaged count costs no more than the bytes present; an object
// made by a read that then failed is kept in the list, for its owner to release.
template <class P>
struct FieldForm<std::vector<P*>, std::enable_if_t<std::is_base_of<TStreamableBase, P>::value> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back("repeat word32 " + name + ":");
    lines.push_back("    pointer item");
  }
  static void Write(opstream& os, const std::vector<P*>& list) {
    if (list.size() > 0xFFFFFFFFu) {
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

// A vector of any other member type: pstream_std.h's form, a word32 count and then each element
// in its own form. Reading clears the vector first and adds each element as it arrives (a
// damaged count costs no more than the bytes present).
template <class M>
struct FieldForm<
    std::vector<M>,
    std::enable_if_t<!(std::is_pointer<M>::value &&
                       std::is_base_of<TStreamableBase, std::remove_pointer_t<M> >::value)> > {
  static void Describe(const std::string& name, std::vector<std::string>& lines) {
    lines.push_back("vector " + name + ":");
    DescribeInGroup<M>("item", lines);
  }
  static void Write(opstream& os, const std::vector<M>& list) {
    if (list.size() > 0xFFFFFFFFu) {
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
    lines.push_back("optional " + name + ":");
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
