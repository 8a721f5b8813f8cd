// Platform layer: version and platform flags, the per-thread message queue, system colours.
//
// (Filled in as the family lands.)
#ifndef TORVA_PLATFORM_SYSTEM_H
#define TORVA_PLATFORM_SYSTEM_H

#include <torva/export.h>

#endif  // TORVA_PLATFORM_SYSTEM_H
