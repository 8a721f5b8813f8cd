// SPDX-License-Identifier: MIT
// The export macro of libtorva.
//
// The library is built with hidden visibility: only declarations marked TORVA_API are part of the
// shared object's interface. Clients never define TORVA_BUILDING; a static build defines
// TORVA_STATIC for library and clients alike (the CMake target and torva.pc do it).
#ifndef TORVA_EXPORT_H
#define TORVA_EXPORT_H

// Every public header includes this one first and skips its own body below C++17, so an older
// language level stops here with this one message and nothing else.
#if !defined(__cplusplus) || __cplusplus < 201703L
#error "TORVA needs C++17 or later: compile with -std=c++17 (the target torva::torva asks for it)"
#endif

#if defined(TORVA_STATIC)
#define TORVA_API
#else
#define TORVA_API __attribute__((visibility("default")))
#endif

// A private member of an exported class that only the library's own sources call: it stays out of
// the shared object's export table, so the helpers can change without changing the interface.
// (Private members that inline header code calls must stay exported and go without it.)
#define TORVA_LOCAL __attribute__((visibility("hidden")))

// An inline member of an exported class that an earlier release defined in the library: callers
// now inline it, and the library still emits and exports one copy of it (`used` makes it emit a
// copy nothing inside it calls) for programs built against the headers of that release.
#if defined(TORVA_BUILDING) && !defined(TORVA_STATIC)
#define TORVA_INLINE_API __attribute__((visibility("default"), used))
#else
#define TORVA_INLINE_API
#endif

#endif  // TORVA_EXPORT_H
