// SPDX-License-Identifier: MIT
// Feeds torva-inspect's decoder a layout and a stream: the input is the layout text, a line
// "%%", then the stream's bytes. The outline and the JSON written as the bytes are decoded must
// be those of the decoded model, and the graph and the summary must be written; whatever decodes
// without damage must encode back to the very same bytes, directly and through JSON text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "convert.h"
#include "decoder.h"
#include "dot.h"
#include "encoder.h"
#include "json_out.h"
#include "layout.h"
#include "outline.h"

using namespace torva::streamtool;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n%%\n");
  Layout layout;
  const Layout* used = nullptr;
  std::string bytes = input;
  if (split != std::string::npos) {
    std::string error;
    if (layout.Parse(input.substr(0, split), error)) used = &layout;
    bytes = input.substr(split + 4);
  }
  Stream stream;
  Damage damage;
  Decode(bytes, used, stream, damage);
  std::ostringstream outline, streamed, streamed_json, graph, summary;
  WriteOutline(stream, outline, damage);
  Damage again;
  WriteOutline(bytes, used, streamed, again);
  if (streamed.str() != outline.str() || again.found != damage.found) __builtin_trap();
  const Json json = ToJson(stream, damage);
  WriteJson(bytes, used, streamed_json, again);
  if (streamed_json.str() != JsonText(json, 2) + "\n") __builtin_trap();
  WriteDot(bytes, used, graph, again);
  // Both graphs, the object graph cut short after a few objects.
  WriteDot(bytes, used, graph, again, DotOptions{2, false});
  WriteDot(bytes, used, graph, again, DotOptions{1, true});
  WriteSummary(bytes, used, summary, again);
  const std::string text = JsonText(json, -1);
  if (damage.found) return 0;

  std::string encoded, error;
  if (!Encode(stream, encoded, error) || encoded != bytes) __builtin_trap();
  Stream back;
  if (!FromJson(Json::parse(text), used, back, error)) __builtin_trap();
  if (!Encode(back, encoded, error) || encoded != bytes) __builtin_trap();
  return 0;
}
