// SPDX-License-Identifier: MIT
// Feeds torva-inspect's encoder a layout and JSON: the input is the layout text, a line "%%",
// then the JSON text. JSON the encoder takes must give a stream that decodes without damage to
// the same model (its JSON, the offsets aside, is the JSON read), and that encodes back to the
// very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert.h"
#include "decoder.h"
#include "encoder.h"
#include "json_where.h"
#include "layout.h"

using namespace torva::streamtool;

namespace {

// The model's JSON without what only reading gives: the objects' offsets.
Json WithoutOffsets(Json json) {
  if (json.contains("objects")) {
    for (Json& object : json["objects"]) object.erase("offset");
  }
  return json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n%%\n");
  if (split == std::string::npos) return 0;
  Layout layout;
  std::string error;
  if (!layout.Parse(input.substr(0, split), error)) return 0;
  const std::string text = input.substr(split + 4);
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception&) {
    return 0;
  }
  std::string path, what;
  std::size_t offset = 0;
  if (!CheckJsonText(text, path, offset, what)) return 0;
  OffsetOfPath(text, path);
  Stream stream;
  if (!FromJson(json, &layout, stream, error)) {
    if (OffsetOfPath(text, PathOfFault(error)) > text.size()) __builtin_trap();
    return 0;
  }
  std::string bytes;
  if (!Encode(stream, bytes, error)) return 0;
  Stream decoded;
  Damage damage;
  Decode(bytes, &layout, decoded, damage);
  if (damage.found) __builtin_trap();
  const Damage none;
  if (WithoutOffsets(ToJson(decoded, none)) != WithoutOffsets(ToJson(stream, none))) {
    __builtin_trap();
  }
  std::string again;
  if (!Encode(decoded, again, error) || again != bytes) __builtin_trap();
  return 0;
}
