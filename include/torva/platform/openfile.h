// SPDX-License-Identifier: MIT
// Platform layer: the file-open service, in its two non-opening styles.
//
//   OFSTRUCT info{};
//   info.cBytes = 136;                                   // as old callers set it; not relied on
//   if (torva::platform::OpenFile("app.ini", &info, torva::platform::OF_EXIST) != -1)
//     use(info.szPathName);                              // the full path of the file found
//
// Styles:
//   OF_PARSE (0x0100)  a syntax test only: the name is made absolute (the current directory
//                      applied, `\` read as `/`, `.` and `..` resolved lexically) into
//                      szPathName; it fails for an empty name, a component longer than 255
//                      bytes, or a path that does not fit szPathName. No file is touched.
//   OF_EXIST (0x4000)  an existence test: the file must exist, be a regular file and be
//                      readable. A bare name (no separator) is searched for, in this order, in
//                      the current directory, the windows directory, the system directory
//                      (see directories.h), the directory of the running program, and each
//                      directory of $PATH; a name with a separator is taken relative to the
//                      current directory only. szPathName receives the absolute path found.
// Any other style fails. The result is 0 on success and -1 on failure, with nErrCode set to 2
// (file not found) or 3 (bad name).
//
// warning: szPathName is 4,096 bytes, not the 128 of the old record, so that any Linux path fits.
#ifndef TORVA_PLATFORM_OPENFILE_H
#define TORVA_PLATFORM_OPENFILE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstdint>

namespace torva::platform {

constexpr std::uint16_t OF_PARSE = 0x0100;
constexpr std::uint16_t OF_EXIST = 0x4000;

struct OFSTRUCT {
  std::uint8_t cBytes;
  std::uint8_t fFixedDisk;
  std::uint16_t nErrCode;
  std::uint8_t Reserved[4];
  char szPathName[4096];
};

TORVA_API int OpenFile(const char* name, OFSTRUCT* info, std::uint16_t style);

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_OPENFILE_H
