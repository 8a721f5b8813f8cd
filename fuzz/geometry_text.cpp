// SPDX-License-Identifier: MIT
// Reads the text forms of the geometry types from arbitrary text, and resource ids and geometry
// from arbitrary stream bytes: no input may crash, read out of bounds or leak (a resource name
// read belongs to the caller, who releases it).
#include <torva/droplet.h>
#include <torva/geometry.h>
#include <torva/pstream.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::istringstream text(input);
  torva::TPoint point;
  torva::TSize extent;
  torva::TRect rect;
  torva::TPointL pointl;
  torva::TPointF pointf;
  text >> point >> extent >> rect >> pointl >> pointf;

  std::stringbuf bytes(input);
  torva::ipstream in(&bytes);
  for (int i = 0; i < 64 && in.good(); ++i) {
    torva::TResId id;
    in >> id;
    if (id.IsString()) delete[] id.GetString();
    in >> point >> rect >> pointl;
  }
  return 0;
}
