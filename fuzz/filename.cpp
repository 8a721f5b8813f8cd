// SPDX-License-Identifier: MIT
// Feeds arbitrary text to the file-name parser and composes every selection of its parts.
#include <torva/filename.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as C does
  torva::TFileName name(text.c_str());
  std::size_t total = 0;
  for (unsigned int mask = 0; mask <= torva::TFileName::AllParts; ++mask) {
    total += name.GetParts(mask).size();
    total += name.HasParts(mask) ? 1 : 0;
  }
  total += name.Squeezed(static_cast<int>(size % 64)).size();
  // The forms resolve the text against the current directory; no file is touched.
  total += name.Canonical(size % 2 == 0).size() + name.ShortName(false).size();
  total += name.Title().size();
  // Parsing the composed text again must be as safe as parsing the input.
  torva::TFileName again(name.GetParts(torva::TFileName::AllParts));
  total += again.GetParts(torva::TFileName::AllParts).size();
  torva::TFileName parts(text.c_str(), text.c_str(), text.c_str(), text.c_str(), text.c_str());
  total += parts.GetParts(torva::TFileName::AllParts).size();
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
