// SPDX-License-Identifier: MIT
// Internal: not part of the library's interface. Programs include <torva/pstream.h>,
// <torva/pstream_std.h> or <torva/declared.h>, never this header directly.
//
// The table of persistent forms: every mark, tag, limit, width and version rule of a stream, the
// growth rule of a bounded read, and the layout word of every form, each written once. The
// stream headers and sources and torva-inspect take their forms from here, so that the reader,
// the writer and the inspector cannot drift apart. Adding a form is one row: its constants below
// (namespace wire) and its word in kFormWords (namespace layout).
//
//   stream   := header? item*
//   header   := 3A version                    version: word32; absent in the oldest streams
//   word     := word32 when the stream has a header, else word16 (least significant byte first)
//   string   := length byte*                  length: word32 in versions above 0x100, else one
//                                             byte; the null string has the all-ones length
//                                             (FFFFFFFF or FF) and no bytes
//   pointer  := 00                            null
//             | 01 number                     an object already read; number: word, 1 to 65,534
//             | 02 record                     an object not yet in the stream
//   record   := 5B name data-version? data 5D
//                                             name: string, the class name, 1 to 127 characters;
//                                             data-version: word32, in streams with a header
//   object   := record                        an object embedded by value
//
// Persistent forms of the library's types (data of a record, or items of the stream):
//   TDate    word32 day number                TTime    word32 seconds since 1901-01-01 00:00 GMT
//   TPoint   word x, word y                   TSize    word cx, word cy
//   TRect    word left, top, right, bottom    (16-bit values, sign-extended on writing)
//   TPointL  4 bytes x, 4 bytes y             TPointF  the 4 bytes of x, of y (IEEE single)
//   TResId   word32 0, string name | word32 1, word16 id, 2 bytes of padding (zero)
//
// The standard types (pstream_std.h) add: bool and an optional's presence as one byte 00 or 01,
// a word32 count before the elements of every container, a word32 variant index, durations as
// 8 bytes (4 for a float count) and time points as 8 bytes of nanoseconds since 1970.
//
// Worked example: a current stream holding one pointer to a TBox of data version 2 whose data is
// a word32 7, and then a second pointer to the same box:
//
//   3A 01 01 00 00                  header, version 0x101
//   02                              pointer: a new object (number 1)
//   5B 04 00 00 00 'T' 'B' 'o' 'x'  record prefix and class name
//   02 00 00 00                     data version 2
//   07 00 00 00                     the box's data
//   5D                              record suffix
//   01 01 00 00 00                  pointer: object 1 again
//
// The layout words are torva-inspect's layout language: torva/declared.h writes them in the
// layouts of declared classes (WriteLayouts) and torva-inspect reads them.
//
//   layout::WordOf(layout::Form::kWord32)    "word32"
//   layout::ShapeOf(layout::Form::kMap)      Shape::kContainer: "map NAME:" and a group
//
// A form's shape says how a layout line starts with its word: a value is "WORD NAME" (bytes takes
// "bytes N NAME", base "base CLASS [N]"); a group word ends its line with ':' and opens a group
// of deeper lines ("repeat WIDTH NAME:", "when NAME = VALUE:", "optional NAME:", "variant NAME:",
// "array N NAME:"); a container is "WORD NAME:", a word32 count, then its group per element.
// The grammar's other words ("stream", "class", "case") are syntax, not forms, and stay with
// the parser.
#ifndef TORVA_INTERNAL_FORMS_H
#define TORVA_INTERNAL_FORMS_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ratio>

namespace torva::wire {

// ---- header and versions ---------------------------------------------------------------------

constexpr std::uint8_t kHeaderMark = 0x3A;  // ':'
// The version this library writes.
constexpr std::uint32_t kCurrentVersion = 0x101;
// Streams up to this version count a string's length in one byte; later ones in a word32.
constexpr std::uint32_t kLastShortLengthVersion = 0x100;

// A stream without a header reads as version 0: its words are 2 bytes and its records carry no
// data version.
constexpr bool HasWideWords(std::uint32_t version) { return version > 0; }
constexpr bool HasDataVersions(std::uint32_t version) { return version > 0; }
constexpr bool HasLongLengths(std::uint32_t version) { return version > kLastShortLengthVersion; }

// Every word is little-endian, whatever the machine: its four bytes from `bytes` up, and back.
constexpr std::uint32_t Word32At(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}
// Stores `word` at `out` and returns the place after it.
template <class Byte>
constexpr Byte* PutWord32(Byte* out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<Byte>(word >> shift);
  return out;
}

// ---- strings -----------------------------------------------------------------------------------

// The length that marks the null string, in each width; no string of that length can be written.
constexpr std::uint32_t kNullLength = 0xFFFFFFFFu;
constexpr std::uint8_t kNullShortLength = 0xFF;
// The longest string a one-byte length can count.
constexpr std::uint32_t kMaxShortLength = kNullShortLength - 1;

// ---- object pointers and records -----------------------------------------------------------

constexpr std::uint8_t kNullTag = 0x00;
constexpr std::uint8_t kBackReferenceTag = 0x01;
constexpr std::uint8_t kNewObjectTag = 0x02;
constexpr std::uint8_t kPrefix = 0x5B;  // '['
constexpr std::uint8_t kSuffix = 0x5D;  // ']'
// The longest class name a reader accepts.
constexpr std::size_t kMaxClassName = 127;
// Objects are numbered from 1 in the order their records start, up to this many in one stream.
constexpr std::uint16_t kMaxObjects = 65534;

// ---- persistent forms of the library's types -----------------------------------------------

constexpr std::size_t kPointWords = 2;  // TPoint, TSize, TPointL, TPointF
constexpr std::size_t kRectWords = 4;   // TRect
// The kind word of a TResId.
constexpr std::uint32_t kResIdName = 0;
constexpr std::uint32_t kResIdInteger = 1;
// After the kind word kResIdInteger: the 16-bit id and this many bytes of padding.
constexpr std::size_t kResIdPadding = 2;

// ---- the standard types (pstream_std.h) ------------------------------------------------------

// bool, and the presence byte of an optional: any other byte read is damage.
constexpr std::uint8_t kFalseByte = 0x00;
constexpr std::uint8_t kTrueByte = 0x01;
// A container's count, a string's length and a variant's index are word32s: the most elements
// one container can have, and the bytes of each.
constexpr std::uint64_t kMaxCount = 0xFFFFFFFFu;
constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kVariantIndexBytes = 4;
constexpr std::size_t kPresenceBytes = 1;
// A pointer or an object by value takes at least its tag or its prefix.
constexpr std::size_t kPointerBytes = 1;
// A duration: its count in its own period, a signed 64-bit integer, or the IEEE bits of a float
// (4 bytes) or a double (8). A time point of the system clock: this unit since 1970-01-01
// 00:00:00 UTC as a signed 64-bit integer.
constexpr std::size_t kDurationBytes = 8;
constexpr std::size_t kFloatDurationBytes = 4;
constexpr std::size_t kTimePointBytes = 8;
using TimePointUnit = std::nano;
constexpr std::int64_t kTimePointTicksPerSecond = TimePointUnit::den;

// ---- the growth rule of a bounded read -------------------------------------------------------

// A read of a length that the input may not hold (a damaged count, a pipe of unknown size) grows
// its buffer as the bytes arrive: a first step of kReadStep bytes, then steps no larger than what
// has already arrived, and never past what is asked for, so that a length the input cannot hold
// costs at most about twice the bytes really there.
constexpr std::size_t kReadStep = 4096;

// The next step, in elements of `elementSize` bytes, when `have` have arrived and `left` are
// still wanted.
constexpr std::size_t NextReadStep(std::size_t have, std::size_t left,
                                   std::size_t elementSize = 1) {
  return std::min(std::max(kReadStep / elementSize, have), left);
}

// Grows `into` (a string or vector, empty or holding what arrived) to `n` elements by the rule
// above; `read(data, count)` fills each step and returns false when the input stops short.
template <class Buffer, class Read>
bool ReadInSteps(Buffer& into, std::size_t n, Read read) {
  while (into.size() < n) {
    const std::size_t have = into.size();
    into.resize(have + NextReadStep(have, n - have, sizeof(typename Buffer::value_type)));
    if (!read(into.data() + have, into.size() - have)) return false;
  }
  return true;
}

}  // namespace torva::wire

namespace torva::layout {

enum class Form {
  // Values: one field line each.
  kByte,
  kWord16,
  kWord32,
  kWord,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint64,
  kBool,
  kFloat32,
  kFloat64,
  kString,
  kCString,
  kBytes,
  kDate,
  kTime,
  kPoint,
  kSize,
  kRect,
  kPointL,
  kPointF,
  kResId,
  kDuration,
  kTimePoint,
  kPointer,
  kObject,
  kBase,
  // Groups.
  kRepeat,
  kWhen,
  kOptional,
  kVariant,
  kArray,
  // The standard containers.
  kVector,
  kList,
  kDeque,
  kSet,
  kMultiset,
  kMap,
  kMultimap,
  kUnorderedSet,
  kUnorderedMultiset,
  kUnorderedMap,
  kUnorderedMultimap,
  kCount  // not a form: the number of forms
};

enum class Shape { kValue, kGroup, kContainer };

struct FormWord {
  Form form;
  const char* word;
  Shape shape;
};

// In Form order (checked below).
inline constexpr FormWord kFormWords[] = {
    {Form::kByte, "byte", Shape::kValue},
    {Form::kWord16, "word16", Shape::kValue},
    {Form::kWord32, "word32", Shape::kValue},
    {Form::kWord, "word", Shape::kValue},
    {Form::kInt8, "int8", Shape::kValue},
    {Form::kInt16, "int16", Shape::kValue},
    {Form::kInt32, "int32", Shape::kValue},
    {Form::kInt64, "int64", Shape::kValue},
    {Form::kUint64, "uint64", Shape::kValue},
    {Form::kBool, "bool", Shape::kValue},
    {Form::kFloat32, "float32", Shape::kValue},
    {Form::kFloat64, "float64", Shape::kValue},
    {Form::kString, "string", Shape::kValue},
    {Form::kCString, "cstring", Shape::kValue},
    {Form::kBytes, "bytes", Shape::kValue},
    {Form::kDate, "date", Shape::kValue},
    {Form::kTime, "time", Shape::kValue},
    {Form::kPoint, "point", Shape::kValue},
    {Form::kSize, "size", Shape::kValue},
    {Form::kRect, "rect", Shape::kValue},
    {Form::kPointL, "pointl", Shape::kValue},
    {Form::kPointF, "pointf", Shape::kValue},
    {Form::kResId, "resid", Shape::kValue},
    {Form::kDuration, "duration", Shape::kValue},
    {Form::kTimePoint, "timepoint", Shape::kValue},
    {Form::kPointer, "pointer", Shape::kValue},
    {Form::kObject, "object", Shape::kValue},
    {Form::kBase, "base", Shape::kValue},
    {Form::kRepeat, "repeat", Shape::kGroup},
    {Form::kWhen, "when", Shape::kGroup},
    {Form::kOptional, "optional", Shape::kGroup},
    {Form::kVariant, "variant", Shape::kGroup},
    {Form::kArray, "array", Shape::kGroup},
    {Form::kVector, "vector", Shape::kContainer},
    {Form::kList, "list", Shape::kContainer},
    {Form::kDeque, "deque", Shape::kContainer},
    {Form::kSet, "set", Shape::kContainer},
    {Form::kMultiset, "multiset", Shape::kContainer},
    {Form::kMap, "map", Shape::kContainer},
    {Form::kMultimap, "multimap", Shape::kContainer},
    {Form::kUnorderedSet, "unordered_set", Shape::kContainer},
    {Form::kUnorderedMultiset, "unordered_multiset", Shape::kContainer},
    {Form::kUnorderedMap, "unordered_map", Shape::kContainer},
    {Form::kUnorderedMultimap, "unordered_multimap", Shape::kContainer},
};

constexpr bool InFormOrder() {
  std::size_t i = 0;
  for (const FormWord& row : kFormWords) {
    if (static_cast<std::size_t>(row.form) != i++) return false;
  }
  return i == static_cast<std::size_t>(Form::kCount);
}
static_assert(InFormOrder(), "one word per Form, in its order");

constexpr const char* WordOf(Form form) { return kFormWords[static_cast<std::size_t>(form)].word; }
constexpr Shape ShapeOf(Form form) { return kFormWords[static_cast<std::size_t>(form)].shape; }

}  // namespace torva::layout

#endif  // C++17
#endif  // TORVA_INTERNAL_FORMS_H
