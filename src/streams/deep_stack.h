// Deep recursion without running out of stack.
//
// Object graphs nest records as deep as their pointer chains (up to 65,534 levels in one
// stream), and the streams and the users' streamers handle each level with an ordinary recursive
// call. WithStackHeadroom runs one level: directly, when the current stack still has
// StackHeadroom bytes to spare, which costs a comparison; otherwise on a fresh stack segment
// taken from the heap, on which the recursion carries on until that one runs short in turn.
//
//   void Visit(const Node* node) {
//     Use(node);
//     if (node->next != nullptr) {
//       torva::detail::WithStackHeadroom([&] { Visit(node->next); });
//     }
//   }
//
// An exception thrown by the body never unwinds across a stack switch: it is caught on the
// segment, the segment is left, and the exception is thrown again on the caller's stack, so it
// reaches the caller's handlers exactly as it would have without the switch. Segments go back
// when their body returns: a few are kept per thread for the next deep call, their pages left
// to the kernel to take back when it needs them, and all are unmapped when the thread ends. Under
// AddressSanitizer and ThreadSanitizer every switch is announced to the sanitizer.
//
// warning: one body may use at most StackHeadroom bytes of stack before it calls
// WithStackHeadroom again; a segment ends in a guard page, so a body that uses more faults
// instead of overwriting memory.
#ifndef TORVA_STREAMS_DEEP_STACK_H
#define TORVA_STREAMS_DEEP_STACK_H

#include <torva/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace torva {
namespace detail {

// Stack a body may count on between two calls of WithStackHeadroom.
constexpr std::size_t StackHeadroom = 256 * 1024;
// Usable size of one heap stack segment.
constexpr std::size_t StackSegmentSize = 4 * 1024 * 1024;
static_assert(StackSegmentSize > 4 * StackHeadroom, "a segment must hold many levels");

// Whether a frame at address `frame` lies on the current stack (the thread's own, or the segment
// it is running on) with at least StackHeadroom bytes below it. A frame on a stack the library
// does not know (a coroutine's, say) has no headroom, so deeper levels move to segments.
TORVA_API bool HasStackHeadroom(std::uintptr_t frame) noexcept;

// Runs fn(context) on a fresh stack segment and returns when it returns. An exception fn throws
// is rethrown here, on the caller's stack; std::bad_alloc if no segment can be had.
TORVA_API void RunOnFreshStack(void (*fn)(void*), void* context);

// Number of stack segments currently running a body on this thread (for tests).
TORVA_API std::size_t StackSegmentsInUse() noexcept;

// Runs body() on the current stack if it has room left, else on a fresh segment.
template <typename Body>
void WithStackHeadroom(Body&& body) {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (HasStackHeadroom(frame)) {
    body();
    return;
  }
  using BodyType = std::remove_reference_t<Body>;
  RunOnFreshStack([](void* context) { (*static_cast<BodyType*>(context))(); },
                  const_cast<void*>(static_cast<const volatile void*>(std::addressof(body))));
}

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_DEEP_STACK_H
