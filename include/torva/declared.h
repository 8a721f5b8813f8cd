// SPDX-License-Identifier: MIT
// Declared classes: a streamable class lists its fields once and gets from that one list its
// streamer (Write and Read) and its layout for torva-inspect.
//
// The list names each member with a pointer to it, the name it has in the layout and the first
// data version it appears in; a base class's part is an entry of the list too, declared once with
// TDeclaredPart and placed where the streamer writes it. Write writes the entries of the current
// data version in order; Read(is, version) reads the entries of the version found in the record,
// so older records read without the fields added after them. WriteLayouts writes the layout of
// every declaration of the program, ready for `torva-inspect --layout`:
//
//   struct Shape : torva::TStreamableBase { std::string label; Shape* next = nullptr; };
//   struct Circle : Shape { std::uint32_t r = 0; std::uint8_t tag = 0; };
//   const torva::TDeclaredPart<Shape> kShape("Shape", 1, {{"label", &Shape::label},
//                                                          {"next", &Shape::next}});
//   const torva::TDeclaredClass<Circle> kCircle("TCircle", 2, {{kShape, 1}, {"r", &Circle::r},
//                                                              {"tag", &Circle::tag, 2}});
//   std::ofstream file("shapes.layout");  torva::WriteLayouts(file);
//
// which writes these sections, one after the other (sorted by class name; one section per run
// of data versions that hold the same fields):
//
//   class Shape 1:         class TCircle 1:         class TCircle 2:
//       string label           base Shape 1             base Shape 1
//       pointer next           word32 r                 word32 r
//                                                       byte tag
//
// Member types and their stream forms (least significant byte first throughout):
//
//   std::uint8_t  byte     1 byte              std::int8_t   int8     1 byte
//   std::uint16_t word16   2 bytes             std::int16_t  int16    2 bytes
//   std::uint32_t word32   4 bytes             std::int32_t  int32    4 bytes
//   std::uint64_t uint64   8 bytes             std::int64_t  int64    8 bytes (low word32 first)
//   bool          bool     1 byte, 0 or 1      float         float32  IEEE 754 bits, 4
//   double        float64  IEEE 754 bits, 8
//   std::string   string   the string operator (word32 length, characters)
//   P* (P streamable)       pointer   an object pointer (null, back-reference or new record)
//   a streamable member     object    an object embedded by value (a bare record)
//   std::vector<P*>         repeat word32 NAME: / pointer item   a word32 count, then the pointers
//   std::vector<M>          vector NAME: / (M) item    a word32 count, then each element's form
//   std::optional<M>        optional NAME: / (M) value   00, or 01 and the value's form
//   char, long long, char16_t, wchar_t and the other integer types: the row of the fixed-width
//     integer of their width and sign (char is int8 where it is signed, byte elsewhere)
//   TDate date, TTime time, TPoint point, TSize size, TRect rect, TPointL pointl,
//   TPointF pointf, TResId resid: their persistent operators.
//
// The 8-byte words, vectors and optionals have the bytes of torva/pstream_std.h's forms, so a
// member read here or through its operators reads the same file. Every other form of
// pstream_std.h is a member type too, written and read by its operator (its bytes, its checks
// of damage, its rules of ownership), with the layout (the group's lines indented under its
// first line):
//
//   std::deque, std::list, std::set,      deque NAME: / (M) item    (and list, set, multiset,
//     std::multiset, std::unordered_set,                             unordered_set,
//     std::unordered_multiset                                        unordered_multiset)
//   std::map, std::multimap,              map NAME: / (K) key / (V) value   (and multimap,
//     std::unordered_map, _multimap                                unordered_map, ..._multimap)
//   std::array<M, N>                      array N NAME: / (M) item
//   std::pair<A, B>                       (A) NAME.first / (B) NAME.second
//   std::tuple<Ts...>                     (T0) NAME.0 / (T1) NAME.1 ...
//   std::variant<Ts...>                   variant NAME: / case K: / (TK) value, for each K
//   std::monostate, std::tuple<>          bytes 0 NAME   (no bytes)
//   std::unique_ptr<P>, std::shared_ptr<P>, pointer   (P streamable)
//     std::weak_ptr<P>
//   std::chrono::duration<R, P>           duration, R an integer type (8 bytes, the count);
//                                         float32 or float64, R float or double (its bits)
//   std::chrono::time_point<              timepoint   (8 bytes: nanoseconds since 1970 UTC)
//     system_clock, D> (D's count an integer)
//
// M, K, V, A, B and the Ts are any types of this table (a vector of maps, an optional pair, a
// map of vectors...), nested to any depth. Any other member type is refused at compile time, as
// is a vector of a type that takes no bytes. Reading a vector clears it first and keeps the
// elements that arrived (the pointers a list held are dropped, not deleted); the forms of
// pstream_std.h's operators leave a member as it was when its read fails. A TResId read as a
// name holds a new char array that the class releases (TResId does not).
//
// The layout words are one table with torva-inspect's reader (torva/internal/forms.h).
// Including this header includes torva/pstream_std.h: its operators for the standard types
// (and for int and the other arithmetic types, at their own widths) are in scope beside it.
//
// warning: data versions are the record's contract with files already written: add a field with
// the next version as its `since` and raise the class's version; never change the type or order
// of a field of a version that files may hold. A record whose data version is outside the
// declaration's range (older than its oldest entry, newer than its current version) fails the
// stream (failbit) rather than being read in a layout it was not written in.
#ifndef TORVA_DECLARED_H
#define TORVA_DECLARED_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/date.h>
#include <torva/droplet.h>
#include <torva/geometry.h>
#include <torva/internal/forms.h>
#include <torva/pstream.h>
#include <torva/pstream_std.h>
#include <torva/time.h>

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

// The `until` of an entry that stays in every later data version.
constexpr std::uint32_t kLatestVersion = 0xFFFFFFFFu;

// Writes the layout of every TDeclaredPart and TDeclaredClass alive in the program, sorted by
// name, in torva-inspect's layout language. Returns false when the stream fails, or when a
// declaration cannot be written as a layout (a name that is empty or holds a space, a control
// character or '#', a field name with ':', two fields of one name in one data version); such a
// declaration is left out and the others are written. Where two declarations share a name, the
// one made first is written.
TORVA_API bool WriteLayouts(std::ostream& os);

}  // namespace torva

// The entries behind the fields below.
#include <torva/internal/declared_detail.h>

namespace torva {

template <class T>
class TDeclaredPart;

// One entry of a declaration's list for class T: a member, or the part of a base class.
//
//   {"r", &Circle::r}           the member r, in every data version from 1
//   {"tag", &Circle::tag, 2}    the member tag, from data version 2 on
//   {kShape, 1}                 the fields of Shape's part for its data version 1
//
// `since` and `until` bound the data versions of the record that hold the entry (both
// included); a member of a base class may be named directly (&Circle::label).
template <class T>
class TField {
 public:
  template <class M, class B>
  TField(const char* name, M B::*member, std::uint32_t since = 1,
         std::uint32_t until = kLatestVersion)
      : codec_(std::make_shared<detail::MemberCodec<T, M>>(name, static_cast<M T::*>(member))),
        since_(since),
        until_(until) {
    static_assert(std::is_base_of<B, T>::value, "the member belongs to another class");
  }

  template <class B>
  TField(const TDeclaredPart<B>& base, std::uint32_t baseVersion, std::uint32_t since = 1,
         std::uint32_t until = kLatestVersion)
      : codec_(std::make_shared<BaseCodec<B>>(base, baseVersion)), since_(since), until_(until) {
    static_assert(std::is_base_of<B, T>::value,
                  "the part belongs to a class T does not derive from");
  }

  bool InVersion(std::uint32_t version) const { return since_ <= version && version <= until_; }
  const detail::EntryCodec<T>& codec() const { return *codec_; }
  std::uint32_t since() const { return since_; }
  std::uint32_t until() const { return until_; }

 private:
  template <class B>
  class BaseCodec final : public detail::EntryCodec<T> {
   public:
    BaseCodec(const TDeclaredPart<B>& part, std::uint32_t version)
        : part_(part), version_(version) {}
    void Write(opstream& os, const T& obj) const override {
      part_.WriteVersion(os, static_cast<const B&>(obj), version_);
    }
    void Read(ipstream& is, T& obj) const override {
      part_.Read(is, static_cast<B&>(obj), version_);
    }
    void Describe(detail::LayoutEntry& entry) const override {
      entry.name = "base " + part_.Name();
      entry.lines.push_back(entry.name + " " + std::to_string(version_));
    }

   private:
    const TDeclaredPart<B>& part_;  // a declaration of static lifetime, used only after start-up
    std::uint32_t version_;
  };

  std::shared_ptr<const detail::EntryCodec<T>> codec_;
  std::uint32_t since_;
  std::uint32_t until_;
};

// The fields of class T under `name`, for data versions up to `version`: a part that other
// declarations embed as their base (`{part, N}`), with a layout section of its own and no
// registration as a streamable class. Normally a static at namespace scope, made before the
// declarations that use it are used.
template <class T>
class TDeclaredPart : private detail::DeclaredLayout {
 public:
  TDeclaredPart(const char* name, std::uint32_t version, std::initializer_list<TField<T>> fields)
      : name_(name), version_(version), fields_(fields) {
    detail::RegisterLayout(name, *this);
  }
  virtual ~TDeclaredPart() { detail::UnregisterLayout(*this); }
  TDeclaredPart(const TDeclaredPart&) = delete;
  TDeclaredPart& operator=(const TDeclaredPart&) = delete;

  const std::string& Name() const { return name_; }
  // The current data version: the one Write writes.
  std::uint32_t Version() const { return version_; }
  // The oldest data version Read accepts: the least `since` of the entries (the current version
  // when there are none).
  std::uint32_t OldestVersion() const { return oldest_; }

  // Writes the entries of the current data version, in the order of the list.
  void Write(opstream& os, const T& obj) const { WriteVersion(os, obj, version_); }
  // Writes the entries that data version `version` holds (for a derived class that embeds an
  // older version of this part).
  // A version outside OldestVersion() to Version() sets failbit and writes nothing.
  void WriteVersion(opstream& os, const T& obj, std::uint32_t version) const {
    if (version > version_ || version < oldest_) {
      detail::FailStream(os);
      return;
    }
    for (const TField<T>& field : fields_) {
      if (field.InVersion(version)) field.codec().Write(os, obj);
    }
  }
  // Reads the entries of data version `version`; members the version does not hold keep their
  // values. A version outside OldestVersion() to Version() sets failbit and reads nothing.
  void Read(ipstream& is, T& obj, std::uint32_t version) const {
    if (version > version_ || version < oldest_) {
      detail::FailStream(is);
      return;
    }
    for (const TField<T>& field : fields_) {
      if (field.InVersion(version)) field.codec().Read(is, obj);
    }
  }

 private:
  void Describe(detail::LayoutDescription& out) const override {
    out.name = name_;
    out.version = version_;
    out.entries.clear();
    for (const TField<T>& field : fields_) {
      detail::LayoutEntry entry;
      field.codec().Describe(entry);
      entry.since = field.since();
      entry.until = field.until();
      out.entries.push_back(std::move(entry));
    }
  }

  static std::uint32_t Oldest(const std::vector<TField<T>>& fields, std::uint32_t version) {
    std::uint32_t oldest = version;
    for (const TField<T>& field : fields) {
      if (field.since() < oldest) oldest = field.since();
    }
    return oldest;
  }

  std::string name_;
  std::uint32_t version_;
  std::vector<TField<T>> fields_;
  std::uint32_t oldest_ = Oldest(fields_, version_);
};

namespace detail {
// The declaration each declared class streams by (one per class).
template <class T>
struct DeclarationOf {
  static inline const TDeclaredPart<T>* declaration = nullptr;
};

template <class T>
class DeclaredStreamer final : public TStreamerOf<T> {
 public:
  using TStreamerOf<T>::TStreamerOf;
  std::uint32_t DataVersion() override { return DeclarationOf<T>::declaration->Version(); }
  void Write(opstream& os) override { DeclarationOf<T>::declaration->Write(os, this->obj()); }
  void Read(ipstream& is, std::uint32_t version) override {
    DeclarationOf<T>::declaration->Read(is, this->obj(), version);
  }
};
}  // namespace detail

// A streamable class T registered under `name`, whose streamer is its list of fields: the record's
// data version is `version`, Write writes that version's entries and Read the entries of the
// version in the record. The registration is a TStreamableRegistration (reading a record builds
// a T with `new T()`; see there for names and module tags), made for the lifetime of this object.
//
// warning: one declaration per class: a second TDeclaredClass of the same T takes over the
// streamer of the first.
template <class T>
class TDeclaredClass : public TDeclaredPart<T> {
 public:
  TDeclaredClass(const char* name, std::uint32_t version, std::initializer_list<TField<T>> fields,
                 std::uint16_t module = 1)
      : TDeclaredPart<T>(name, version, fields), registration_(name, module) {
    detail::DeclarationOf<T>::declaration = this;
  }
  ~TDeclaredClass() override {
    if (detail::DeclarationOf<T>::declaration == this) {
      detail::DeclarationOf<T>::declaration = nullptr;
    }
  }

  const TStreamableClass& record() const { return registration_.record(); }

 private:
  TStreamableRegistration<T, detail::DeclaredStreamer<T>> registration_;
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_DECLARED_H
