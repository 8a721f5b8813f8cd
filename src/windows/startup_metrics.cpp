// SPDX-License-Identifier: MIT
// The 75 metric constants, zero until the library's start-up routine fills them (see
// src/startup.h), and their initialiser.
#include <torva/color.h>

#include "startup.h"

namespace torva {

// Defines the metric constants as writable static objects and gives them their values in a
// separate step. The definitions carry no value; InitMetrics walks a table of pointers to them and
// stores in each constant its position in that table. The start-up routine therefore has to call
// InitMetrics before other code uses a constant, since until then they all hold the index that
// belongs to CxScreen, 0.
TUIMetric TUIMetric::CxScreen;
TUIMetric TUIMetric::CyScreen;
TUIMetric TUIMetric::CxVScroll;
TUIMetric TUIMetric::CyHScroll;
TUIMetric TUIMetric::CyCaption;
TUIMetric TUIMetric::CxBorder;
TUIMetric TUIMetric::CyBorder;
TUIMetric TUIMetric::CxFixedFrame;
TUIMetric TUIMetric::CyFixedFrame;
TUIMetric TUIMetric::CyVThumb;
TUIMetric TUIMetric::CxHThumb;
TUIMetric TUIMetric::CxIcon;
TUIMetric TUIMetric::CyIcon;
TUIMetric TUIMetric::CxCursor;
TUIMetric TUIMetric::CyCursor;
TUIMetric TUIMetric::CyMenu;
TUIMetric TUIMetric::CxFullScreen;
TUIMetric TUIMetric::CyFullScreen;
TUIMetric TUIMetric::CyKanjiWindow;
TUIMetric TUIMetric::MousePresent;
TUIMetric TUIMetric::CyVScroll;
TUIMetric TUIMetric::CxHScroll;
TUIMetric TUIMetric::Debug;
TUIMetric TUIMetric::SwapButton;
// The four reserved constants hold indexes 24 to 27. Without their table entries CxMin would drop
// from 28 to 24, and each later constant would move down by four as well.
TUIMetric TUIMetric::Reserved1;
TUIMetric TUIMetric::Reserved2;
TUIMetric TUIMetric::Reserved3;
TUIMetric TUIMetric::Reserved4;
TUIMetric TUIMetric::CxMin;
TUIMetric TUIMetric::CyMin;
TUIMetric TUIMetric::CxSize;
TUIMetric TUIMetric::CySize;
TUIMetric TUIMetric::CxSizeFrame;
TUIMetric TUIMetric::CySizeFrame;
TUIMetric TUIMetric::CxMinTrack;
TUIMetric TUIMetric::CyMinTrack;
TUIMetric TUIMetric::CxDoubleClk;
TUIMetric TUIMetric::CyDoubleClk;
TUIMetric TUIMetric::CxIconSpacing;
TUIMetric TUIMetric::CyIconSpacing;
TUIMetric TUIMetric::MenuDropAlignment;
TUIMetric TUIMetric::PenWindows;
TUIMetric TUIMetric::DbcsEnabled;
TUIMetric TUIMetric::CMouseButtons;
TUIMetric TUIMetric::Secure;
TUIMetric TUIMetric::CxEdge;
TUIMetric TUIMetric::CyEdge;
TUIMetric TUIMetric::CxMinSpacing;
TUIMetric TUIMetric::CyMinSpacing;
TUIMetric TUIMetric::CxSmIcon;
TUIMetric TUIMetric::CySmIcon;
TUIMetric TUIMetric::CySmCaption;
TUIMetric TUIMetric::CxSmSize;
TUIMetric TUIMetric::CySmSize;
TUIMetric TUIMetric::CxMenuSize;
TUIMetric TUIMetric::CyMenuSize;
TUIMetric TUIMetric::Arrange;
TUIMetric TUIMetric::CxMinimized;
TUIMetric TUIMetric::CyMinimized;
TUIMetric TUIMetric::CxMaxTrack;
TUIMetric TUIMetric::CyMaxTrack;
TUIMetric TUIMetric::CxMaximized;
TUIMetric TUIMetric::CyMaximized;
TUIMetric TUIMetric::ShowSounds;
TUIMetric TUIMetric::KeyboardPref;
TUIMetric TUIMetric::HighContrast;
TUIMetric TUIMetric::ScreenReader;
TUIMetric TUIMetric::CleanBoot;
TUIMetric TUIMetric::CxDrag;
TUIMetric TUIMetric::CyDrag;
TUIMetric TUIMetric::Network;
TUIMetric TUIMetric::CxMenuCheck;
TUIMetric TUIMetric::CyMenuCheck;
TUIMetric TUIMetric::SlowMachine;
// The last table entry, so it gets the highest index, 74. A further metric needs a definition
// here, a table entry at the position equal to its index, and a new count in InitMetrics.
TUIMetric TUIMetric::MideastEnabled;

// Stops the build if the class gains a member or a wider index.
static_assert(sizeof(TUIMetric) == 2, "a metric is stored as a 16-bit index");

}  // namespace torva

namespace torva::detail {

namespace {
// Nothing in this file reads the pointer, so the attribute is what makes the compiler keep it. Its
// reference to kStartupAnchor then reaches the linker, which has to bring in the object that
// defines the anchor.
__attribute__((used)) const int* const kStartup = &kStartupAnchor;

// Every metric constant in index order: each constant's index is its position here.
TUIMetric* const kMetricsInIndexOrder[] = {
    &TUIMetric::CxScreen,
    &TUIMetric::CyScreen,
    &TUIMetric::CxVScroll,
    &TUIMetric::CyHScroll,
    &TUIMetric::CyCaption,
    &TUIMetric::CxBorder,
    &TUIMetric::CyBorder,
    &TUIMetric::CxFixedFrame,
    &TUIMetric::CyFixedFrame,
    &TUIMetric::CyVThumb,
    &TUIMetric::CxHThumb,
    &TUIMetric::CxIcon,
    &TUIMetric::CyIcon,
    &TUIMetric::CxCursor,
    &TUIMetric::CyCursor,
    &TUIMetric::CyMenu,
    &TUIMetric::CxFullScreen,
    &TUIMetric::CyFullScreen,
    &TUIMetric::CyKanjiWindow,
    &TUIMetric::MousePresent,
    &TUIMetric::CyVScroll,
    &TUIMetric::CxHScroll,
    &TUIMetric::Debug,
    &TUIMetric::SwapButton,
    &TUIMetric::Reserved1,
    &TUIMetric::Reserved2,
    &TUIMetric::Reserved3,
    &TUIMetric::Reserved4,
    &TUIMetric::CxMin,
    &TUIMetric::CyMin,
    &TUIMetric::CxSize,
    &TUIMetric::CySize,
    &TUIMetric::CxSizeFrame,
    &TUIMetric::CySizeFrame,
    &TUIMetric::CxMinTrack,
    &TUIMetric::CyMinTrack,
    &TUIMetric::CxDoubleClk,
    &TUIMetric::CyDoubleClk,
    &TUIMetric::CxIconSpacing,
    &TUIMetric::CyIconSpacing,
    &TUIMetric::MenuDropAlignment,
    &TUIMetric::PenWindows,
    &TUIMetric::DbcsEnabled,
    &TUIMetric::CMouseButtons,
    &TUIMetric::Secure,
    &TUIMetric::CxEdge,
    &TUIMetric::CyEdge,
    &TUIMetric::CxMinSpacing,
    &TUIMetric::CyMinSpacing,
    &TUIMetric::CxSmIcon,
    &TUIMetric::CySmIcon,
    &TUIMetric::CySmCaption,
    &TUIMetric::CxSmSize,
    &TUIMetric::CySmSize,
    &TUIMetric::CxMenuSize,
    &TUIMetric::CyMenuSize,
    &TUIMetric::Arrange,
    &TUIMetric::CxMinimized,
    &TUIMetric::CyMinimized,
    &TUIMetric::CxMaxTrack,
    &TUIMetric::CyMaxTrack,
    &TUIMetric::CxMaximized,
    &TUIMetric::CyMaximized,
    &TUIMetric::ShowSounds,
    &TUIMetric::KeyboardPref,
    &TUIMetric::HighContrast,
    &TUIMetric::ScreenReader,
    &TUIMetric::CleanBoot,
    &TUIMetric::CxDrag,
    &TUIMetric::CyDrag,
    &TUIMetric::Network,
    &TUIMetric::CxMenuCheck,
    &TUIMetric::CyMenuCheck,
    &TUIMetric::SlowMachine,
    &TUIMetric::MideastEnabled,
};
}  // namespace

// The table holds only addresses of static objects, so it is ready before any run-time initialiser
// runs, however early the call comes. A second call would store the same values again.
void InitMetrics() {
  // Catches an entry added or dropped, which would shift the indexes after it. Two swapped entries
  // keep the count at 75 and pass, so the order must be kept by hand.
  static_assert(sizeof(kMetricsInIndexOrder) / sizeof(kMetricsInIndexOrder[0]) == 75,
                "one entry per metric constant");
  // Ends at 75, well within 16 bits.
  std::int16_t index = 0;
  // The old value is passed on before the step: CxScreen gets 0, CyScreen 1, CxVScroll 2.
  for (TUIMetric* metric : kMetricsInIndexOrder) *metric = TUIMetric(index++);
}

}  // namespace torva::detail
