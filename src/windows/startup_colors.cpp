// SPDX-License-Identifier: MIT
// The 37 colour constants, zero until the library's start-up routine fills them (see
// src/startup.h), and their initialiser.
#include <torva/color.h>
#include <torva/system.h>

#include "startup.h"

namespace torva {

TColor TColor::Black;
TColor TColor::LtGray;
TColor TColor::Gray;
TColor TColor::LtRed;
TColor TColor::LtGreen;
TColor TColor::LtYellow;
TColor TColor::LtBlue;
TColor TColor::LtMagenta;
TColor TColor::LtCyan;
TColor TColor::White;
TColor TColor::None;
TColor TColor::Transparent;

TColor TColor::SysScrollbar;
TColor TColor::SysDesktop;
TColor TColor::SysActiveCaption;
TColor TColor::SysInactiveCaption;
TColor TColor::SysMenu;
TColor TColor::SysWindow;
TColor TColor::SysWindowFrame;
TColor TColor::SysMenuText;
TColor TColor::SysWindowText;
TColor TColor::SysCaptionText;
TColor TColor::SysActiveBorder;
TColor TColor::SysInactiveBorder;
TColor TColor::SysAppWorkspace;
TColor TColor::SysHighlight;
TColor TColor::SysHighlightText;
TColor TColor::Sys3dFace;
TColor TColor::Sys3dShadow;
TColor TColor::SysGrayText;
TColor TColor::SysBtnText;
TColor TColor::SysInactiveCaptionText;
TColor TColor::Sys3dHilight;
TColor TColor::Sys3dDkShadow;
TColor TColor::Sys3dLight;
TColor TColor::SysInfoText;
TColor TColor::SysInfoBk;

static_assert(sizeof(TColor) == 4, "a colour is stored as 32 bits");

}  // namespace torva

namespace torva::detail {

namespace {
__attribute__((used)) const int* const kStartup = &kStartupAnchor;

constexpr std::uint32_t kSysColor = 0x80000000;

// An older platform has no system colours 21 to 24. Asked anew for each constant that depends on
// it, the NT-layer question only when the version question says no.
bool OlderPlatform() { return !TSystem::IsWin95() && !TSystem::IsWoW(); }

// System colour `index`, or `substitute` on an older platform.
TColor NewerSysColor(std::uint32_t index, std::uint32_t substitute) {
  return TColor(OlderPlatform() ? substitute : kSysColor | index);
}
}  // namespace

void InitColors() {
  TColor::Black = TColor(0x00000000);
  TColor::LtGray = TColor(0x00C0C0C0);
  TColor::Gray = TColor(0x00808080);
  TColor::LtRed = TColor(0x000000FF);
  TColor::LtGreen = TColor(0x0000FF00);
  TColor::LtYellow = TColor(0x0000FFFF);
  TColor::LtBlue = TColor(0x00FF0000);
  TColor::LtMagenta = TColor(0x00FF00FF);
  TColor::LtCyan = TColor(0x00FFFF00);
  TColor::White = TColor(0x00FFFFFF);
  TColor::None = TColor(0xFF000000);
  TColor::Transparent = TColor(0xFE000000);

  TColor* const systemColors[] = {
      &TColor::SysScrollbar,     &TColor::SysDesktop,
      &TColor::SysActiveCaption, &TColor::SysInactiveCaption,
      &TColor::SysMenu,          &TColor::SysWindow,
      &TColor::SysWindowFrame,   &TColor::SysMenuText,
      &TColor::SysWindowText,    &TColor::SysCaptionText,
      &TColor::SysActiveBorder,  &TColor::SysInactiveBorder,
      &TColor::SysAppWorkspace,  &TColor::SysHighlight,
      &TColor::SysHighlightText, &TColor::Sys3dFace,
      &TColor::Sys3dShadow,      &TColor::SysGrayText,
      &TColor::SysBtnText,       &TColor::SysInactiveCaptionText,
      &TColor::Sys3dHilight,
  };
  std::uint32_t index = 0;
  for (TColor* color : systemColors) *color = TColor(kSysColor | index++);

  TColor::Sys3dDkShadow = NewerSysColor(21, kSysColor | 6);  // window frame
  TColor::Sys3dLight = NewerSysColor(22, kSysColor | 15);    // 3D face
  TColor::SysInfoText = NewerSysColor(23, 0x00000000);       // black
  TColor::SysInfoBk = NewerSysColor(24, 0x0080FFFF);         // pale yellow
}

}  // namespace torva::detail
