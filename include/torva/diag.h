// SPDX-License-Identifier: MIT
// Diagnostic switches read from the "Diagnostics" section of a profile.
//
// An application's diagnostic code asks whether a named group is on, and at which level:
//
//   ; app.ini
//   [Diagnostics]
//   Enabled=1
//   KITCORE=1 2
//
//   if (torva::GetDiagEnabled("app.ini", "KITCORE", 0))          // 1
//     trace_level = torva::GetDiagLevel("app.ini", "KITCORE", 0);  // 2
//
// A group's value holds up to two numbers separated by spaces (a tab does not separate them):
// first the on/off value, then the level. Only its first 31 characters count. Each number is
// read like the C library's decimal conversion (leading white space, a sign, digits up to the
// first other character, 0 with no digit) and its low 8 bits are returned, so 300 reads as 44.
// The file name follows TProfile's rules; null selects the main profile.
//
// warning: the master switch "Enabled" is read once, by the first GetDiagEnabled call in the life
// of the library and from the file that call names; every later call, whatever file it names,
// uses that value, and changing it in the file has no effect until the library is loaded again.
#ifndef TORVA_DIAG_H
#define TORVA_DIAG_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

namespace torva {

// The group's on/off value: 0 when the master switch is 0, else the first number of the group's
// value, or `defEnabled` when the value is empty or all spaces.
TORVA_API unsigned char GetDiagEnabled(const char* fileName, const char* groupName,
                                       unsigned char defEnabled);

// The group's level: the second number of its value, or `defLevel` when there is none. The master
// switch does not affect it.
TORVA_API unsigned char GetDiagLevel(const char* fileName, const char* groupName,
                                     unsigned char defLevel);

// The library's own diagnostic group record: the marker "$*$*$*" and its zero, the bytes 3, 0
// and 4, then the group name "KITCORE" with its zero, twice. Nothing in the library reads it.
constexpr unsigned kDiagGroupRecordSize = 26;
extern TORVA_API const unsigned char DiagGroupRecord[kDiagGroupRecordSize];

}  // namespace torva

#endif  // C++17
#endif  // TORVA_DIAG_H
