// SPDX-License-Identifier: MIT
// torva-inspect: the model as JSON and as a readable outline, and JSON back to the model.
//
// JSON form (keys in this order):
//   {"header": {"version": 257} | null,          null: a stream without a header
//    "stream": {FIELDS},                          what the layout's stream section names
//    "objects": [{"object": 1, "class": "TCircle", "version": 1, "offset": 5,
//                 "fields": {FIELDS}, "raw": HEX}, ...],
//    "trailing": HEX,                             bytes after the described content, if any
//    "raw": HEX,                                  instead of stream and objects: no layout
//    "damage": {"offset": N, "what": TEXT}}       where decoding stopped, if it did
// Field values by type: numbers for byte, word16, word32 and word; a string (null for the null
// string, {"hex": HEX} for bytes that are not UTF-8) for string; HEX for bytes N; null,
// {"ref": N} or {"new": N} for a pointer; {"embedded": N} for an object; an object of fields
// for a base part; "YYYY-MM-DD" for a date and "YYYY-MM-DDTHH:MM:SSZ" (GMT) for a time (or the
// raw number where it has no such form); [x, y], [cx, cy] and [left, top, right, bottom] for the
// geometry types ({"bits": [X, Y]} for a pointf that is not finite); {"id": N} or
// {"name": TEXT} for a resource id (an id read with a kind word other than 1, or with non-zero
// padding bytes, also carries "kind" and "padding", so that it is written back as it was read);
// a signed number for int8 to int64; true or false for bool; a number for a float32 or
// float64 that is finite and not -0 (it converts back to the same bits), {"bits": N} (the bit
// pattern as an unsigned integer) for any other, NaN payloads, infinities and -0 included; a
// string as for string (never null) for cstring. A repeat is two keys: NAME, its count, and
// NAME "[]", an array of its repetitions, each an object of the group's fields; a when group
// is the key "when NAME = VALUE", an object of its fields, present only when NAME has VALUE.
// The text puts each key and item on a line of its own, but the items of an array of numbers
// (a run's repetitions, a point's words) stand 16 a line (JsonText).
// Objects are listed flat, in number order: a record nested in the stream is a {"new": N} where it
// stands. "offset" and "damage" are for reading only. The program writes this text as it decodes
// (json_out.h); reading it back (FromJson) builds the whole model in memory.
#ifndef TORVA_TOOLS_STREAMTOOL_CONVERT_H
#define TORVA_TOOLS_STREAMTOOL_CONVERT_H

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "layout.h"
#include "model.h"

namespace torva::streamtool {

using Json = nlohmann::ordered_json;

Json ToJson(const Stream& stream, const Damage& damage);

// The numbers an array of numbers (a run's, a point's) shows on one line of the JSON text.
constexpr std::size_t kNumbersPerLine = 16;

// The JSON text of `json`, with every control character escaped (DEL and U+0080..U+009F too,
// which the JSON writer would pass raw). With an `indent` of 0 or more, each key and item stands
// on a line of its own as the JSON writer puts it, but the items of an array of numbers stand
// kNumbersPerLine a line ([1, 2, 3]); with -1, all is on one line.
std::string JsonText(const Json& json, int indent);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& s);

// Rebuilds the model from JSON with the types the layout gives (a JSON without a layout's
// content, only "raw", needs none: `layout` may then be null). False with `error` set on a fault.
bool FromJson(const Json& json, const Layout* layout, Stream& stream, std::string& error);

// Lines of offset, 16 bytes in hex and their printable characters.
void WriteHexDump(std::string_view bytes, std::size_t first_offset, const std::string& indent,
                  std::ostream& out);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_CONVERT_H
