// SPDX-License-Identifier: MIT
// torva-inspect: where in a JSON text a value stands, for messages about --encode's input.
//
// The JSON parser keeps no positions, and its document takes the last of two equal keys. These
// walk the text itself (text the parser has accepted, or, for CheckJsonText, one it refused only
// for a number out of range) and name values by the paths the model's reader uses: "stream",
// "objects[2].fields.label", "stream.shapes[][1].r".
//
//   std::string path, what;
//   std::size_t offset = 0;
//   if (!CheckJsonText(text, path, offset, what)) Fail(path + ": " + what + " at byte ...");
//   std::size_t where = OffsetOfPath(text, "objects[0].fields.r");
#ifndef TORVA_TOOLS_STREAMTOOL_JSON_WHERE_H
#define TORVA_TOOLS_STREAMTOOL_JSON_WHERE_H

#include <cstddef>
#include <string>

namespace torva::streamtool {

// False at the first key that appears twice in one object, or the first number too large for a
// double (1e400): `path` names the value, `offset` its first byte, `what` the fault.
bool CheckJsonText(const std::string& text, std::string& path, std::size_t& offset,
                   std::string& what);

// The offset of the first byte of the value at `path`; where no value has that path, that of the
// nearest value around it (0 for the document).
std::size_t OffsetOfPath(const std::string& text, const std::string& path);

// The path a fault message of the model's reader begins with: the text before its first ": ".
std::string PathOfFault(const std::string& message);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_JSON_WHERE_H
