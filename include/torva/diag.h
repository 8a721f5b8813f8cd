// Diagnostic switches read from the "Diagnostics" section of a profile.
//
// (Filled in as the family lands.)
#ifndef TORVA_DIAG_H
#define TORVA_DIAG_H

#include <torva/export.h>

#endif  // TORVA_DIAG_H
