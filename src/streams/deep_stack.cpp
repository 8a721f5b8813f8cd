// The streams' names for the platform layer's stack runner.
#include "streams/deep_stack.h"

#include <new>

namespace torva {
namespace detail {

bool HasStackHeadroom(std::uintptr_t frame) noexcept {
  return platform::posix::HasStackHeadroom(frame);
}

void RunOnFreshStack(void (*fn)(void*), void* context) {
  if (!platform::posix::RunOnLargerStack(fn, context)) throw std::bad_alloc();
}

std::size_t StackSegmentsInUse() noexcept { return platform::posix::StackSegmentsInUse(); }

}  // namespace detail
}  // namespace torva
