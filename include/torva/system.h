// SPDX-License-Identifier: MIT
// System queries (TSystem) and registration links (TRegLink).
//
// TSystem answers what platform the library runs on. Its answers come from the platform layer's
// version and flags queries, are computed on first use and kept for the life of the library
// (the processor class excepted, which is probed on every call):
//
//   if (torva::TSystem::IsWin95()) { /* the newer generation: 3D interface, more colours */ }
//   std::uint16_t v = torva::TSystem::GetVersion();  // 0x035F for 3.95: major high, minor low
//
// TRegLink ties registration lists together in a singly linked chain whose head pointer the
// caller owns:
//
//   torva::TRegLink* head = nullptr;
//   torva::TRegLink a(listA, head), b(listB, head);    // head -> a -> b
//   torva::TRegLink::RemoveLink(head, a);              // head -> b
#ifndef TORVA_SYSTEM_H
#define TORVA_SYSTEM_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstdint>

namespace torva {

// Queries about the platform; all static.
class TORVA_API TSystem {
 public:
  // True when the platform runs as the 16-bit layer of the NT family. Cached.
  static bool IsWoW();
  // True when the platform's version is 3.95 or later. Cached.
  static bool IsWin95();
  // True when the platform draws the three-dimensional interface: the same answer as IsWin95.
  static bool Has3dUI();
  // The platform version, major number in the high byte, minor in the low byte (3.10 gives
  // 0x030A). Cached: only the first call asks the platform.
  static std::uint16_t GetVersion();
  // The high 16 bits of the platform's version word, unchanged. Cached.
  static std::uint16_t GetVersionFlags();
  // The processor class: 0 when the alignment-check flag cannot be set (80386 class), 1 when
  // the identification flag cannot be set (80486 class), otherwise 2. Probed on every call; on
  // processors without those flags (not x86) the answer is 2.
  static std::uint16_t GetProcessorType();
};

// A registration list; the type is defined by the code that keeps such lists.
class TRegList;

// A link of a chain of registration lists. A link does not own its list, and stays in its chain
// until RemoveLink takes it out.
//
// warning: there is no destructor that unlinks: remove a link from its chain before it goes out
// of scope, or the chain keeps a dangling pointer.
class TORVA_API TRegLink {
 public:
  // Carries `regList` and appends itself at the end of the chain at `head`.
  TRegLink(TRegList& regList, TRegLink*& head);
  // A link is one node of one chain: copies would share its successor.
  TRegLink(const TRegLink&) = delete;
  TRegLink& operator=(const TRegLink&) = delete;

  // Appends `link` at the end of the chain at `head` (an empty chain: head becomes &link). The
  // link's own Next is not changed. A link already in the chain is left where it is, so the chain
  // never becomes a cycle.
  static void AddLink(TRegLink*& head, TRegLink& link);
  // Unlinks `link` from the chain at `head`; true when it was in the chain, false (and no
  // change) otherwise. The link's own Next is left as it was.
  static bool RemoveLink(TRegLink*& head, TRegLink& link);

  TRegLink* Next;     // the following link, null at the end of the chain
  TRegList* RegList;  // the list this link carries; not owned
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_SYSTEM_H
