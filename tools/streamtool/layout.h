// SPDX-License-Identifier: MIT
// torva-inspect: layout files, which tell the tool what each class's data holds.
//
// A layout is plain text, one declaration a line; `#` starts a comment, blank lines are ignored.
//
//   layout   := { line }
//   line     := "stream:"                              what follows the header, in order
//             | "class" NAME VERSIONS ":"              a class's data, for those data versions
//             | TYPE NAME                              a field of the section or group above
//             | "repeat" WIDTH NAME ":"                a counted group (its fields indented deeper)
//             | "when" NAME "=" VALUE ":"              an optional group (its fields indented
//             deeper)
//             | CONTAINER NAME ":"                     a word32 count, then the group per element
//             | "array" N NAME ":"                     the same; the count must be N
//             | "optional" NAME ":"                    presence byte 0 or 1, then the group if 1
//             | "variant" NAME ":"                     word32 index, then the case it names:
//             |     "case" K ":"                       alternative K's group (indented deeper)
//   CONTAINER := vector | list | deque | set | multiset | map | multimap | unordered_set
//             | unordered_multiset | unordered_map | unordered_multimap
//   VERSIONS := N | N "-" M | "*"                      decimal; "*" is every version
//   WIDTH    := byte | word16 | word32                 the count's width
//   VALUE    := decimal, "-" allowed for a signed field
//   TYPE     := byte | word16 | word32 | word | int8 | int16 | int32 | int64 | uint64 | bool
//             | float32 | float64 | duration | timepoint | string | cstring | bytes N
//             | pointer | object
//             | base CLASS [N] | date | time | point | size | rect | pointl | pointf | resid
//
// `int8` to `int64` are signed (two's complement), `bool` one byte that is 0 or 1 (any other is
// damage), `float32` and `float64` the bytes of IEEE 754 numbers, all least significant byte
// first; `cstring` is characters up to a zero byte. `pointer` is an object pointer (null,
// back-reference or new record), `object` an object embedded by value (a bare record), `base
// CLASS [N]` the fields of CLASS written by its streamer inside this record, for data version N
// (default: this record's data version). Without a stream section the stream is read as one
// object pointer named `root`.
//
// Groups: the lines indented deeper than a `repeat` or `when` line are its group; groups nest
// and hold any field or group. `repeat WIDTH NAME:` reads a count of that width, a field named
// NAME of its own, then the group that many times (the group must hold a field outside `when`
// and `base` that reads a byte, so that a count can never exceed the bytes left). `when NAME =
// VALUE:` holds its group only when NAME, an integer field earlier in the same section (or in a
// group around this one, a repeat's count included), has VALUE.
//
// The standard-type forms (torva/pstream_std.h) read like the C++. `uint64` is 8 bytes unsigned,
// `duration` a std::chrono count (8 bytes, signed, in its own period), `timepoint` a system-clock
// time point (8 bytes of signed nanoseconds since 1970 UTC, shown as ISO text in the outline).
// Every container is a word32 count and its elements; its word opens a group describing one
// element (a map's key fields, then its value fields) and is parsed as `repeat word32 NAME:`.
// One group form rather than `vector<TYPE>`: a group holds any field or group, so a vector of
// pairs, of optionals or of maps of vectors nests to any depth with nothing new to parse. `array
// N` adds that the count must be N. `optional NAME:` is a presence byte NAME (kOptional: 0, 1,
// any other is damage) and the when group "NAME value" on it. `variant NAME:` is a word32 index
// NAME (kVariant: an index that no case names is damage) and, for each `case K:`, the when group
// "NAME case K". A pair or tuple is its elements as fields; unique_ptr and shared_ptr are
// `pointer`; a duration of float or double counts is the `float32` or `float64` of its count.
// The words are those of torva/internal/forms.h, which declared classes write by.
//
//   stream:
//       map index:            # std::map<std::string, std::vector<double>>
//           string key
//           vector value:
//               float64 item
//       array 2 pair:         # std::array<std::int16_t, 2>
//           int16 item
//       optional maybe:       # std::optional<std::uint64_t>
//           uint64 value
//       variant choice:       # std::variant<std::string, std::int64_t>
//           case 0:
//               string text
//           case 1:
//               int64 number
//       duration wait         # std::chrono::milliseconds
//       timepoint at          # std::chrono::system_clock::time_point
//
// Example, broken down:
//
//   stream:
//       pointer root          # the file holds one pointer to the root object
//   class TShape *:           # every data version of TShape
//       string label
//       pointer next
//   class TCircle 1-2:        # data versions 1 and 2 of TCircle
//       base TShape           # first TShape's fields, then
//       int32 r               # the radius, signed
//       float64 weight        # a double
//       bool filled           # 0 or 1
//       cstring note          # characters up to a zero byte
//   class TGroup 1:
//       repeat word32 count:  # a word32 count, then that many
//           pointer item      #   pointers
//       byte kind
//       when kind = 1:        # only when kind is 1:
//           word32 extra      #   one more word32
#ifndef TORVA_TOOLS_STREAMTOOL_LAYOUT_H
#define TORVA_TOOLS_STREAMTOOL_LAYOUT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model.h"

namespace torva::streamtool {

struct FieldDecl {
  FieldType type = FieldType::kByte;
  std::string name;         // for a when group "when NAME = VALUE", for a base part "base CLASS"
  std::uint32_t count = 0;  // bytes N
  std::string base_class;   // base CLASS
  bool base_has_version = false;            // base CLASS N
  std::uint32_t base_version = 0;           //
  std::vector<FieldDecl> group;             // repeat and when: the group's fields
  FieldType count_type = FieldType::kByte;  // repeat: the count's width
  std::string items_name;                   // repeat: NAME "[]", the JSON key of the repetitions
  std::string when_field;                   // when NAME = VALUE
  std::int64_t when_value = 0;              //
  bool exact_count = false;                 // array N: a repeat whose count must be `count`
  std::vector<std::int64_t> cases;          // variant: the indexes its case groups name
  bool referenced = false;                  // an integer field that a when group names
};

struct ClassLayout {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::vector<FieldDecl> fields;
};

// The longest chain of base classes a layout may hold (a class, its base, that one's base...).
constexpr std::size_t kMaxBaseChain = 256;

class Layout {
 public:
  // Parses `text`. On a fault returns false and sets `error` to "line N: what" (or, for a base
  // part of an unknown class, a class containing itself or a chain of more than kMaxBaseChain
  // base classes, "class NAME: what").
  bool Parse(const std::string& text, std::string& error);

  // The fields of `class_name` at `version`, or null when the layout does not describe it.
  const std::vector<FieldDecl>* Find(const std::string& class_name, std::uint32_t version) const;

  const std::vector<FieldDecl>& StreamFields() const { return stream_; }

 private:
  bool CheckBases(std::string& error) const;

  std::vector<FieldDecl> stream_;
  std::map<std::string, std::vector<ClassLayout>> classes_;
};

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_LAYOUT_H
