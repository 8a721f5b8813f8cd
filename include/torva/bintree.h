// The untyped binary search tree base and its internal and external iterators.
//
// (Filled in as the family lands.)
#ifndef TORVA_BINTREE_H
#define TORVA_BINTREE_H

#include <torva/export.h>

#endif  // TORVA_BINTREE_H
