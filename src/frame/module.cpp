// SPDX-License-Identifier: MIT
// Load and unload of the library.
//
// On Linux the loader runs ELF constructors when the shared object is mapped (and before main in
// a static link); that is where the start-up routine runs the four initialisers in their fixed
// order. The library registers no exit work, so the unload side is empty.
#include <torva/frame.h>

#include "startup.h"

namespace torva::detail {

const int kStartupAnchor = 1;

namespace {

// The start-up routine. It depends on nothing built by another C++ static initialiser: every
// initialiser computes its values from the platform layer alone, so running before or after the
// other constructors of the library makes no difference.
__attribute__((constructor)) void LoadLibrary() {
  InitTimes();
  InitFileNames();
  InitColors();
  InitMetrics();
}

}  // namespace
}  // namespace torva::detail

extern "C" std::int16_t WEP(std::int16_t /*reason*/) { return 1; }
