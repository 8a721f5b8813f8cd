// SPDX-License-Identifier: MIT
// torva-inspect: the stream's graph in Graphviz's DOT language, written as it is decoded.
//
// The object graph (the default): the first `max_objects` objects, a node per object (its number,
// class and first few scalar fields) and an edge per pointer, labelled with the field's name and,
// inside a container, the element's index ("shapes[2]", "pairs[1].value", "grid[0][3]"): solid
// for a new record (so nested records draw the tree they form), dashed for a back-reference (to
// the earlier node), with a diamond for an object embedded by value. The stream section is the
// node "stream". Objects past the limit are one node, "more", that says how many there are; the
// pointers from drawn objects to them end there, one edge per object and style (labelled with
// the field, or with the count of pointers when there are more than one).
// The class graph (`classes`): a node per class with its count of objects, an edge per pointer
// field between two classes with its count (a container's elements as "shapes[]").
// Each graph ends with a legend of the edge styles it uses. Everything that comes from the file
// is escaped: control characters as the tool prints them (\xNN), then '"' and '\' with a
// backslash, as DOT's quoted strings need. Where decoding stopped is a comment at the end.
//
//   WriteDot(bytes, &layout, std::cout, damage, DotOptions{20, false});  // the first 20 objects
//
// The default limit keeps the layout by Graphviz's dot to a few seconds on a graph as linked as
// the demo's (a chain with a cross link per object); the README has the timings.
#ifndef TORVA_TOOLS_STREAMTOOL_DOT_H
#define TORVA_TOOLS_STREAMTOOL_DOT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "layout.h"
#include "model.h"

namespace torva::streamtool {

constexpr std::size_t kDefaultMaxObjects = 100;

struct DotOptions {
  std::size_t max_objects = kDefaultMaxObjects;  // the object graph's objects, at least 1
  bool classes = false;                          // the class graph instead
};

void WriteDot(const std::string& bytes, const Layout* layout, std::ostream& out, Damage& damage,
              const DotOptions& options = DotOptions());

// `text` as the inside of a DOT quoted string.
std::string DotEscaped(std::string_view text);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_DOT_H
