// The command-line tokenizer: TCmdLine.
//
// (Filled in as the family lands.)
#ifndef TORVA_CMDLINE_H
#define TORVA_CMDLINE_H

#include <torva/export.h>

#endif  // TORVA_CMDLINE_H
