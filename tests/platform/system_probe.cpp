// SPDX-License-Identifier: MIT
// Prints the library's platform answers and the colour constants that depend on them, one
// "name=value" per line, for the platform setting the program was started with.
#include <torva/color.h>
#include <torva/platform/system.h>
#include <torva/system.h>

#include <cstdio>

#include "platform/system_internal.h"

int main() {
  using torva::TColor;
  using torva::TSystem;
  // Asked before anything below queries the platform: what the library's start-up asked.
  std::printf("load_queries=%u\n", static_cast<unsigned>(torva::platform::VersionQueryCount()));
  std::printf("version=%04X\n", static_cast<unsigned>(TSystem::GetVersion()));
  std::printf("flags=%04X\n", static_cast<unsigned>(TSystem::GetVersionFlags()));
  std::printf("win95=%d\n", TSystem::IsWin95() ? 1 : 0);
  std::printf("has3d=%d\n", TSystem::Has3dUI() ? 1 : 0);
  std::printf("wow=%d\n", TSystem::IsWoW() ? 1 : 0);
  std::printf("sys3ddkshadow=%08X\n", static_cast<unsigned>(TColor::Sys3dDkShadow.Value));
  std::printf("sys3dlight=%08X\n", static_cast<unsigned>(TColor::Sys3dLight.Value));
  std::printf("sysinfotext=%08X\n", static_cast<unsigned>(TColor::SysInfoText.Value));
  std::printf("sysinfobk=%08X\n", static_cast<unsigned>(TColor::SysInfoBk.Value));
  std::printf("syscolors=%d\n", torva::platform::GetSysColorCount());
  return 0;
}
