// Plane geometry: TPoint, TSize, TRect, TPointL, TPointF.
//
// (Filled in as the family lands.)
#ifndef TORVA_GEOMETRY_H
#define TORVA_GEOMETRY_H

#include <torva/export.h>

#endif  // TORVA_GEOMETRY_H
