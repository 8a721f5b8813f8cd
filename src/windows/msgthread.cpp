// SPDX-License-Identifier: MIT
// TMsgThread: the message loop over the calling thread's queue.
#include <torva/msgthread.h>

namespace torva {

namespace {
// The status that an exception leaves behind: the same as the quit that the loop posts for it.
constexpr std::int16_t kFailedStatus = -1;
}  // namespace

TMsgThread::TMsgThread(TCurrent) : QuitReceived(false), QuitStatus(0), InLoop(false) {}

int TMsgThread::MessageLoop() {
  // 32-bit count, stepped in unsigned arithmetic so that a very long idle spell wraps instead of
  // overflowing.
  std::uint32_t idleCount = 0;
  QuitStatus = 0;
  try {
    while (!QuitReceived) {
      const bool moreIdleWork = IdleAction(static_cast<std::int32_t>(idleCount));
      ++idleCount;
      if (!moreIdleWork) platform::WaitMessage();
      if (PumpWaitingMessages()) idleCount = 0;
    }
  } catch (...) {
    platform::PostQuitMessage(kFailedStatus);
    QuitReceived = false;
    throw;
  }
  QuitReceived = false;
  return QuitStatus;
}

bool TMsgThread::IdleAction(std::int32_t /*idleCount*/) { return false; }

bool TMsgThread::ProcessMsg(tagMSG& msg) {
  platform::TranslateMessage(&msg);
  platform::DispatchMessage(&msg);
  return false;
}

bool TMsgThread::PumpWaitingMessages() {
  tagMSG msg;
  bool found = false;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::kPeekRemove)) {
    found = true;
    if (msg.message == platform::kMsgQuit) {
      QuitReceived = true;
      QuitStatus = static_cast<std::int16_t>(msg.wParam);
      platform::PostQuitMessage(QuitStatus);  // for the enclosing loop, if any
      return true;
    }
    if (ProcessMsg(msg)) return true;
  }
  return found;
}

void TMsgThread::FlushQueue() {
  tagMSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::kPeekRemove | platform::kPeekNoYield)) {
    if (msg.message == platform::kMsgPaint) break;
  }
}

int TMsgThread::Run() {
  int status = kFailedStatus;
  try {
    InitInstance();
    InLoop = true;
    status = MessageLoop();
  } catch (...) {
    InLoop = false;
    FlushQueue();
    TermInstance(status);
    throw;
  }
  InLoop = false;
  FlushQueue();
  return TermInstance(status);
}

void TMsgThread::InitInstance() {}

int TMsgThread::TermInstance(int status) { return status; }

}  // namespace torva
