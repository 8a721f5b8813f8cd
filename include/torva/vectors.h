// The layered vector templates that the streams and the registry are built on.
//
// (Filled in as the family lands.)
#ifndef TORVA_VECTORS_H
#define TORVA_VECTORS_H

#include <torva/export.h>

#endif  // TORVA_VECTORS_H
