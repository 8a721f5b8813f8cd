// Calendar dates: TDate.
//
// (Filled in as the family lands.)
#ifndef TORVA_DATE_H
#define TORVA_DATE_H

#include <torva/export.h>

#endif  // TORVA_DATE_H
