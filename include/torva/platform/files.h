// Platform layer: the file services (full and short paths, temporary names, directories, file
// times, attributes, find-first and find-next, titles).
//
// (Filled in as the family lands.)
#ifndef TORVA_PLATFORM_FILES_H
#define TORVA_PLATFORM_FILES_H

#include <torva/export.h>

#endif  // TORVA_PLATFORM_FILES_H
