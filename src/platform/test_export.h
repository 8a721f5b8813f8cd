// SPDX-License-Identifier: MIT
// The export macro of names the library's own tests call and no client may use.
//
// TORVA_API marks the interface of libtorva.so.1; TORVA_TEST_API marks the few internal entry
// points (the system-call table of the POSIX layer and the layer's operations) that the tests
// linked against the shared object need to reach. They stay out of the public headers, and the
// exports test lists each of them by name, so that adding one is a visible decision.
#ifndef TORVA_PLATFORM_TEST_EXPORT_H
#define TORVA_PLATFORM_TEST_EXPORT_H

#ifndef TORVA_TEST_API
#if defined(TORVA_STATIC)
#define TORVA_TEST_API
#else
#define TORVA_TEST_API __attribute__((visibility("default")))
#endif
#endif

#endif  // TORVA_PLATFORM_TEST_EXPORT_H
