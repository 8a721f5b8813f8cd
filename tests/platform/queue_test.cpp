// SPDX-License-Identifier: MIT
// The platform layer's message queue, window registry and posting between threads.
#include <torva/platform/system.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "support/empty_queue.h"

namespace torva::platform {
namespace {

constexpr std::uint16_t kUser = 0x0400;

// Every test starts and ends with an empty queue on the test thread (the pending quit included).
class Queue : public torva_test::EmptyQueueTest {
 protected:
  // The codes of every message taken from the queue, in order.
  static std::vector<int> TakeAll(HWND hwnd = 0, std::uint16_t first = 0, std::uint16_t last = 0) {
    std::vector<int> codes;
    tagMSG m;
    while (PeekMessage(&m, hwnd, first, last, kPeekRemove)) codes.push_back(m.message);
    return codes;
  }
};

TEST_F(Queue, PostedMessagesComeOutInOrderAndTheQuitLast) {
  EXPECT_FALSE(PeekMessage(nullptr, 0, 0, 0, kPeekRemove));
  tagMSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPeekRemove));

  PostQuitMessage(1);
  ASSERT_TRUE(PostMessage(0, kUser + 1, 11, -12));
  ASSERT_TRUE(PostMessage(0, kUser + 2, 0, 0));
  PostQuitMessage(5);  // replaces the status of the quit still pending

  // Looking without removing leaves the message first in line.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, 0));
  EXPECT_EQ(m.message, kUser + 1);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPeekRemove | kPeekNoYield));
  EXPECT_EQ(m.message, kUser + 1);
  EXPECT_EQ(m.hwnd, 0u);
  EXPECT_EQ(m.wParam, 11);
  EXPECT_EQ(m.lParam, -12);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(m.message, kUser + 2);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(m.message, kMsgQuit);
  EXPECT_EQ(m.wParam, 5);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, kPeekRemove));
}

TEST_F(Queue, FiltersByWindowAndCode) {
  const HWND a = RegisterWindow([](HWND, std::uint16_t, std::uint16_t, std::int32_t) { return 0; });
  const HWND b = RegisterWindow([](HWND, std::uint16_t, std::uint16_t, std::int32_t) { return 0; });
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, a);
  PostMessage(a, kUser + 1, 0, 0);
  PostMessage(b, kUser + 2, 0, 0);
  PostMessage(a, kMsgPaint, 0, 0);
  PostQuitMessage(0);

  EXPECT_EQ(TakeAll(b), std::vector<int>{kUser + 2});  // the quit belongs to no window
  EXPECT_EQ(TakeAll(0, kMsgPaint, kMsgQuit), (std::vector<int>{kMsgPaint, kMsgQuit}));
  EXPECT_EQ(TakeAll(), std::vector<int>{kUser + 1});
  EXPECT_TRUE(DestroyWindow(a));
  EXPECT_TRUE(DestroyWindow(b));
}

TEST_F(Queue, DispatchCallsTheWindowProcedure) {
  std::vector<int> seen;
  const HWND w =
      RegisterWindow([&seen](HWND, std::uint16_t code, std::uint16_t wParam, std::int32_t lParam) {
        seen.push_back(code);
        if (code == kUser + 9) throw std::runtime_error("from the window");
        return static_cast<std::int32_t>(wParam) + lParam;
      });
  EXPECT_EQ(RegisterWindow(WindowProc()), 0u);

  ASSERT_TRUE(PostMessage(w, kUser, 2, 40));
  tagMSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_FALSE(TranslateMessage(&m));
  EXPECT_EQ(DispatchMessage(&m), 42);

  m.message = kUser + 9;
  EXPECT_THROW(DispatchMessage(&m), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<int>{kUser, kUser + 9}));

  // Without a window, or once it is gone, nothing is called and posts to it fail.
  EXPECT_EQ(DispatchMessage(nullptr), 0);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(DispatchMessage(&m), 0);
  EXPECT_FALSE(PostMessage(w, kUser, 0, 0));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Queue, AFullQueueRefusesMorePosts) {
  for (std::size_t i = 0; i < kMaxQueuedMessages; ++i) {
    ASSERT_TRUE(PostMessage(0, kUser, static_cast<std::uint16_t>(i), 0));
  }
  EXPECT_FALSE(PostMessage(0, kUser, 0, 0));
  EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), kUser, 0, 0));
  tagMSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(m.wParam, 0);  // nothing lost or reordered
  EXPECT_TRUE(PostMessage(0, kUser, 0, 0));
}

TEST_F(Queue, WindowsAndQueuesOfOtherThreads) {
  const std::uint32_t self = GetCurrentThreadId();
  EXPECT_NE(self, 0u);
  EXPECT_EQ(GetCurrentThreadId(), self);

  std::uint32_t otherThread = 0;
  HWND otherWindow = 0;
  std::thread other([&] {
    otherThread = GetCurrentThreadId();
    otherWindow =
        RegisterWindow([](HWND, std::uint16_t, std::uint16_t, std::int32_t) { return 7; });
    // From this thread, into the test thread's queue.
    EXPECT_TRUE(PostThreadMessage(self, kUser + 1, 0, 0));
  });
  other.join();
  EXPECT_NE(otherThread, self);
  EXPECT_EQ(TakeAll(), std::vector<int>{kUser + 1});

  // The thread has ended: its queue and its windows are gone.
  EXPECT_FALSE(PostThreadMessage(otherThread, kUser, 0, 0));
  EXPECT_FALSE(PostMessage(otherWindow, kUser, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0, kUser, 0, 0));
}

TEST_F(Queue, DispatchRunsOnlyTheCallersOwnWindows) {
  int calls = 0;
  HWND foreign = 0;
  std::thread owner([&] {
    foreign = RegisterWindow([&calls](HWND, std::uint16_t, std::uint16_t, std::int32_t) {
      ++calls;
      return 1;
    });
    tagMSG m{foreign, kUser, 0, 0, 0, {0, 0}};
    std::thread stranger([&] { EXPECT_EQ(DispatchMessage(&m), 0); });
    stranger.join();
    EXPECT_EQ(DispatchMessage(&m), 1);
  });
  owner.join();
  EXPECT_EQ(calls, 1);
}

TEST_F(Queue, WaitReturnsAtOnceWhenAMessageWaits) {
  PostMessage(0, kUser, 0, 0);
  WaitMessage();  // would block for ever if it waited for a new message only
  PostQuitMessage(0);
  WaitMessage();
  EXPECT_EQ(TakeAll(), (std::vector<int>{kUser, kMsgQuit}));
  PostQuitMessage(3);
  WaitMessage();  // the pending quit alone counts as a message
}

}  // namespace
}  // namespace torva::platform
