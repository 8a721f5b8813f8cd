// SPDX-License-Identifier: MIT
// The message-loop thread: TMsgThread.
//
// TMsgThread runs the message loop of the thread that calls it: it takes messages from that
// thread's queue (torva/platform/system.h) and hands them to their windows, does idle work while
// the queue is empty, sleeps when there is none to do, and ends at the quit message. Derive from
// it and override the steps you need:
//
//   struct App : torva::TMsgThread {
//     App() : TMsgThread(ThisThread) {}
//     void InitInstance() override { torva::platform::PostQuitMessage(7); }
//   };
//   App app;
//   int status = app.Run();  // 7
//
// The quit message ends the innermost loop and is posted again, so that every enclosing loop
// (MessageLoop called from inside a message handler) ends in turn. An exception from a hook or a
// window procedure is not absorbed: the loop posts a quit with status -1 and Run cleans up
// (FlushQueue, TermInstance) before the exception passes on.
//
// warning: the destructor is not virtual; do not delete a derived object through a TMsgThread*.
// warning: IdleAction takes a 32-bit count; an override declared with `long` does not override it
// on Linux (declare overrides with `override`).
#ifndef TORVA_MSGTHREAD_H
#define TORVA_MSGTHREAD_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/platform/system.h>

#include <cstdint>

namespace torva {

using platform::tagMSG;

// The destructor stays non-virtual: a virtual one would change the vtable of libtorva.so.1.
// warning: delete an object of a derived class through its own type, never through TMsgThread*.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class TORVA_API TMsgThread {
 public:
  // Names the calling thread: the only thread a TMsgThread serves.
  enum TCurrent { ThisThread };

  // An idle object: no quit received, status 0, not in the loop. The argument is not used.
  explicit TMsgThread(TCurrent);

  // Runs the loop until the quit message and returns its status. When QuitReceived is already
  // true, returns 0 at once without touching the queue. QuitReceived is false again on return.
  virtual int MessageLoop();
  // Idle work while the queue is empty; `idleCount` counts the calls since the last message,
  // from 0. Return true to be called again before the thread sleeps. Does nothing by default.
  virtual bool IdleAction(std::int32_t idleCount);
  // Handles one message; return true to end the current pumping pass (the messages behind it
  // wait for the next pass). By default translates and dispatches it and returns false.
  virtual bool ProcessMsg(tagMSG& msg);
  // InitInstance, MessageLoop, FlushQueue, then TermInstance of the loop's status, which it
  // returns. When an exception leaves InitInstance or the loop, FlushQueue and TermInstance(-1)
  // run before it passes on.
  virtual int Run();
  // Start-up hook; does nothing by default.
  virtual void InitInstance();
  // Clean-up hook; returns `status` unchanged by default.
  virtual int TermInstance(int status);

  // Handles every message waiting in the queue, stopping early at the quit message (which sets
  // QuitReceived and QuitStatus and is posted again) or at a ProcessMsg that returns true.
  // Returns true when it took at least one message.
  bool PumpWaitingMessages();
  // Throws away waiting messages, up to and including the first paint message.
  void FlushQueue();

  bool QuitReceived;        // the quit message was taken from the queue; ends the loop
  std::int16_t QuitStatus;  // the quit message's status, which MessageLoop returns
  bool InLoop;              // Run is inside MessageLoop
};
#pragma GCC diagnostic pop

}  // namespace torva

#endif  // C++17
#endif  // TORVA_MSGTHREAD_H
