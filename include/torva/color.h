// SPDX-License-Identifier: MIT
// Colour values and the colour and metric constants: TColor, TUIMetric.
//
// A TColor is a 32-bit value: an explicit colour (red in the low byte, then green, then blue), a
// reference to one of the platform's system colours (top byte 0x80, the colour's index in the low
// 16 bits), or one of the marks None and Transparent. A system colour is looked up each time it is
// asked for, so it follows changes to the platform's colours:
//
//   torva::TColor c = torva::TColor::SysWindow;      // c.Value == 0x80000005
//   std::uint32_t now = c.GetValue();                // the window colour at this moment
//   std::uint8_t red = torva::TColor::LtRed.Red();   // 255
//   long colours = torva::NColors(8);                // 256
//
// TUIMetric names one of the platform's system metrics by its index (TUIMetric::CxScreen is 0).
// All the constants of both classes hold their values as soon as the library is loaded.
//
// warning: the constants are data, filled when the library loads, and writable; assigning to one
// changes it for every user of the library.
#ifndef TORVA_COLOR_H
#define TORVA_COLOR_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstdint>

namespace torva {

class TORVA_API TColor {
 public:
  constexpr TColor() : Value(0) {}
  constexpr explicit TColor(std::uint32_t value) : Value(value) {}
  // An explicit colour.
  constexpr TColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
      : Value(std::uint32_t{red} | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16)) {}

  // The colour this value stands for: the platform's current colour when Value names a system
  // colour (top byte exactly 0x80; the low 16 bits go to the platform as they are, and an index it
  // does not have gives 0), otherwise Value itself, marks included.
  std::uint32_t GetValue() const;
  // The intensities of GetValue(), asked afresh on each call.
  std::uint8_t Red() const { return static_cast<std::uint8_t>(GetValue()); }
  std::uint8_t Green() const { return static_cast<std::uint8_t>(GetValue() >> 8); }
  std::uint8_t Blue() const { return static_cast<std::uint8_t>(GetValue() >> 16); }

  // Equal when the stored values are equal (a system colour equals only itself).
  friend constexpr bool operator==(const TColor& a, const TColor& b) { return a.Value == b.Value; }
  friend constexpr bool operator!=(const TColor& a, const TColor& b) { return a.Value != b.Value; }

  static TColor Black;
  static TColor LtGray;
  static TColor Gray;
  static TColor LtRed;
  static TColor LtGreen;
  static TColor LtYellow;
  static TColor LtBlue;
  static TColor LtMagenta;
  static TColor LtCyan;
  static TColor White;
  static TColor None;         // no colour: 0xFF000000
  static TColor Transparent;  // see-through: 0xFE000000

  // System colours 0 to 20.
  static TColor SysScrollbar;
  static TColor SysDesktop;
  static TColor SysActiveCaption;
  static TColor SysInactiveCaption;
  static TColor SysMenu;
  static TColor SysWindow;
  static TColor SysWindowFrame;
  static TColor SysMenuText;
  static TColor SysWindowText;
  static TColor SysCaptionText;
  static TColor SysActiveBorder;
  static TColor SysInactiveBorder;
  static TColor SysAppWorkspace;
  static TColor SysHighlight;
  static TColor SysHighlightText;
  static TColor Sys3dFace;
  static TColor Sys3dShadow;
  static TColor SysGrayText;
  static TColor SysBtnText;
  static TColor SysInactiveCaptionText;
  static TColor Sys3dHilight;
  // System colours 21 to 24. An older platform (TSystem::IsWin95 and TSystem::IsWoW both false)
  // has none of them; there these name the window frame colour, the 3D face colour, explicit
  // black and explicit pale yellow (0x0080FFFF) instead.
  static TColor Sys3dDkShadow;
  static TColor Sys3dLight;
  static TColor SysInfoText;
  static TColor SysInfoBk;

  std::uint32_t Value;
};

// The number of colours of a bit depth: 2, 16 or 256 for 1, 4 or 8 bits; 0 (more than a palette
// holds) for 16, 24 or 32 bits; -1 for any other depth.
TORVA_API std::int32_t NColors(std::uint16_t bitCount);
// The bits per pixel needed for `colors` colours: 1 up to 2 (negative counts included), 4 up to
// 16, 8 up to 256, 16 up to 65536, 24 beyond.
TORVA_API std::uint16_t NBits(std::int32_t colors);

class TORVA_API TUIMetric {
 public:
  constexpr TUIMetric() : Index(0) {}
  constexpr explicit TUIMetric(std::int16_t index) : Index(index) {}

  friend constexpr bool operator==(const TUIMetric& a, const TUIMetric& b) {
    return a.Index == b.Index;
  }
  friend constexpr bool operator!=(const TUIMetric& a, const TUIMetric& b) {
    return a.Index != b.Index;
  }

  // Indices 0 to 74, in order.
  static TUIMetric CxScreen, CyScreen, CxVScroll, CyHScroll, CyCaption, CxBorder, CyBorder,
      CxFixedFrame, CyFixedFrame, CyVThumb, CxHThumb, CxIcon, CyIcon, CxCursor, CyCursor, CyMenu,
      CxFullScreen, CyFullScreen, CyKanjiWindow, MousePresent, CyVScroll, CxHScroll, Debug,
      SwapButton, Reserved1, Reserved2, Reserved3, Reserved4, CxMin, CyMin, CxSize, CySize,
      CxSizeFrame, CySizeFrame, CxMinTrack, CyMinTrack, CxDoubleClk, CyDoubleClk, CxIconSpacing,
      CyIconSpacing, MenuDropAlignment, PenWindows, DbcsEnabled, CMouseButtons, Secure, CxEdge,
      CyEdge, CxMinSpacing, CyMinSpacing, CxSmIcon, CySmIcon, CySmCaption, CxSmSize, CySmSize,
      CxMenuSize, CyMenuSize, Arrange, CxMinimized, CyMinimized, CxMaxTrack, CyMaxTrack,
      CxMaximized, CyMaximized, ShowSounds, KeyboardPref, HighContrast, ScreenReader, CleanBoot,
      CxDrag, CyDrag, Network, CxMenuCheck, CyMenuCheck, SlowMachine, MideastEnabled;

  std::int16_t Index;  // the platform's system-metric index
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_COLOR_H
