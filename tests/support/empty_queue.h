// SPDX-License-Identifier: MIT
// A fixture for tests of the platform's message queue and of the classes built on it: the test
// thread's queue is empty (a pending quit included) when each test starts and when it ends.
//
//   class MsgThread : public torva_test::EmptyQueueTest {};
//   TEST_F(MsgThread, Posts) { ... }   // whatever an earlier test left queued is gone
#ifndef TORVA_TESTS_SUPPORT_EMPTY_QUEUE_H
#define TORVA_TESTS_SUPPORT_EMPTY_QUEUE_H

#include <torva/platform/system.h>

#include <gtest/gtest.h>

namespace torva_test {

class EmptyQueueTest : public ::testing::Test {
 protected:
  // Takes every message out of the calling thread's queue.
  static void Drain() {
    torva::platform::tagMSG m;
    while (torva::platform::PeekMessage(&m, 0, 0, 0, torva::platform::kPeekRemove)) {
    }
  }
  void SetUp() override { Drain(); }
  void TearDown() override { Drain(); }
};

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_EMPTY_QUEUE_H
