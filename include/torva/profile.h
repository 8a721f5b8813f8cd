// Profile (INI) files: TProfile.
//
// (Filled in as the family lands.)
#ifndef TORVA_PROFILE_H
#define TORVA_PROFILE_H

#include <torva/export.h>

#endif  // TORVA_PROFILE_H
