// SPDX-License-Identifier: MIT
#include <torva/color.h>
#include <torva/platform/system.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace torva {
namespace {

// A TColor keeps red in the low byte, then green, then blue, so LtRed is 0x000000FF and LtBlue is
// 0x00FF0000. None and Transparent differ from black just in the top byte, which is why their
// three components read 0.
TEST(Color, ExplicitColoursAndMarks) {
  const struct {
    const char* name;
    // A reference, so the checks read the library's own constant and not a copy made for the
    // table.
    const TColor& color;
    std::uint32_t value;
    int red, green, blue;
  } kCases[] = {
      {"Black", TColor::Black, 0x00000000, 0, 0, 0},
      {"LtGray", TColor::LtGray, 0x00C0C0C0, 192, 192, 192},
      {"Gray", TColor::Gray, 0x00808080, 128, 128, 128},
      {"LtRed", TColor::LtRed, 0x000000FF, 255, 0, 0},
      {"LtGreen", TColor::LtGreen, 0x0000FF00, 0, 255, 0},
      {"LtYellow", TColor::LtYellow, 0x0000FFFF, 255, 255, 0},
      {"LtBlue", TColor::LtBlue, 0x00FF0000, 0, 0, 255},
      {"LtMagenta", TColor::LtMagenta, 0x00FF00FF, 255, 0, 255},
      {"LtCyan", TColor::LtCyan, 0x00FFFF00, 0, 255, 255},
      {"White", TColor::White, 0x00FFFFFF, 255, 255, 255},
      {"None", TColor::None, 0xFF000000, 0, 0, 0},
      {"Transparent", TColor::Transparent, 0xFE000000, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.Value, c.value);
    EXPECT_EQ(c.color.GetValue(), c.value);  // marks included: returned as they are
    EXPECT_EQ(c.color.Red(), c.red);
    EXPECT_EQ(c.color.Green(), c.green);
    EXPECT_EQ(c.color.Blue(), c.blue);
  }
  // Three different bytes expose swapped components: 0x12 stays lowest, 0x34 moves up 8 bits and
  // 0x56 moves up 16, giving 0x00563412.
  EXPECT_EQ(TColor(0x12, 0x34, 0x56).Value, 0x00563412u);
}

TEST(Color, SystemColoursAreNumberedInOrder) {
  // The position in this array is the expected index, so the order matters: SysWindow is sixth and
  // must hold 0x80000005.
  const TColor* const kSystem[] = {
      &TColor::SysScrollbar,
      &TColor::SysDesktop,
      &TColor::SysActiveCaption,
      &TColor::SysInactiveCaption,
      &TColor::SysMenu,
      &TColor::SysWindow,
      &TColor::SysWindowFrame,
      &TColor::SysMenuText,
      &TColor::SysWindowText,
      &TColor::SysCaptionText,
      &TColor::SysActiveBorder,
      &TColor::SysInactiveBorder,
      &TColor::SysAppWorkspace,
      &TColor::SysHighlight,
      &TColor::SysHighlightText,
      &TColor::Sys3dFace,
      &TColor::Sys3dShadow,
      &TColor::SysGrayText,
      &TColor::SysBtnText,
      &TColor::SysInactiveCaptionText,
      &TColor::Sys3dHilight,
      // The default platform is the newer generation, which has colours 21 to 24.
      &TColor::Sys3dDkShadow,
      &TColor::Sys3dLight,
      &TColor::SysInfoText,
      &TColor::SysInfoBk,
  };
  std::uint32_t index = 0;
  for (const TColor* color : kSystem) {
    SCOPED_TRACE(index);
    EXPECT_EQ(color->Value, 0x80000000u | index);
    // Compared with the live platform table, so this holds whatever colours the table has at the
    // moment.
    EXPECT_EQ(color->GetValue(), platform::GetSysColor(static_cast<std::int16_t>(index)));
    ++index;
  }
}

TEST(Color, SystemColourFollowsTheSetter) {
  // The table outlives this test, so the old colour is kept and put back at the end; other tests
  // may count on the default.
  const std::uint32_t saved = platform::GetSysColor(5);
  EXPECT_EQ(TColor::SysWindow.GetValue(), 0x00FFFFFFu);  // the default window colour
  EXPECT_NE(TColor::SysWindow.GetValue(), TColor::SysWindow.Value);

  ASSERT_TRUE(platform::SetSysColor(5, 0x00336699));
  EXPECT_EQ(TColor::SysWindow.GetValue(), 0x00336699u);
  // The components come from the looked-up colour, whose low byte is 0x99; taken from the
  // reference 0x80000005, red would be 5.
  EXPECT_EQ(TColor::SysWindow.Red(), 0x99);
  EXPECT_EQ(TColor::SysWindow.Green(), 0x66);
  EXPECT_EQ(TColor::SysWindow.Blue(), 0x33);
  EXPECT_EQ(TColor::SysWindow.Value, 0x80000005u);  // still a reference, not a copy
  platform::SetSysColor(5, saved);
}

TEST(Color, ValuesThatAreNotSystemColours) {
  // Only a top byte of exactly 0x80 refers to a system colour.
  EXPECT_EQ(TColor(0x81000005).GetValue(), 0x81000005u);
  // 0x81 and 0x7F are the neighbours of 0x80 on both sides, so a test of the top bit alone, or a
  // range check, would fail here.
  EXPECT_EQ(TColor(0x7F000005).GetValue(), 0x7F000005u);
  // A system-colour reference with no such colour: the platform answers 0.
  EXPECT_EQ(TColor(0x80000019).GetValue(), 0u);
  // As a signed 16-bit index, 0xFFFF is -1, so this tries an index below the table where 0x19 (25)
  // tried the one just past it.
  EXPECT_EQ(TColor(0x8000FFFF).GetValue(), 0u);
}

TEST(Color, PlatformTableRefusesUnknownIndices) {
  // Valid indices run from 0 to 24, so 25 is the first one refused.
  EXPECT_FALSE(platform::SetSysColor(25, 1));
  EXPECT_FALSE(platform::SetSysColor(-1, 1));
  // 0 is also the value of black, so a reader cannot tell an unknown index from a black entry by
  // the answer alone.
  EXPECT_EQ(platform::GetSysColor(-1), 0u);
  EXPECT_EQ(platform::GetSysColorCount(), 25);
}

// Depths 1, 4 and 8 give 2 to that power. Depths 16, 24 and 32 give 0, and the other depths tried
// give -1, even 2, which could have meant four colours.
TEST(Color, NColors) {
  const struct {
    std::uint16_t bits;
    std::int32_t colors;
  } kCases[] = {{1, 2},  {4, 16}, {8, 256}, {16, 0},  {24, 0},  {32, 0},
                {0, -1}, {2, -1}, {3, -1},  {15, -1}, {64, -1}, {0xFFFF, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(NColors(c.bits), c.colors);
  }
}

// The result is the smallest of 1, 4, 8, 16 and 24 bits that covers the count, and the cases sit
// on both sides of each step: 16 colours need 4 bits, 17 need 8. Counts of zero or less give 1. It
// does not undo NColors: NColors(16) is 0, and NBits(0) is 1, not 16.
TEST(Color, NBits) {
  const struct {
    std::int32_t colors;
    std::uint16_t bits;
  } kCases[] = {{INT32_MIN, 1}, {-1, 1},  {0, 1},    {2, 1},      {3, 4},      {16, 4},
                {17, 8},        {256, 8}, {257, 16}, {65536, 16}, {65537, 24}, {INT32_MAX, 24}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.colors);
    EXPECT_EQ(NBits(c.colors), c.bits);
  }
}

// The samples are spread from 0 to 74, so a shift in the numbering between two of them shows at
// the later one.
TEST(UIMetric, IndicesFollowTheList) {
  const struct {
    const char* name;
    const TUIMetric& metric;
    int index;
  } kCases[] = {
      {"CxScreen", TUIMetric::CxScreen, 0},
      {"CyScreen", TUIMetric::CyScreen, 1},
      {"CxHThumb", TUIMetric::CxHThumb, 10},
      {"CyVScroll", TUIMetric::CyVScroll, 20},
      {"Reserved4", TUIMetric::Reserved4, 27},
      {"CxSize", TUIMetric::CxSize, 30},
      {"MenuDropAlignment", TUIMetric::MenuDropAlignment, 40},
      {"CySmIcon", TUIMetric::CySmIcon, 50},
      {"CyMaxTrack", TUIMetric::CyMaxTrack, 60},
      {"Network", TUIMetric::Network, 70},
      {"CyMenuCheck", TUIMetric::CyMenuCheck, 72},
      {"MideastEnabled", TUIMetric::MideastEnabled, 74},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.metric.Index, c.index);
  }
}

}  // namespace
}  // namespace torva
