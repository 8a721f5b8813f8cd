// SPDX-License-Identifier: MIT
// Every public header of the library.
#ifndef TORVA_TORVA_H
#define TORVA_TORVA_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <torva/bintree.h>
#include <torva/cmdline.h>
#include <torva/color.h>
#include <torva/date.h>
#include <torva/declared.h>
#include <torva/diag.h>
#include <torva/droplet.h>
#include <torva/file.h>
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/frame.h>
#include <torva/geometry.h>
#include <torva/msgthread.h>
#include <torva/platform.h>
#include <torva/profile.h>
#include <torva/pstream.h>
#include <torva/system.h>
#include <torva/time.h>
#include <torva/vectors.h>
#include <torva/version.h>

#endif  // C++17
#endif  // TORVA_TORVA_H
