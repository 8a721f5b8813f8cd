// The export macro of libtorva.
//
// The library is built with hidden visibility: only declarations marked TORVA_API are part of the
// shared object's interface. Clients never define TORVA_BUILDING; a static build defines
// TORVA_STATIC for library and clients alike (the CMake target and torva.pc do it).
#ifndef TORVA_EXPORT_H
#define TORVA_EXPORT_H

#if defined(TORVA_STATIC)
#define TORVA_API
#else
#define TORVA_API __attribute__((visibility("default")))
#endif

#endif  // TORVA_EXPORT_H
