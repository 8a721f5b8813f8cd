// The distances StreamableCast remembers, per thread: a few pairs of a dynamic type and a target
// type, each with the distance from the TStreamableBase part to the target part. Any pair found
// here was measured by a dynamic_cast that succeeded, and the distance depends on the two types
// alone, so a pair never goes out of date.
#include <torva/pstream.h>

#include <cstddef>
#include <typeinfo>

namespace torva {
namespace detail {
namespace {

struct CastOffsets {
  struct Pair {
    const std::type_info* dynamic = nullptr;
    const std::type_info* target = nullptr;
    std::ptrdiff_t offset = 0;
  };
  // A graph's records mostly repeat a few classes, each cast to its own class when it is written
  // and to a base when pointers to it are read.
  static constexpr unsigned kPairs = 8;
  Pair pairs[kPairs];
  unsigned next = 0;
};

// Constant-initialised, so that reaching it costs no initialisation check.
thread_local CastOffsets t_offsets;

}  // namespace

bool FindCastOffset(const std::type_info& dynamic, const std::type_info& target,
                    std::ptrdiff_t& offset) noexcept {
  for (const CastOffsets::Pair& pair : t_offsets.pairs) {
    if (pair.dynamic == &dynamic && pair.target == &target) {
      offset = pair.offset;
      return true;
    }
  }
  return false;
}

void RememberCastOffset(const std::type_info& dynamic, const std::type_info& target,
                        std::ptrdiff_t offset) noexcept {
  CastOffsets& offsets = t_offsets;
  offsets.pairs[offsets.next] = {&dynamic, &target, offset};
  offsets.next = (offsets.next + 1) % CastOffsets::kPairs;
}

}  // namespace detail
}  // namespace torva
