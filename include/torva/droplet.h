// Dropped files and resource ids: TFileDroplet, TResId.
//
// (Filled in as the family lands.)
#ifndef TORVA_DROPLET_H
#define TORVA_DROPLET_H

#include <torva/export.h>

#endif  // TORVA_DROPLET_H
