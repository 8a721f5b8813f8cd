// Persistent streams: pstream, ipstream, opstream, the type registry and object records.
//
// (Filled in as the family lands.)
#ifndef TORVA_PSTREAM_H
#define TORVA_PSTREAM_H

#include <torva/export.h>

#endif  // TORVA_PSTREAM_H
