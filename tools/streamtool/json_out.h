// SPDX-License-Identifier: MIT
// torva-inspect: the stream as JSON text, written as it is decoded.
//
// The text is the one JsonText(ToJson(model), 2) gives (convert.h documents the form), but the
// document is never built: a first decoding finds where each record begins and ends, then each
// section is decoded again on its own, flat (its nested records named, not entered), and
// written out, so that the objects come out flat and in number order while memory holds only
// the bytes and a few words per record.
#ifndef TORVA_TOOLS_STREAMTOOL_JSON_OUT_H
#define TORVA_TOOLS_STREAMTOOL_JSON_OUT_H

#include <ostream>
#include <string>

#include "layout.h"
#include "model.h"

namespace torva::streamtool {

// Writes the JSON of `bytes`, decoded with `layout` (null: the header and the bytes), and a line
// break; `damage` says where decoding stopped.
void WriteJson(const std::string& bytes, const Layout* layout, std::ostream& out, Damage& damage);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_JSON_OUT_H
