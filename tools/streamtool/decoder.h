// SPDX-License-Identifier: MIT
// torva-inspect: bytes of a persistent stream to events, and to the model.
//
// The stream is: an optional header (':' then the word32 version), then what the layout's stream
// section names. Records nest as deep as the stream does; the decoder keeps its own stack, so a
// chain of any length decodes without recursion.
//
// The decoder reports what it reads to a Sink, in stream order, as it reads it: the outline,
// the summary and the graph are written from these events without keeping the stream's content;
// the model (Stream) is one more sink. Only whole fields are reported: a field that the input
// cuts short is not. Every group and record begun is ended, on damage too.
#ifndef TORVA_TOOLS_STREAMTOOL_DECODER_H
#define TORVA_TOOLS_STREAMTOOL_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "layout.h"
#include "model.h"

namespace torva::streamtool {

// The bytes of one element of a run: 1, 2, 4 or 8 for the integer kinds byte, word16, word32,
// word (2 in a stream of `version` 0), int8, int16, int32 and int64; 0 for any other kind.
std::size_t RunWidth(FieldType type, std::uint32_t version);

// A run: every repetition of a repeat whose group is one field of a kind with a RunWidth, read
// at once. Decoding one frame per element costs most of the time of a file of numbers; a run is
// one event, and the outline and the JSON print it compactly (see the manual).
struct Run {
  std::string_view items_name;  // the repeat's NAME "[]"
  std::string_view item_name;   // the group's one field
  FieldType type = FieldType::kByte;
  std::size_t width = 0;    // RunWidth of `type`
  std::uint32_t count = 0;  // the repetitions
  std::string_view bytes;   // count * width bytes, as the stream holds them
  // Element `i` as a decoded field would hold it, and as the integer it is.
  Value At(std::size_t i) const;
  std::int64_t Integer(std::size_t i) const;
};

// Calls `visit` with each element of `run` in turn, as the integer it is (Run::Integer's value,
// as an int32 for the kinds narrower than 4 bytes, else as the kind's own integer type): the kind
// and width are settled once for the whole run rather than once per element.
template <typename Visit>
void ForEachInteger(const Run& run, Visit&& visit);

// The run a repeat of the model keeps packed (Value::run), in a stream of `version`.
Run RunOf(const Value& repeat, std::uint32_t version);

class Sink {
 public:
  virtual ~Sink() = default;
  // The header is read: `head` holds what Stream holds before the body (has_header, version,
  // decoded_body, body_offset, size, and the first record's prefix without a layout).
  virtual void Begin(const Stream& head) { (void)head; }
  // Without a layout: every byte after the header.
  virtual void RawBody(std::string_view body) { (void)body; }
  // A field read whole: a kind with a codec, a null pointer or a back-reference.
  virtual void OnField(std::string_view name, const Value& value) {
    (void)name;
    (void)value;
  }
  // A new pointer's or an embedded object's (`type`) record has begun: its prefix is read.
  virtual void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) {
    (void)name;
    (void)type;
    (void)record;
  }
  // The record's prefix could not be read (damage follows).
  virtual void RecordNotRead(std::string_view name, FieldType type) {
    (void)name;
    (void)type;
  }
  // In a flat decoding (DecodeFlat): a record nested here, which is not decoded.
  virtual void NestedRecord(std::string_view name, FieldType type, std::uint32_t number) {
    (void)name;
    (void)type;
    (void)number;
  }
  // The record ends: read to its suffix, stopped by damage, or undescribed (`raw`, the bytes from
  // raw_offset to the end of the stream, are then all that is left).
  virtual void EndRecord(const RecordHead& record, std::string_view raw) {
    (void)record;
    (void)raw;
  }
  // A base part (`detail` its class), a repeat (`count` its count, `count_type` its width,
  // `detail` the name of its repetitions, NAME "[]"), a when group, or one repetition of a
  // repeat (kGroup, named NAME "[]").
  virtual void BeginGroup(std::string_view name, FieldType type, std::uint32_t count,
                          FieldType count_type, std::string_view detail) {
    (void)name;
    (void)type;
    (void)count;
    (void)count_type;
    (void)detail;
  }
  virtual void EndGroup() {}
  // Inside a repeat's BeginGroup and EndGroup: all its repetitions as one run. By default they are
  // reported one by one, a group (kGroup) holding one field each.
  virtual void OnRun(const Run& run);
  // Decoding is over: `trailing` is what follows the described content (empty after damage).
  virtual void End(std::string_view trailing, const Damage& damage) {
    (void)trailing;
    (void)damage;
  }
};

// Decodes `bytes` with `layout` (null: header and the first record's prefix only, the rest
// reported as raw bytes) into `sink`, up to any damage, which goes to `damage`. `records`, when
// given, receives every record begun, in number order, with its end.
void DecodeEvents(const std::string& bytes, const Layout* layout, Sink& sink, Damage& damage,
                  std::vector<RecordHead>* records = nullptr);

// Decodes sections again, one at a time and flat: the stream section (`number` 0) or record
// `number`, reporting the records nested in it as NestedRecord without decoding them. `records`
// is what DecodeEvents gave for the same bytes and layout. A section stops quietly where the
// full decoding met damage or an undescribed class.
class FlatDecoder {
 public:
  FlatDecoder(const std::string& bytes, const Layout& layout,
              const std::vector<RecordHead>& records);
  ~FlatDecoder();
  FlatDecoder(const FlatDecoder&) = delete;
  FlatDecoder& operator=(const FlatDecoder&) = delete;

  void Section(std::uint32_t number, Sink& sink);

 private:
  struct State;
  const std::string& bytes_;
  const Layout& layout_;
  const std::vector<RecordHead>& records_;
  std::unique_ptr<State> state_;  // made at the first section, kept for the others
};

// The model: a sink that keeps everything.
void Decode(const std::string& bytes, const Layout* layout, Stream& stream, Damage& damage);

// Reports the model's content to `sink`, as decoding it would.
void Replay(const Stream& stream, const Damage& damage, Sink& sink);

// Where decoding stopped at a record that the layout does not describe (an undescribed
// RecordHead): "decoding stopped at byte 40: the layout does not describe what follows in
// record #2 (TBox, data version 2)".
std::string UndescribedStop(const RecordHead& record);

// Readable descriptions of a stream version.
std::string DescribeVersion(const Stream& stream);

namespace run_detail {

// `Int`'s bytes at `p`, little-endian whatever the machine.
template <typename Int>
Int LoadLittle(const char* p) {
  std::uint64_t bits = 0;
  for (std::size_t b = sizeof(Int); b-- > 0;) bits = bits << 8 | static_cast<std::uint8_t>(p[b]);
  return static_cast<Int>(bits);  // the low bytes; for a signed Int, the top one holds the sign
}

template <typename Int, typename Visit>
void EachOf(const Run& run, Visit& visit) {
  // Each in its own width: printing a 32-bit number through a 64-bit one took 1.2 times as long
  // (BM_InspectOutline/Numbers).
  using Widened = std::conditional_t<(sizeof(Int) < 4), std::int32_t, Int>;
  const char* p = run.bytes.data();
  for (std::size_t i = 0; i < run.count; ++i, p += sizeof(Int)) {
    visit(static_cast<Widened>(LoadLittle<Int>(p)));
  }
}

}  // namespace run_detail

template <typename Visit>
void ForEachInteger(const Run& run, Visit&& visit) {
  using run_detail::EachOf;
  switch (run.type) {
    case FieldType::kByte:
      return EachOf<std::uint8_t>(run, visit);
    case FieldType::kInt8:
      return EachOf<std::int8_t>(run, visit);
    case FieldType::kWord16:
    case FieldType::kWord:
      if (run.width == 2) return EachOf<std::uint16_t>(run, visit);
      return EachOf<std::uint32_t>(run, visit);
    case FieldType::kInt16:
      return EachOf<std::int16_t>(run, visit);
    case FieldType::kWord32:
      return EachOf<std::uint32_t>(run, visit);
    case FieldType::kInt32:
      return EachOf<std::int32_t>(run, visit);
    case FieldType::kInt64:
      return EachOf<std::int64_t>(run, visit);
    default:
      return;
  }
}

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_DECODER_H
