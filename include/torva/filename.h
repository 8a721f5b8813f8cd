// File names, their forms and operations: TFileName, TFileNameIterator.
//
// (Filled in as the family lands.)
#ifndef TORVA_FILENAME_H
#define TORVA_FILENAME_H

#include <torva/export.h>

#endif  // TORVA_FILENAME_H
