// SPDX-License-Identifier: MIT
// Windows support: the platform the library reports, a colour or two, and a message loop that
// handles a few posted messages and ends on quit.
#include <torva/color.h>
#include <torva/msgthread.h>
#include <torva/platform/system.h>
#include <torva/system.h>

#include <cstdio>

#include "tour.h"

namespace {

constexpr std::uint16_t kGreet = 0x0400;
constexpr std::uint16_t kDone = 0x0401;

// A message thread that counts the idle calls made while its queue was empty.
class DemoThread : public torva::TMsgThread {
 public:
  DemoThread() : TMsgThread(ThisThread) {}
  bool IdleAction(std::int32_t idleCount) override {
    ++idleCalls;
    return idleCount < 2;  // a little idle work, then sleep until a message comes
  }
  int idleCalls = 0;
};

}  // namespace

bool TourWindows() {
  using torva::TColor;
  using torva::TSystem;
  const std::uint16_t version = TSystem::GetVersion();
  std::printf("platform version %d.%02d, 3D interface: %s\n", version >> 8, version & 0xFF,
              TSystem::Has3dUI() ? "yes" : "no");
  std::printf("window colour now 0x%06X, light red is (%d, %d, %d)\n",
              static_cast<unsigned>(TColor::SysWindow.GetValue()), TColor::LtRed.Red(),
              TColor::LtRed.Green(), TColor::LtRed.Blue());

  int handled = 0;
  const torva::platform::HWND window = torva::platform::RegisterWindow(
      [&handled](torva::platform::HWND, std::uint16_t code, std::uint16_t wParam,
                 std::int32_t) -> std::int32_t {
        if (code == kGreet) {
          std::printf("  message %d handled\n", wParam);
          ++handled;
        } else if (code == kDone) {
          torva::platform::PostQuitMessage(static_cast<std::int16_t>(handled));
        }
        return 0;
      });
  for (std::uint16_t i = 1; i <= 3; ++i) torva::platform::PostMessage(window, kGreet, i, 0);
  torva::platform::PostMessage(window, kDone, 0, 0);

  DemoThread thread;
  const int status = thread.Run();
  std::printf("loop ended with status %d (idle calls: %d)\n", status, thread.idleCalls);
  torva::platform::DestroyWindow(window);
  return status == 3 && handled == 3 && TColor::LtRed.Red() == 255;
}
