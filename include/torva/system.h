// System queries (TSystem) and registration links (TRegLink).
//
// (Filled in as the family lands.)
#ifndef TORVA_SYSTEM_H
#define TORVA_SYSTEM_H

#include <torva/export.h>

#endif  // TORVA_SYSTEM_H
