// SPDX-License-Identifier: MIT
// Our stand-in, on Linux, for the operating-system services the library was written against.
//
// Everything lives in namespace torva::platform, under the name of the service it replaces, with
// the results the library relies on. Each group of services has a header of its own below.
// Settings (all read from the environment):
//   TORVA_WINDIR    the windows directory; default $XDG_DATA_HOME/torva/windows
//                   (or ~/.local/share/torva/windows)
//   TORVA_SYSDIR    the system directory; default <windows directory>/system
//   TMPDIR          where temporary files go; default /tmp
//   TORVA_PLATFORM_VERSION  the version the platform reports: "MAJOR.MINOR", optionally
//                   ",nt" for the NT layer ("3.10", "4.0", "3.10,nt"); read once at load;
//                   default 3.95
//   TORVA_DRIVE_<X> the absolute directory standing for the root of drive X: (X a capital
//                   letter); unset, the drive is unmapped and names on it reach no file
#ifndef TORVA_PLATFORM_H
#define TORVA_PLATFORM_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/platform/directories.h>
#include <torva/platform/drop.h>
#include <torva/platform/files.h>
#include <torva/platform/openfile.h>
#include <torva/platform/profile.h>
#include <torva/platform/system.h>

#endif  // C++17
#endif  // TORVA_PLATFORM_H
