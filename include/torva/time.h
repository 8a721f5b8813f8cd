// Points in time with the built-in daylight rule: TTime.
//
// (Filled in as the family lands.)
#ifndef TORVA_TIME_H
#define TORVA_TIME_H

#include <torva/export.h>

#endif  // TORVA_TIME_H
