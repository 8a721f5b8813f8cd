// SPDX-License-Identifier: MIT
// torva-inspect: what a decoded stream holds.
//
// The decoder turns the bytes of a persistent stream into this model, guided by a layout; the
// outline and JSON writers read it, the JSON reader and the encoder go the other way. Every value
// keeps exactly what the bytes said (a point keeps its 32-bit words, a string keeps its bytes), so
// that encoding a decoded stream gives back the same bytes.
#ifndef TORVA_TOOLS_STREAMTOOL_MODEL_H
#define TORVA_TOOLS_STREAMTOOL_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva::streamtool {

// The stream's own primitives and the library's persistent types, as a layout names them. Each
// has its codec in codecs.cpp, in this order: a new kind is an enumerator here and a row there.
enum class FieldType {
  kByte,       // 1 byte
  kWord16,     // 2 bytes
  kWord32,     // 4 bytes
  kWord,       // 4 bytes, or 2 in a stream without a header
  kString,     // counted string; its length is 4 bytes, or 1 in streams up to version 0x100
  kBytes,      // a fixed number of raw bytes
  kPointer,    // an object pointer: null, a back-reference or a new object's record
  kObject,     // an object embedded by value: a bare record
  kBase,       // the fields of a base class, written by its streamer inside this record
  kDate,       // 4 bytes: a day number
  kTime,       // 4 bytes: seconds since 1 January 1901, 00:00 GMT
  kPoint,      // two words (x, y)
  kSize,       // two words (cx, cy)
  kRect,       // four words (left, top, right, bottom)
  kPointL,     // two 4-byte signed integers
  kPointF,     // two 4-byte single-precision numbers
  kResId,      // word32 kind, then 4 bytes of integer id or a counted name
  kInt8,       // 1 byte, signed
  kInt16,      // 2 bytes, signed
  kInt32,      // 4 bytes, signed
  kInt64,      // 8 bytes, signed
  kBool,       // 1 byte, 0 or 1 (any other value is damage)
  kFloat32,    // the 4 bytes of an IEEE 754 single
  kFloat64,    // the 8 bytes of an IEEE 754 double
  kCString,    // characters up to a zero byte
  kUint64,     // 8 bytes, unsigned
  kDuration,   // 8 bytes: a std::chrono duration's count, signed, in its own period
  kTimePoint,  // 8 bytes: a system-clock time point, signed nanoseconds since 1970 UTC
  kOptional,   // 1 byte: 0 (empty) or 1 (a value follows: the optional's group); other is damage
  kVariant,    // 4 bytes: the index of a variant's alternative, one that a case names
  kRepeat,     // a count (byte, word16 or word32), then a group of fields that many times
  kWhen,       // a group of fields present only when an earlier field has a given value
  kGroup,      // not a layout word: one repetition of a repeat's group
  kCount       // not a kind: the number of kinds
};

const char* FieldTypeName(FieldType type);

enum class PointerKind { kNull, kReference, kNew };

struct Field;

// Up to four 32-bit words held in place: the coordinates of the geometry types, the kind word of
// a resource id. (A value is made for every field decoded, so it allocates nothing for them.)
class Words {
 public:
  void push_back(std::uint32_t w) { data_[size_++] = w; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t operator[](std::size_t i) const { return data_[i]; }
  const std::uint32_t* begin() const { return data_.data(); }
  const std::uint32_t* end() const { return data_.data() + size_; }

 private:
  std::array<std::uint32_t, 4> data_{};
  std::uint8_t size_ = 0;
};

struct Value {
  FieldType type = FieldType::kByte;
  // byte, word16, word32, word, date, time, bool, optional, variant; int8, int16, int32 and float32
  // as their bits; the integer id of a resource id
  std::uint32_t number = 0;
  // int64, uint64, duration, timepoint and float64: the bits
  std::uint64_t wide = 0;
  // point, size, rect, pointl: the words as read; pointf: the bit patterns
  Words words;
  // string, cstring and a resource id's name: the bytes; null when `is_null`
  std::string text;
  bool is_null = false;
  // a resource id: true for a name, false for an integer id
  bool is_name = false;
  // bytes N; a run's elements
  std::string bytes;
  // pointer and object: the kind and the object number it names (0 for null)
  PointerKind pointer = PointerKind::kNull;
  std::uint32_t target = 0;
  // base: the base class (its name points into the layout) and its fields; when and one
  // repetition of a repeat: the group's fields; repeat: the count in `number`, its width in
  // `count_type`, the repetitions (each a kGroup) in `fields` and their name (NAME "[]") in
  // `base_class`
  std::string_view base_class;
  FieldType count_type = FieldType::kByte;
  std::vector<Field> fields;
  // repeat: decoded as a run (decoder.h), which the outline and the JSON print compactly. A run
  // is kept packed: `fields` is empty, `bytes` holds the elements as the stream holds them (count
  // times the width of `item_type`), and `item_name` names the group's one field. One value per
  // element took 128 times a file of numbers in memory; packed, the run takes its own size.
  bool run = false;
  FieldType item_type = FieldType::kByte;
  std::string_view item_name;
};

// A field's name points into the layout it was decoded with (or read from JSON with), which
// must outlive the model.
struct Field {
  std::string_view name;
  Value value;
};

// One object record. Records are numbered from 1 in the order in which they start, as the
// stream numbers them.
struct Record {
  std::uint32_t number = 0;
  std::string class_name;
  std::uint32_t data_version = 0;
  std::size_t offset = 0;  // where the record's prefix byte stands
  std::vector<Field> fields;
  // Set when the layout does not describe this class: `raw` then holds every byte after the
  // data version up to the end of the stream, and nothing after this record was decoded.
  bool undescribed = false;
  std::string raw;
};

// A record as the decoder reports it, before and after its fields: the model's Record less its
// fields. `end` is the offset after its suffix once read; `raw_offset` where an undescribed
// record's bytes begin (they run to the end of the stream).
struct RecordHead {
  std::uint32_t number = 0;
  std::string class_name;
  std::uint32_t data_version = 0;
  std::size_t offset = 0;
  static constexpr std::size_t kUnfinished = static_cast<std::size_t>(-1);
  std::size_t end = kUnfinished;
  bool undescribed = false;
  std::size_t raw_offset = 0;
};

struct Stream {
  bool has_header = false;
  std::uint32_t version = 0;  // 0 for a stream without a header
  bool decoded_body = false;  // false: no layout was given; `raw_body` holds all after the header
  std::vector<Field> top;     // what the layout's stream section names
  std::vector<Record> records;
  std::string raw_body;
  std::string trailing;  // bytes after what the layout describes
  // Without a layout: the first record's prefix, when the body starts with one.
  bool has_first_prefix = false;
  std::string first_class;
  std::uint32_t first_version = 0;
  std::size_t body_offset = 0;
  std::size_t size = 0;  // bytes in the whole stream
};

// Where decoding stopped on damaged input. `misfit`: not damage but a layout that does not fit
// a record (its fields do not end at the record's end mark). `undescribed`: no damage either,
// but decoding stopped early at a class or class version that the layout does not describe;
// `stop` then says where and in which record (the rest is kept as bytes).
struct Damage {
  bool found = false;
  bool misfit = false;
  std::size_t offset = 0;
  std::string what;
  bool undescribed = false;
  std::string stop;
};

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_MODEL_H
