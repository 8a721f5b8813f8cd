// Platform layer: drop records and their query services.
//
// (Filled in as the family lands.)
#ifndef TORVA_PLATFORM_DROP_H
#define TORVA_PLATFORM_DROP_H

#include <torva/export.h>

#endif  // TORVA_PLATFORM_DROP_H
