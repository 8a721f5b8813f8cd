// SPDX-License-Identifier: MIT
#include "streams/deep_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace torva {
namespace detail {
namespace {

// The recursions below must fit the default 8 MiB stack of a main thread; where the limit is
// higher (or unlimited), lower it before anything asks for the stack bounds.
const bool kLimitedTo8MiB = [] {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  const rlim_t eight = 8u << 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > eight) {
    limit.rlim_cur = eight;
    return setrlimit(RLIMIT_STACK, &limit) == 0;
  }
  return true;
}();

int live_guards = 0;
struct Guard {
  Guard() { ++live_guards; }
  ~Guard() { --live_guards; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

std::size_t deepest_segments = 0;

// Ordinary recursive code with a frame of more than a kilobyte: the sum of depth .. 1, with an
// exception thrown at level `throw_at`.
constexpr std::uint32_t kNever = 0xFFFFFFFF;
std::uint64_t Recurse(std::uint32_t depth, std::uint32_t throw_at = kNever) {
  Guard guard;
  volatile char pad[1024];
  std::memset(const_cast<char*>(pad), static_cast<int>(depth & 0x7F), sizeof pad);
  if (depth == throw_at) throw std::runtime_error("deep " + std::to_string(depth));
  if (depth == 0) {
    if (StackSegmentsInUse() > deepest_segments) deepest_segments = StackSegmentsInUse();
    return 0;
  }
  std::uint64_t below = 0;
  WithStackHeadroom([&] { below = Recurse(depth - 1, throw_at); });
  // The frame survived every switch below it.
  EXPECT_EQ(pad[sizeof pad - 1], static_cast<char>(depth & 0x7F));
  return below + depth;
}

TEST(DeepStack, ShallowCallsRunInPlace) {
  EXPECT_TRUE(kLimitedTo8MiB);
  std::size_t segments = 99;
  WithStackHeadroom([&] { segments = StackSegmentsInUse(); });
  EXPECT_EQ(segments, 0u);
  // So does a thread's first question, asked before it knows its stack's bounds.
  segments = 99;
  std::thread([&] { WithStackHeadroom([&] { segments = StackSegmentsInUse(); }); }).join();
  EXPECT_EQ(segments, 0u);
  deepest_segments = 0;
  EXPECT_EQ(Recurse(100), 5050u);
  EXPECT_EQ(deepest_segments, 0u);
}

TEST(DeepStack, RecursesFarPastTheThreadStack) {
  const std::uint32_t depth = 200000;  // more than 200 MB of frames
  deepest_segments = 0;
  EXPECT_EQ(Recurse(depth), std::uint64_t{depth} * (depth + 1) / 2);
  EXPECT_GT(deepest_segments, 10u);
  EXPECT_EQ(StackSegmentsInUse(), 0u);
  EXPECT_EQ(live_guards, 0);
}

TEST(DeepStack, AnExceptionFromDeepInsideReachesTheCaller) {
  const struct {
    std::uint32_t depth, throw_at;
  } kCases[] = {{200000, 0}, {200000, 150000}, {50, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.depth) + " throwing at " + std::to_string(c.throw_at));
    try {
      Recurse(c.depth, c.throw_at);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "deep " + std::to_string(c.throw_at));
    }
    EXPECT_EQ(live_guards, 0) << "every level was unwound";
    EXPECT_EQ(StackSegmentsInUse(), 0u);
  }
  // The thread's own stack is in use again: a shallow call runs in place.
  std::size_t segments = 99;
  WithStackHeadroom([&] { segments = StackSegmentsInUse(); });
  EXPECT_EQ(segments, 0u);
}

TEST(DeepStack, WorksOnAThreadWithASmallStack) {
  struct Result {
    std::uint64_t sum = 0;
    std::size_t segments = 0;
  } result;
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* arg) -> void* {
                  auto* out = static_cast<Result*>(arg);
                  deepest_segments = 0;
                  out->sum = Recurse(20000);
                  out->segments = deepest_segments;
                  return nullptr;
                },
                &result),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(result.sum, 20000u * 20001u / 2);
  EXPECT_GT(result.segments, 1u);
}

}  // namespace
}  // namespace detail
}  // namespace torva
