// SPDX-License-Identifier: MIT
// torva-inspect: one codec per field kind.
//
// A codec holds everything the tool knows about one kind of field: its name in a layout, whether
// it takes a byte count, how it is read from the stream and written back, its JSON form both
// ways, and its outline text. The layout parser, the decoder, the encoder, the JSON walkers and
// the outline loop over this table; adding a kind is one entry in kCodecs (codecs.cpp) and an
// enumerator in FieldType (model.h).
//
// The structural kinds (pointer, object, base, repeat, when and a repeat's group) have entries
// too, for their names, but no functions: they open records, sections and groups, which the
// walkers handle themselves. The standard-type forms are rows where their bytes are one value
// (uint64, duration, timepoint, an optional's presence byte, a variant's index); the containers
// and an optional's or variant's group are words that the layout parser turns into a repeat or
// when groups (layout.h).
#ifndef TORVA_TOOLS_STREAMTOOL_CODECS_H
#define TORVA_TOOLS_STREAMTOOL_CODECS_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "layout.h"
#include "model.h"
#include "wire_io.h"

namespace torva::streamtool {

using Json = nlohmann::ordered_json;

// Thrown on JSON that does not fit the layout; caught by FromJson.
struct JsonFault {
  std::string what;
};

struct Codec {
  FieldType type;
  const char* name;  // as a layout names it
  bool takes_count;  // "NAME N FIELD": a byte count before the field's name
  // Reads the field's bytes into `value` (the Reader throws Damaged when they stop short).
  void (*decode)(Reader& in, const FieldDecl& decl, Value& value);
  // Writes `value` (EncodeError when it does not fit the stream's version; `where` names it).
  void (*encode)(Writer& out, const Value& value, std::string_view where);
  // The JSON form; `version` is the stream's (coordinates are 16-bit without a header).
  Json (*to_json)(const Value& value, std::uint32_t version);
  // The value of a JSON form (JsonFault, naming `at`, when it has none).
  void (*from_json)(const Json& j, const FieldDecl& decl, std::uint32_t version,
                    const std::string& at, Value& value);
  // The outline text after "NAME: KIND ".
  std::string (*outline)(const Value& value, std::uint32_t version);

  bool Structural() const { return decode == nullptr; }
};

// The codec of `type` (every FieldType has one).
const Codec& CodecOf(FieldType type);
// The codec a layout names `name`, or null.
const Codec* CodecNamed(std::string_view name);

// The value of an integer field (byte, word16, word32, word, int8 to int64, bool, duration,
// optional, variant, a repeat's count) as a signed number; false for every other kind (uint64
// among them: it does not fit).
bool IntegerOf(const Value& v, std::int64_t& out);
bool IsInteger(FieldType type);

// ---- helpers the walkers share with the codecs -----------------------------------------------

std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex, const std::string& where);
// A string as JSON: text when it is UTF-8, {"hex": HEX} otherwise, null for the null string.
Json TextJson(const std::string& text, bool is_null);
void TextFromJson(const Json& j, const std::string& where, std::string& text, bool& is_null);
// A non-negative integer up to `max`.
std::uint32_t Unsigned(const Json& j, std::uint64_t max, const std::string& where);
// A string between quotes with its control characters escaped; "null string" for the null one.
std::string Quoted(const std::string& text, bool is_null);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_CODECS_H
