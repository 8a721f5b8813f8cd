// torva-inspect: layout files, which tell the tool what each class's data holds.
//
// A layout is plain text, one declaration a line; `#` starts a comment, blank lines are ignored.
//
//   layout   := { line }
//   line     := "stream:"                              what follows the header, in order
//             | "class" NAME VERSIONS ":"              a class's data, for those data versions
//             | TYPE NAME                              a field of the section above (indented)
//   VERSIONS := N | N "-" M | "*"                      decimal; "*" is every version
//   TYPE     := byte | word16 | word32 | word | string | bytes N | pointer | object
//             | base CLASS [N] | date | time | point | size | rect | pointl | pointf | resid
//
// `pointer` is an object pointer (null, back-reference or new record), `object` an object
// embedded by value (a bare record), `base CLASS [N]` the fields of CLASS written by its streamer
// inside this record, for data version N (default: this record's data version). Without a
// stream section the stream is read as one object pointer named `root`.
//
// Example, broken down:
//
//   stream:
//       pointer root          # the file holds one pointer to the root object
//   class TShape *:           # every data version of TShape
//       string label
//       pointer next
//   class TCircle 1-2:        # data versions 1 and 2 of TCircle
//       base TShape           # first TShape's fields, then
//       word32 r              # the radius
#ifndef TORVA_TOOLS_INSPECT_LAYOUT_H
#define TORVA_TOOLS_INSPECT_LAYOUT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model.h"

namespace torva::inspect {

struct FieldDecl {
  FieldType type = FieldType::kByte;
  std::string name;
  std::uint32_t count = 0;         // bytes N
  std::string base_class;          // base CLASS
  bool base_has_version = false;   // base CLASS N
  std::uint32_t base_version = 0;  //
};

struct ClassLayout {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::vector<FieldDecl> fields;
};

class Layout {
 public:
  // Parses `text`. On a fault returns false and sets `error` to "line N: what".
  bool Parse(const std::string& text, std::string& error);

  // The fields of `class_name` at `version`, or null when the layout does not describe it.
  const std::vector<FieldDecl>* Find(const std::string& class_name, std::uint32_t version) const;

  const std::vector<FieldDecl>& stream() const { return stream_; }

 private:
  bool CheckBases(std::string& error) const;

  std::vector<FieldDecl> stream_;
  std::map<std::string, std::vector<ClassLayout>> classes_;
};

}  // namespace torva::inspect

#endif  // TORVA_TOOLS_INSPECT_LAYOUT_H
