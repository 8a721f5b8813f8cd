// Colour values and colour and metric constants: TColor, TUIMetric.
//
// (Filled in as the family lands.)
#ifndef TORVA_COLOR_H
#define TORVA_COLOR_H

#include <torva/export.h>

#endif  // TORVA_COLOR_H
