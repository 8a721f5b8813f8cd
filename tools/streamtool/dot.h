// SPDX-License-Identifier: MIT
// torva-inspect: the stream's object graph in Graphviz's DOT language, written as it is decoded.
//
// Up to kMaxObjectNodes objects, a node per object (its number, class and first few scalar
// fields) and an edge per pointer, labelled with the field's name: solid for a new record (so
// nested records draw the tree they form), dashed for a back-reference (to the earlier node),
// with a diamond for an object embedded by value. The stream section is the node "stream".
// Past that many objects the class graph is drawn instead: a node per class with its count of
// objects, an edge per pointer field between two classes with its count. Everything that comes
// from the file is escaped: control characters as the tool prints them (\xNN), then '"' and '\'
// with a backslash, as DOT's quoted strings need. Where decoding stopped is a comment at the end.
#ifndef TORVA_TOOLS_STREAMTOOL_DOT_H
#define TORVA_TOOLS_STREAMTOOL_DOT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "layout.h"
#include "model.h"

namespace torva::streamtool {

constexpr std::size_t kMaxObjectNodes = 500;

void WriteDot(const std::string& bytes, const Layout* layout, std::ostream& out, Damage& damage);

// `text` as the inside of a DOT quoted string.
std::string DotEscaped(std::string_view text);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_DOT_H
