// SPDX-License-Identifier: MIT
// Must not compile: a declared vector of elements that take no bytes, whose damaged count would
// spin through four billion elements without reading a byte.
#include <torva/declared.h>

#include <variant>
#include <vector>

struct Empties : torva::TStreamableBase {
  std::vector<std::monostate> none;
};

static const torva::TDeclaredClass<Empties> kEmpties("TEmpties", 1, {{"none", &Empties::none}});
