// SPDX-License-Identifier: MIT
// The stack runner when no segment can be mapped: the call does not run, nothing crashes, and a
// deep recursion learns it at the level that needed the segment.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/faults.h"
#include "platform/larger_stack.h"
#include "streams/deep_stack.h"

namespace torva_test {
namespace {

namespace posix = torva::platform::posix;

// Runs `body` on a new thread, which has no spare segments of its own yet.
template <typename Body>
void OnNewThread(Body body) {
  std::thread thread(body);
  thread.join();
}

class LargerStack : public FaultyCalls {};

TEST_F(LargerStack, FailsWithoutRunningWhenNoSegmentCanBeMapped) {
  const struct {
    const char* name;
    Faults faults;
    int unmaps;
  } kCases[] = {
      {"mmap fails", Fail(Call::kMmap, 0, ENOMEM), 0},
      {"the guard page cannot be set", Fail(Call::kMprotect, 0, ENOMEM), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = c.faults;
    bool ran = true;
    bool done = true;
    std::size_t segments = 99;
    OnNewThread([&] {
      ran = false;
      done = posix::RunOnLargerStack([](void* flag) { *static_cast<bool*>(flag) = true; }, &ran);
      segments = posix::StackSegmentsInUse();
    });
    EXPECT_FALSE(done);
    EXPECT_FALSE(ran);
    EXPECT_EQ(segments, 0u);
    EXPECT_EQ(faults().count(Call::kMunmap), c.unmaps);  // a half-made mapping goes back
  }
}

// Recurses `depth` levels with a kilobyte frame each; returns the levels that ran.
std::uint32_t Descend(std::uint32_t depth, bool* refused) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (depth == 0) return 1;
  std::uint32_t below = 0;
  if (!torva::detail::TryWithStackHeadroom([&] { below = Descend(depth - 1, refused); })) {
    *refused = true;
  }
  return below + 1 + (pad[0] & 0);
}

TEST_F(LargerStack, DeepRecursionIsRefusedAtTheLevelThatNeedsASegment) {
  faults() = Fail(Call::kMmap, 0, ENOMEM);
  bool refused = false;
  std::uint32_t levels = 0;
  // 1 GB of frames, on a thread of the usual 8 MiB.
  RunOnThread([&] { levels = Descend(1000000, &refused); }, 8 * 1024 * 1024);
  EXPECT_TRUE(refused);
  EXPECT_GT(levels, 100u);  // the thread's own stack still served
  EXPECT_LT(levels, 1000000u);
  EXPECT_GT(faults().count(Call::kMmap), 0);

  // With segments to be had again, the same recursion goes all the way.
  faults() = NoFaults();
  refused = false;
  const std::uint32_t depth = kThreadSanitizer ? 15000 : 100000;  // 15 MB of frames at least
  OnNewThread([&] { levels = Descend(depth, &refused); });
  EXPECT_FALSE(refused);
  EXPECT_EQ(levels, depth + 1);
}

}  // namespace
}  // namespace torva_test
