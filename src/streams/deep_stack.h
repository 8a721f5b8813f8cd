// SPDX-License-Identifier: MIT
// Deep recursion without running out of stack.
//
// Object graphs nest records as deep as their pointer chains (up to 65,534 levels in one
// stream), and the streams and the users' streamers handle each level with an ordinary recursive
// call. WithStackHeadroom runs one level: directly, when the current stack still has
// StackHeadroom bytes to spare, which costs a comparison; otherwise on a fresh stack segment of
// the platform layer (src/platform/larger_stack.h), on which the recursion carries on until that
// one runs short in turn.
//
//   bool Visit(const Node* node) {
//     Use(node);
//     return node->next == nullptr ||
//            torva::detail::TryWithStackHeadroom([&] { Visit(node->next); });
//   }
//
// An exception thrown by the body reaches the caller's handlers exactly as it would have without
// a switch.
//
// warning: one body may use at most StackHeadroom bytes of stack before it calls
// WithStackHeadroom again; a segment ends in a guard page, so a body that uses more faults
// instead of overwriting memory.
#ifndef TORVA_STREAMS_DEEP_STACK_H
#define TORVA_STREAMS_DEEP_STACK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/larger_stack.h"

namespace torva {
namespace detail {

// Stack a body may count on between two calls of WithStackHeadroom.
constexpr std::size_t StackHeadroom = platform::posix::StackHeadroom;
// Usable size of one heap stack segment.
constexpr std::size_t StackSegmentSize = platform::posix::StackSegmentSize;

// Number of stack segments running a call on this thread (for the tests).
using platform::posix::StackSegmentsInUse;
// The two steps of TryWithStackHeadroom, for a level that takes them itself (so as to keep the
// arguments of the run on a segment out of its own frame).
using platform::posix::HasStackHeadroom;
using platform::posix::RunWithEnoughStack;

// Runs body() on the current stack if it has room left, else on a fresh segment. False, with
// body not run, when it needed a segment and none could be mapped.
template <typename Body>
bool TryWithStackHeadroom(Body&& body) {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (platform::posix::HasStackHeadroom(frame)) {
    body();
    return true;
  }
  using BodyType = std::remove_reference_t<Body>;
  return platform::posix::RunWithEnoughStack(
      [](void* context) { (*static_cast<BodyType*>(context))(); },
      const_cast<void*>(static_cast<const volatile void*>(std::addressof(body))));
}

// As TryWithStackHeadroom, throwing std::bad_alloc when no segment can be mapped.
template <typename Body>
void WithStackHeadroom(Body&& body) {
  if (!TryWithStackHeadroom(body)) throw std::bad_alloc();
}

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_DEEP_STACK_H
