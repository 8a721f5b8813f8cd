// SPDX-License-Identifier: MIT
// The load-time contract between the frame and the four families that own load-time constants.
//
// The frame's start-up routine (src/frame/module.cpp) calls these once, in this order, when the
// library is loaded and before any client code can call it. Each family defines its own function
// in its own folder; each may use only the platform layer and its own family's state.
#ifndef TORVA_SRC_STARTUP_H
#define TORVA_SRC_STARTUP_H

namespace torva::detail {

// Sets TTime::RefDate and TTime::MaxDate and the platform layer's view of local file times. The
// time zone itself is read at first use, not here.
void InitTimes();
// Sets TFileName::UncPrefixLength.
void InitFileNames();
// Fills the 37 TColor constants (asks TSystem::IsWin95 and TSystem::IsWoW).
void InitColors();
// Fills the 75 TUIMetric constants.
void InitMetrics();

// Referenced by each family's start-up file so that a static link that pulls in any of them also
// pulls in the start-up routine.
extern const int kStartupAnchor;

}  // namespace torva::detail

#endif  // TORVA_SRC_STARTUP_H
