// File handles and file status: TFile, TFileStatus, TFindData.
//
// (Filled in as the family lands.)
#ifndef TORVA_FILE_H
#define TORVA_FILE_H

#include <torva/export.h>

#endif  // TORVA_FILE_H
