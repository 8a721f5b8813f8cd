// SPDX-License-Identifier: MIT
// TMsgThread's loop, pump, idle processing, flush and exception paths.
#include <torva/msgthread.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/empty_queue.h"

namespace torva {
namespace {

using platform::HWND;
using platform::kMsgPaint;
using platform::kMsgQuit;
using platform::kPeekRemove;
using platform::PeekMessage;
using platform::PostMessage;
using platform::PostQuitMessage;

constexpr std::uint16_t kUser = 0x0400;

// Posts thread messages with these codes, in order.
void PostAll(std::initializer_list<int> codes) {
  for (int code : codes) PostMessage(0, static_cast<std::uint16_t>(code), 0, 0);
}

// A thread whose hooks a test can script; each hook records that it ran.
class ScriptedThread : public TMsgThread {
 public:
  ScriptedThread() : TMsgThread(ThisThread) {}

  bool IdleAction(std::int32_t idleCount) override {
    idleCounts.push_back(idleCount);
    return onIdle ? onIdle(idleCounts.size() - 1) : TMsgThread::IdleAction(idleCount);
  }
  bool ProcessMsg(tagMSG& msg) override {
    processed.push_back(msg.message);
    return onMessage ? onMessage(msg) : TMsgThread::ProcessMsg(msg);
  }
  void InitInstance() override {
    if (onInit) onInit();
  }
  int TermInstance(int status) override {
    termStatuses.push_back(status);
    inLoopAtTerm = InLoop;
    return TMsgThread::TermInstance(status) + termOffset;
  }

  std::function<bool(std::size_t call)> onIdle;
  std::function<bool(tagMSG&)> onMessage;
  std::function<void()> onInit;
  int termOffset = 0;

  std::vector<std::int32_t> idleCounts;
  std::vector<int> processed;
  std::vector<int> termStatuses;
  bool inLoopAtTerm = true;
};

class MsgThread : public torva_test::EmptyQueueTest {
 protected:
  // The codes (and, for the quit, the status) left in the queue, taken out.
  static std::vector<int> Remaining() {
    std::vector<int> left;
    tagMSG m;
    while (PeekMessage(&m, 0, 0, 0, kPeekRemove)) {
      left.push_back(m.message);
      if (m.message == kMsgQuit) left.push_back(static_cast<std::int16_t>(m.wParam));
    }
    return left;
  }
};

TEST_F(MsgThread, QuitEndsTheLoopAndIsPostedAgain) {
  TMsgThread thread(TMsgThread::ThisThread);
  EXPECT_FALSE(thread.QuitReceived);
  EXPECT_EQ(thread.QuitStatus, 0);
  EXPECT_FALSE(thread.InLoop);

  PostQuitMessage(5);
  EXPECT_EQ(thread.MessageLoop(), 5);
  EXPECT_FALSE(thread.QuitReceived);
  EXPECT_EQ(thread.QuitStatus, 5);
  EXPECT_EQ(Remaining(), (std::vector<int>{kMsgQuit, 5}));

  // The same object runs another loop.
  PostQuitMessage(-2);
  EXPECT_EQ(thread.MessageLoop(), -2);
}

TEST_F(MsgThread, RunReturnsTheQuitStatusAndCleansUp) {
  TMsgThread thread(TMsgThread::ThisThread);
  PostQuitMessage(7);
  EXPECT_EQ(thread.Run(), 7);
  EXPECT_FALSE(thread.InLoop);
  EXPECT_TRUE(Remaining().empty());  // the flush took the quit posted again

  ScriptedThread scripted;
  scripted.termOffset = 100;
  scripted.onInit = [] { PostQuitMessage(3); };
  EXPECT_EQ(scripted.Run(), 103);  // TermInstance decides the result
  EXPECT_EQ(scripted.termStatuses, std::vector<int>{3});
  EXPECT_FALSE(scripted.inLoopAtTerm);
}

TEST_F(MsgThread, QuitAlreadyReceivedReturnsAtOnce) {
  ScriptedThread thread;
  PostMessage(0, kUser, 0, 0);
  PostQuitMessage(3);
  thread.QuitReceived = true;
  thread.QuitStatus = 9;
  EXPECT_EQ(thread.MessageLoop(), 0);
  EXPECT_FALSE(thread.QuitReceived);
  EXPECT_TRUE(thread.idleCounts.empty());
  EXPECT_EQ(Remaining(), (std::vector<int>{kUser, kMsgQuit, 3}));  // the queue was not touched
}

TEST_F(MsgThread, IdleCountsRunUntilAMessageArrives) {
  ScriptedThread thread;
  thread.onIdle = [](std::size_t call) {
    if (call < 3) return true;  // more idle work: no wait yet
    if (call == 3) PostMessage(0, kUser, 0, 0);
    if (call == 4) PostQuitMessage(1);
    return false;  // wait; the message just posted ends the wait at once
  };
  EXPECT_EQ(thread.MessageLoop(), 1);
  // 0, 1, 2 before the first wait; the pass that took a message starts the count again.
  EXPECT_EQ(thread.idleCounts, (std::vector<std::int32_t>{0, 1, 2, 3, 0}));
  EXPECT_EQ(thread.processed, std::vector<int>{kUser});
}

TEST_F(MsgThread, ProcessMsgCanEndAPumpingPass) {
  ScriptedThread thread;
  thread.onMessage = [](tagMSG& msg) { return msg.message == kUser + 2; };
  PostAll({kUser + 1, kUser + 2, kUser + 3});

  EXPECT_TRUE(thread.PumpWaitingMessages());
  EXPECT_EQ(thread.processed, (std::vector<int>{kUser + 1, kUser + 2}));
  EXPECT_TRUE(thread.PumpWaitingMessages());
  EXPECT_EQ(thread.processed, (std::vector<int>{kUser + 1, kUser + 2, kUser + 3}));
  EXPECT_FALSE(thread.PumpWaitingMessages());
  EXPECT_FALSE(thread.QuitReceived);
}

TEST_F(MsgThread, PumpStopsAtTheQuit) {
  ScriptedThread thread;
  PostMessage(0, kUser, 0, 0);
  PostQuitMessage(4);
  EXPECT_TRUE(thread.PumpWaitingMessages());
  EXPECT_TRUE(thread.QuitReceived);
  EXPECT_EQ(thread.QuitStatus, 4);
  EXPECT_EQ(thread.processed, std::vector<int>{kUser});  // the quit is not processed
  EXPECT_EQ(Remaining(), (std::vector<int>{kMsgQuit, 4}));
}

TEST_F(MsgThread, FlushQueueStopsAfterAPaintMessage) {
  TMsgThread thread(TMsgThread::ThisThread);
  thread.FlushQueue();  // empty: returns at once
  EXPECT_TRUE(Remaining().empty());

  PostAll({kUser + 1, kMsgPaint, kUser + 2});
  PostQuitMessage(2);
  thread.FlushQueue();
  EXPECT_EQ(Remaining(), (std::vector<int>{kUser + 2, kMsgQuit, 2}));

  PostMessage(0, kUser, 0, 0);
  PostQuitMessage(2);
  thread.FlushQueue();  // no paint message: everything goes, the quit too
  EXPECT_TRUE(Remaining().empty());
}

TEST_F(MsgThread, NestedLoopsEndOneByOne) {
  ScriptedThread thread;
  std::vector<std::pair<int, int>> loopsEnded;  // (depth, status), innermost first
  int depth = 0;
  bool inLoopWhileNested = false;
  const HWND window = platform::RegisterWindow(
      [&](HWND self, std::uint16_t code, std::uint16_t, std::int32_t) -> std::int32_t {
        if (code != kUser) return 0;
        ++depth;
        if (depth < 3) {
          PostMessage(self, kUser, 0, 0);  // the nested loop nests once more
        } else {
          PostMessage(self, kUser + 1, 0, 0);  // handled by the innermost loop
          PostQuitMessage(6);
        }
        inLoopWhileNested = thread.InLoop;
        const int status = thread.MessageLoop();
        loopsEnded.emplace_back(depth, status);
        --depth;
        return 0;
      });
  PostMessage(window, kUser, 0, 0);
  EXPECT_EQ(thread.Run(), 6);
  EXPECT_EQ(loopsEnded, (std::vector<std::pair<int, int>>{{3, 6}, {2, 6}, {1, 6}}));
  EXPECT_TRUE(inLoopWhileNested);
  EXPECT_EQ(thread.processed, (std::vector<int>{kUser, kUser, kUser, kUser + 1}));
  EXPECT_TRUE(Remaining().empty());
  platform::DestroyWindow(window);
}

TEST_F(MsgThread, ExceptionFromAWindowPassesOutOfRunAfterCleanUp) {
  ScriptedThread thread;
  const HWND window = platform::RegisterWindow(
      [](HWND, std::uint16_t code, std::uint16_t, std::int32_t) -> std::int32_t {
        if (code == kUser) throw std::runtime_error("window failed");
        return 0;
      });
  PostMessage(window, kUser, 0, 0);
  PostAll({kUser + 1, kMsgPaint, kUser + 2});

  EXPECT_THROW(thread.Run(), std::runtime_error);
  EXPECT_EQ(thread.processed, std::vector<int>{kUser});
  EXPECT_FALSE(thread.InLoop);
  EXPECT_FALSE(thread.QuitReceived);
  EXPECT_EQ(thread.termStatuses, std::vector<int>{-1});
  EXPECT_FALSE(thread.inLoopAtTerm);
  // The flush stopped at the paint message; the quit with status -1 is left for enclosing loops.
  EXPECT_EQ(Remaining(), (std::vector<int>{kUser + 2, kMsgQuit, -1}));
  platform::DestroyWindow(window);
}

TEST_F(MsgThread, ExceptionFromStartUpStillCleansUp) {
  ScriptedThread thread;
  thread.onInit = [] { throw std::logic_error("no start"); };
  EXPECT_THROW(thread.Run(), std::logic_error);
  EXPECT_TRUE(thread.idleCounts.empty());
  EXPECT_EQ(thread.termStatuses, std::vector<int>{-1});
  EXPECT_FALSE(thread.InLoop);
}

TEST_F(MsgThread, ExceptionFromAHookEndsEveryLoop) {
  ScriptedThread thread;
  thread.onIdle = [](std::size_t) -> bool { throw std::runtime_error("idle failed"); };
  EXPECT_THROW(thread.MessageLoop(), std::runtime_error);
  EXPECT_FALSE(thread.QuitReceived);
  EXPECT_EQ(Remaining(), (std::vector<int>{kMsgQuit, -1}));
}

// A loop thread fed by another thread, one message per pass: the poster posts message k only
// after the loop's k-th idle call. An idle action that returns false makes the loop wait after
// every pass, and every wait must end with a message in hand: a wait that returned empty-handed
// (a spin) would show up as an idle count above 0, a missed wake-up as a loop that never ends.
TEST(MsgThreadAcrossThreads, PostsFromAnotherThreadWakeTheLoop) {
  constexpr int kMessages = 200;
  const struct {
    const char* name;
    bool idleWaitsForThePost;  // the message is in the queue before the loop starts waiting
  } kCases[] = {{"post while the loop waits", false}, {"post just before the wait", true}};

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t idleCalls = 0;
    int posted = 0;
    bool done = false;
    std::uint32_t loopThreadId = 0;
    HWND window = 0;
    int received = 0;
    int status = 0;
    std::vector<std::int32_t> idleCounts;

    std::thread loop([&] {
      ScriptedThread thread;
      window = platform::RegisterWindow(
          [&](HWND, std::uint16_t code, std::uint16_t wParam, std::int32_t) -> std::int32_t {
            if (code == kUser && wParam == received + 1) ++received;
            return 0;
          });
      {
        std::lock_guard<std::mutex> lock(mutex);
        loopThreadId = platform::GetCurrentThreadId();
      }
      changed.notify_all();
      thread.onIdle = [&](std::size_t call) {
        std::unique_lock<std::mutex> lock(mutex);
        idleCalls = call + 1;
        changed.notify_all();
        if (c.idleWaitsForThePost) {
          changed.wait(lock, [&] { return posted > static_cast<int>(call) || done; });
        }
        return false;
      };
      status = thread.Run();
      idleCounts = thread.idleCounts;
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      changed.notify_all();
    });

    std::thread poster([&] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return loopThreadId != 0; });
      for (int k = 1; k <= kMessages + 1; ++k) {
        changed.wait(lock, [&] { return idleCalls >= static_cast<std::size_t>(k); });
        const bool last = k == kMessages + 1;
        EXPECT_TRUE(last ? platform::PostThreadMessage(loopThreadId, kMsgQuit, 9, 0)
                         : PostMessage(window, kUser, static_cast<std::uint16_t>(k), 0));
        posted = k;
        changed.notify_all();
      }
      // A safety net, not a measurement: a lost wake-up would leave the loop asleep for ever.
      if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
        ADD_FAILURE() << "the loop did not wake up";
        platform::PostThreadMessage(loopThreadId, kMsgQuit, 0xFFFF, 0);
      }
    });
    poster.join();
    loop.join();

    EXPECT_EQ(status, 9);
    EXPECT_EQ(received, kMessages);
    EXPECT_EQ(idleCounts, std::vector<std::int32_t>(kMessages + 1, 0));
  }
}

}  // namespace
}  // namespace torva
