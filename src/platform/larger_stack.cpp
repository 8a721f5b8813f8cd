// SPDX-License-Identifier: MIT
// Stack segments for deep recursion: the bounds of the thread's own stack, segments mapped with a
// guard page, and the switch to and from a segment with POSIX ucontext.

#include "platform/larger_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>

#include "platform/posix.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVA_ASAN_FIBERS 1
#endif
#if __has_feature(thread_sanitizer)
#define TORVA_TSAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TORVA_ASAN_FIBERS)
#define TORVA_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(TORVA_TSAN_FIBERS)
#define TORVA_TSAN_FIBERS 1
#endif

#if defined(TORVA_ASAN_FIBERS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(TORVA_TSAN_FIBERS)
#include <sanitizer/tsan_interface.h>
#endif

namespace torva {
namespace platform {
namespace posix {
namespace {

thread_local std::size_t t_segments_in_use = 0;

// One mapping: a guard page, then StackSegmentSize bytes of stack above it.
struct Segment {
  char* mapping = nullptr;
  std::size_t mapping_size = 0;
  char* bottom() const { return mapping + (mapping_size - StackSegmentSize); }
};

std::size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

bool MapSegment(Segment& segment) {
  const std::size_t guard = PageSize();
  const std::size_t size = guard + StackSegmentSize;
  void* mapping = Calls().mmap(nullptr, size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  if (Calls().mprotect(mapping, guard, PROT_NONE) != 0) {
    Calls().munmap(mapping, size);
    return false;
  }
  segment.mapping = static_cast<char*>(mapping);
  segment.mapping_size = size;
  return true;
}

void UnmapSegment(Segment& segment) {
  if (segment.mapping != nullptr) Calls().munmap(segment.mapping, segment.mapping_size);
  segment = Segment();
}

// Spare segments per thread, so that a recursion that crosses a segment boundary back and forth,
// or deep recursions one after another, do not map, fault in and unmap their stack every time.
// A spare keeps its address space; its pages go back to the kernel whenever the kernel wants
// them (MADV_FREE), and until then are used again without a fault. The first spare keeps its
// pages outright: it serves the crossings back and forth.
constexpr std::size_t kSpareSegments = 16;
struct SpareSegments {
  Segment segments[kSpareSegments];
  std::size_t count = 0;
  ~SpareSegments() {
    while (count > 0) UnmapSegment(segments[--count]);
  }
};
thread_local SpareSegments t_spares;

bool AcquireSegment(Segment& segment) {
  if (t_spares.count > 0) {
    segment = t_spares.segments[--t_spares.count];
    return true;
  }
  return MapSegment(segment);
}

void ReleaseSegment(Segment& segment) {
#if defined(TORVA_ASAN_FIBERS)
  // Frames left on the segment may still carry poisoned redzones.
  ASAN_UNPOISON_MEMORY_REGION(segment.bottom(), StackSegmentSize);
#endif
  if (t_spares.count == kSpareSegments) {
    UnmapSegment(segment);
    return;
  }
#if defined(MADV_FREE)
  if (t_spares.count > 0) Calls().madvise(segment.bottom(), StackSegmentSize, MADV_FREE);
#endif
  t_spares.segments[t_spares.count++] = segment;
  segment = Segment();
}

}  // namespace

[[gnu::tls_model("initial-exec")]] __thread std::uintptr_t t_switch_point = 0;
[[gnu::tls_model("initial-exec")]] __thread std::uintptr_t t_stack_top = 0;

// The thread's own stack, from the thread attributes (for the main thread these follow the stack
// size limit): its switch point and its top.
void FindThreadStack() noexcept {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 && size != 0;
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
    if (known) {
      t_switch_point = reinterpret_cast<std::uintptr_t>(low) + guard + StackHeadroom;
      t_stack_top = reinterpret_cast<std::uintptr_t>(low) + size;
      return;
    }
  }
  // Bounds unknown: no frame counts as having room, so every deeper level that asks runs on a
  // segment of known size.
  t_switch_point = 1;
  t_stack_top = 1;
}

namespace {

// What a run on a segment needs on both sides of the switch. It lives on the caller's stack.
struct Run {
  void (*fn)(void*) = nullptr;
  void* context = nullptr;
  std::exception_ptr error;
  ucontext_t caller;
  ucontext_t on_segment;
#if defined(TORVA_ASAN_FIBERS)
  void* caller_fake_stack = nullptr;
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
#if defined(TORVA_TSAN_FIBERS)
  void* caller_fiber = nullptr;
  void* segment_fiber = nullptr;
#endif
};

// Handed from RunOnLargerStack to SegmentEntry across the switch (makecontext passes only ints).
thread_local Run* t_starting = nullptr;

void SegmentEntry() {
  Run* run = t_starting;
#if defined(TORVA_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(nullptr, &run->caller_bottom, &run->caller_size);
#endif
  try {
    run->fn(run->context);
  } catch (...) {
    run->error = std::current_exception();
  }
  // Leave for good: nothing on this segment is used again, so no fake stack is kept for it.
#if defined(TORVA_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(nullptr, run->caller_bottom, run->caller_size);
#endif
#if defined(TORVA_TSAN_FIBERS)
  __tsan_switch_to_fiber(run->caller_fiber, 0);
#endif
  setcontext(&run->caller);
  // setcontext returns only on failure, which cannot happen for a context saved by swapcontext.
  std::terminate();
}

}  // namespace

std::size_t StackSegmentsInUse() noexcept { return t_segments_in_use; }

bool RunWithEnoughStack(void (*fn)(void*), void* context) {
  if (t_stack_top == 0) {
    // The thread's first question, answered "no" while its bounds were unknown: find them, and
    // run here if this frame (below the one that asked) has the room after all.
    FindThreadStack();
    if (HasStackHeadroom(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))) {
      fn(context);
      return true;
    }
  }
  return RunOnLargerStack(fn, context);
}

bool RunOnLargerStack(void (*fn)(void*), void* context) {
  if (t_stack_top == 0) FindThreadStack();
  Segment segment;
  if (!AcquireSegment(segment)) return false;

  Run run;
  run.fn = fn;
  run.context = context;
  getcontext(&run.on_segment);
  run.on_segment.uc_stack.ss_sp = segment.bottom();
  run.on_segment.uc_stack.ss_size = StackSegmentSize;
  run.on_segment.uc_link = &run.caller;
  makecontext(&run.on_segment, &SegmentEntry, 0);

  const std::uintptr_t saved_switch_point = t_switch_point;
  const std::uintptr_t saved_stack_top = t_stack_top;
  t_switch_point = reinterpret_cast<std::uintptr_t>(segment.bottom()) + StackHeadroom;
  t_stack_top = reinterpret_cast<std::uintptr_t>(segment.bottom()) + StackSegmentSize;
  t_starting = &run;
  ++t_segments_in_use;
#if defined(TORVA_TSAN_FIBERS)
  run.caller_fiber = __tsan_get_current_fiber();
  run.segment_fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(run.segment_fiber, 0);
#endif
#if defined(TORVA_ASAN_FIBERS)
  __sanitizer_start_switch_fiber(&run.caller_fake_stack, segment.bottom(), StackSegmentSize);
#endif
  swapcontext(&run.caller, &run.on_segment);
  t_starting = nullptr;  // the segment took it at its start; leave no pointer to this frame
#if defined(TORVA_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(run.caller_fake_stack, nullptr, nullptr);
#endif
#if defined(TORVA_TSAN_FIBERS)
  __tsan_destroy_fiber(run.segment_fiber);
#endif
  --t_segments_in_use;
  t_switch_point = saved_switch_point;
  t_stack_top = saved_stack_top;
  ReleaseSegment(segment);
  if (run.error) std::rethrow_exception(run.error);
  return true;
}

}  // namespace posix
}  // namespace platform
}  // namespace torva
