// SPDX-License-Identifier: MIT
// Running a call on a larger stack: the platform half of deep recursion.
//
// A recursion that must go deeper than the thread's stack allows asks, at each level, whether
// the current stack still has StackHeadroom bytes to spare; when it has not, it runs the next
// level on a fresh stack segment mapped from the kernel, on which it carries on until that one
// runs short in turn (src/streams/deep_stack.h wraps the two steps for the streams).
//
//   if (posix::HasStackHeadroom(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
//     Level(context);
//   } else if (!posix::RunWithEnoughStack(&Level, context)) {
//     Fail();  // no segment could be mapped: the level did not run
//   }
//
// A segment is StackSegmentSize bytes above a guard page, switched to with POSIX ucontext. An
// exception thrown on a segment never unwinds across the switch: it is caught there, the segment
// is left, and it is thrown again on the caller's stack. Segments go back when their call
// returns: a few are kept per thread for the next deep call, their pages left to the kernel to
// take back when it needs them, and all are unmapped when the thread ends. Under
// AddressSanitizer and ThreadSanitizer every switch is announced to the sanitizer. The mappings
// go through the system-call table of platform/posix.h.
//
// warning: one level may use at most StackHeadroom bytes of stack before it asks again; a segment
// ends in a guard page, so a level that uses more faults instead of overwriting memory.
#ifndef TORVA_PLATFORM_LARGER_STACK_H
#define TORVA_PLATFORM_LARGER_STACK_H

#include <cstddef>
#include <cstdint>

namespace torva {
namespace platform {
namespace posix {

// Stack a level may count on between two questions.
constexpr std::size_t StackHeadroom = std::size_t{256} * 1024;
// Usable size of one stack segment.
constexpr std::size_t StackSegmentSize = std::size_t{4} * 1024 * 1024;
static_assert(StackSegmentSize > 4 * StackHeadroom, "a segment must hold many levels");

// The stack the thread is running on: frames in [t_switch_point, t_stack_top) have headroom.
// Both 0 until the thread first asks; RunOnLargerStack moves them to a segment and back. Every
// record a stream reads or writes asks, so the two live in the initial thread-local block and
// are read in place (one load each; the default model for a shared library costs two calls to
// __tls_get_addr per question); 16 bytes fit the room the C library keeps there for libraries
// loaded with dlopen. `__thread` rather than thread_local: they are constant-initialised, and so
// are read without the wrapper call that an extern thread_local takes.
[[gnu::tls_model("initial-exec")]] extern __thread std::uintptr_t t_switch_point;
[[gnu::tls_model("initial-exec")]] extern __thread std::uintptr_t t_stack_top;

// Sets the two bounds above for the thread's own stack (from its attributes), or to 1 when they
// cannot be found.
void FindThreadStack() noexcept;

// Whether a frame at address `frame` lies on the current stack (the thread's own, or the segment
// it is running on) with at least StackHeadroom bytes below it. A frame on a stack the library
// does not know (a coroutine's, say), or on a thread whose stack bounds cannot be found, has no
// headroom, so deeper levels move to segments. Inline, and without a call: the levels of a deep
// graph ask on every record, and a call would make each level's frame keep more registers. On a
// thread that has not asked before the answer is no; RunWithEnoughStack, asked next, finds the
// thread's bounds.
inline bool HasStackHeadroom(std::uintptr_t frame) noexcept {
  return frame >= t_switch_point && frame < t_stack_top;
}

// Runs fn(context) on a fresh stack segment and returns true when it returns; an exception fn
// throws is rethrown here, on the caller's stack. False, with fn not run, when no segment can be
// mapped.
bool RunOnLargerStack(void (*fn)(void*), void* context);

// What a level does when HasStackHeadroom says no: RunOnLargerStack, unless the no came from a
// thread that had not asked before and whose stack, once found, has the room; then fn(context)
// runs right here.
bool RunWithEnoughStack(void (*fn)(void*), void* context);

// Number of stack segments currently running a call on this thread (for tests).
std::size_t StackSegmentsInUse() noexcept;

}  // namespace posix
}  // namespace platform
}  // namespace torva

#endif  // TORVA_PLATFORM_LARGER_STACK_H
