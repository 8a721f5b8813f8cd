// Platform layer: the six profile services and the file-open existence test.
//
// (Filled in as the family lands.)
#ifndef TORVA_PLATFORM_PROFILE_H
#define TORVA_PLATFORM_PROFILE_H

#include <torva/export.h>

#endif  // TORVA_PLATFORM_PROFILE_H
