// SPDX-License-Identifier: MIT
// Platform layer: the version and platform-flags queries, the per-thread message queue and the
// system-colour table.
//
// Version. The platform reports a version chosen once, when the library loads, from the setting
// TORVA_PLATFORM_VERSION ("MAJOR.MINOR", optionally followed by ",nt" for the 16-bit layer of the
// NT family; both numbers decimal, 0 to 255, so 3.1 is written "3.10"). Without the setting, or
// with one that does not parse, the platform is version 3.95, not the NT layer.
//
// Messages. Every thread has a queue of its own, made when the thread first uses one of these
// services. Messages are posted to a window (and so to the thread that registered the window) or
// to a thread, from any thread; the owning thread takes them out with PeekMessage, sleeps in
// WaitMessage until one arrives, and hands them to their window's procedure with DispatchMessage:
//
//   HWND w = RegisterWindow([](HWND, std::uint16_t code, std::uint16_t, std::int32_t) {
//     if (code == 0x0400) PostQuitMessage(3);
//     return 0;
//   });
//   PostMessage(w, 0x0400, 0, 0);
//   tagMSG m;
//   for (;;) {
//     WaitMessage();
//     if (!PeekMessage(&m, 0, 0, 0, kPeekRemove)) continue;
//     if (m.message == kMsgQuit) break;  // m.wParam == 3
//     DispatchMessage(&m);
//   }
//
// A pending quit (PostQuitMessage) is a state of the queue, not an entry: it is delivered, as a
// message with code kMsgQuit and the status in wParam, once no posted message is left, and a later
// PostQuitMessage replaces the status of one still pending. A message posted with the code
// kMsgQuit is an ordinary message and comes out in its turn: that is how another thread ends a
// thread's loop.
//
// System colours: a table of 25 colours with the classic defaults (red in the low byte), of which
// an older platform (below 3.95 and not the NT layer) has only the first 21.
#ifndef TORVA_PLATFORM_SYSTEM_H
#define TORVA_PLATFORM_SYSTEM_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <cstdint>
#include <functional>

namespace torva::platform {

// Version.

// Bit of GetWinFlags that says the platform is the 16-bit layer of the NT family.
constexpr std::uint32_t kWinFlagNtLayer = 0x4000;
// Bit of GetWinFlags that is always set: the platform runs in protected mode.
constexpr std::uint32_t kWinFlagProtectedMode = 0x0001;

// Reads a TORVA_PLATFORM_VERSION text: "MAJOR.MINOR" with an optional ",nt" (or ",NT"), both
// numbers decimal of 1 to 3 digits, 0 to 255. Returns false, and leaves the outputs alone, for
// anything else (a null text included).
TORVA_API bool ParsePlatformVersion(const char* text, std::uint8_t* major, std::uint8_t* minor,
                                    bool* ntLayer);

// The platform's version word: low word major version in its low byte, minor in its high byte
// (3.95 gives 0x5F03); high word the DOS-layer version, 0x0700.
TORVA_API std::uint32_t GetVersion();
// The platform's flags: kWinFlagProtectedMode, and kWinFlagNtLayer on the NT layer.
TORVA_API std::uint32_t GetWinFlags();

// Messages.

// A window handle; 0 names no window.
using HWND = std::uint32_t;

// The message record.
struct tagMSG {
  struct Point {
    std::int16_t x;
    std::int16_t y;
  };
  HWND hwnd;              // the window it was posted to; 0 for a thread message or the quit
  std::uint16_t message;  // message code
  std::uint16_t wParam;
  std::int32_t lParam;
  std::uint32_t time;  // when it was posted: milliseconds on a steady clock, wrapping
  Point pt;            // cursor position when it was posted; there is no cursor, so always 0, 0
};

constexpr std::uint16_t kMsgPaint = 0x0F;
constexpr std::uint16_t kMsgQuit = 0x12;

// PeekMessage flags: take the message out of the queue; do not yield (a no-op here, accepted).
constexpr std::uint16_t kPeekRemove = 0x0001;
constexpr std::uint16_t kPeekNoYield = 0x0002;

// At most this many posted messages wait in one queue; further posts fail.
constexpr std::size_t kMaxQueuedMessages = 10000;

// A window procedure: window, message code, wParam, lParam; returns the message's result.
using WindowProc = std::function<std::int32_t(HWND, std::uint16_t, std::uint16_t, std::int32_t)>;

// A number for the calling thread, unique among the live threads that use a queue; never 0.
TORVA_API std::uint32_t GetCurrentThreadId();

// Registers `proc` as a window owned by the calling thread; messages posted to the window go to
// this thread's queue. Returns its handle, or 0 for an empty `proc` (or when memory runs out). The
// window lives until DestroyWindow or until its thread ends.
TORVA_API HWND RegisterWindow(WindowProc proc);
// Forgets a window of the calling thread; false for a handle that is not one. Messages already
// posted to it stay queued and dispatch to nothing.
TORVA_API bool DestroyWindow(HWND hwnd);

// Posts a message to the queue of the thread that owns `hwnd` (hwnd 0: the calling thread's
// queue), from any thread; wakes that thread if it waits. False when the window is unknown or the
// queue is full (or memory runs out).
TORVA_API bool PostMessage(HWND hwnd, std::uint16_t message, std::uint16_t wParam,
                           std::int32_t lParam);
// Posts a thread message (hwnd 0) to the queue of thread `threadId`. False when no live thread
// has that number or its queue is full (or memory runs out).
TORVA_API bool PostThreadMessage(std::uint32_t threadId, std::uint16_t message,
                                 std::uint16_t wParam, std::int32_t lParam);
// Marks the calling thread's queue as quitting with `status`.
TORVA_API void PostQuitMessage(std::int16_t status);

// Copies the first message of the calling thread's queue that matches into *msg and returns true;
// false when none matches. `hwnd` 0 matches every window, otherwise only that window; the codes
// `first` to `last` (both 0: every code) select by code. With kPeekRemove in `flags` the message
// leaves the queue. The pending quit belongs to no window: it matches when `hwnd` is 0, its code
// is selected and no posted message matches.
TORVA_API bool PeekMessage(tagMSG* msg, HWND hwnd, std::uint16_t first, std::uint16_t last,
                           std::uint16_t flags);
// Returns at once when the calling thread's queue holds a message (the pending quit included);
// otherwise sleeps, using no processor time, until one is posted.
TORVA_API void WaitMessage();
// Makes character messages from key messages. There is no keyboard here: returns false.
TORVA_API bool TranslateMessage(const tagMSG* msg);
// Calls the procedure of msg->hwnd, when that window is registered by the calling thread, and
// returns its result; 0 otherwise. An exception from the procedure passes on to the caller.
TORVA_API std::int32_t DispatchMessage(const tagMSG* msg);

// System colours.

// Number of system colours of the platform: 25, or 21 on an older platform.
TORVA_API int GetSysColorCount();
// The current colour of system colour `index` (red in the low byte); 0 for an index the
// platform does not have.
TORVA_API std::uint32_t GetSysColor(std::int16_t index);
// Sets system colour `index` to `rgb` for the whole process; false for an index the platform does
// not have. Safe to call from any thread.
TORVA_API bool SetSysColor(std::int16_t index, std::uint32_t rgb);

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_SYSTEM_H
