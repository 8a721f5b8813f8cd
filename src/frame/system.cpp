// SPDX-License-Identifier: MIT
// TSystem: the cached platform answers and the processor probe.
//
// Each cached answer is a value and a once-flag. The flag is set after the value is stored, with
// release order, and read with acquire order, so a thread that sees the flag sees the value; two
// threads that race on a first call both compute the same answer. No lock is taken.
#include <torva/platform/system.h>
#include <torva/system.h>

#include <atomic>

namespace torva {
namespace {

template <typename T>
struct CachedAnswer {
  std::atomic<T> value{};
  std::atomic<bool> known{false};

  template <typename Compute>
  T Get(Compute compute) {
    if (known.load(std::memory_order_acquire)) return value.load(std::memory_order_relaxed);
    const T answer = compute();
    value.store(answer, std::memory_order_relaxed);
    known.store(true, std::memory_order_release);
    return answer;
  }
};

CachedAnswer<bool> isWoW;
CachedAnswer<bool> isWin95;
CachedAnswer<std::uint16_t> version;
CachedAnswer<std::uint16_t> versionFlags;

constexpr std::uint32_t kAlignmentCheckFlag = std::uint32_t{1} << 18;
constexpr std::uint32_t kIdentificationFlag = std::uint32_t{1} << 21;

#if defined(__x86_64__) || defined(__i386__)
// Tries to flip `flag` in the processor's flags register and reports whether it changed; the
// register is restored before returning. The stack pointer first steps past the red zone, which
// the compiler may be using for this function's locals.
bool FlagCanBeToggled(std::uint32_t flag) {
  unsigned long before = 0;
  unsigned long after = 0;
#if defined(__x86_64__)
  asm volatile(
      "add $-128, %%rsp\n\t"
      "pushfq\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor %2, %1\n\t"
      "push %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popfq\n\t"
      "sub $-128, %%rsp"
      : "=&r"(before), "=&r"(after)
      : "r"(static_cast<unsigned long>(flag))
      : "cc", "memory");
#else
  asm volatile(
      "pushfl\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor %2, %1\n\t"
      "push %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popfl"
      : "=&r"(before), "=&r"(after)
      : "r"(static_cast<unsigned long>(flag))
      : "cc", "memory");
#endif
  return ((before ^ after) & flag) != 0;
}
#endif

}  // namespace

bool TSystem::IsWoW() {
  return isWoW.Get([] { return (platform::GetWinFlags() & platform::kWinFlagNtLayer) != 0; });
}

bool TSystem::IsWin95() {
  return isWin95.Get([] { return GetVersion() >= 0x035F; });
}

bool TSystem::Has3dUI() { return IsWin95(); }

std::uint16_t TSystem::GetVersion() {
  return version.Get([] {
    // The platform word holds the major number in its low byte and the minor in the next; the
    // answer swaps them. The platform is asked once for each byte.
    const std::uint32_t major = platform::GetVersion() & 0x00FF;
    const std::uint32_t minor = (platform::GetVersion() & 0xFF00) >> 8;
    return static_cast<std::uint16_t>((major << 8) | minor);
  });
}

std::uint16_t TSystem::GetVersionFlags() {
  return versionFlags.Get([] { return static_cast<std::uint16_t>(platform::GetVersion() >> 16); });
}

std::uint16_t TSystem::GetProcessorType() {
#if defined(__x86_64__) || defined(__i386__)
  if (!FlagCanBeToggled(kAlignmentCheckFlag)) return 0;
  if (!FlagCanBeToggled(kIdentificationFlag)) return 1;
#endif
  return 2;
}

}  // namespace torva
