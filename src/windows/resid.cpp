#include <torva/droplet.h>

#include <ostream>

namespace torva {

static_assert(sizeof(std::uintptr_t) >= 4, "an id must hold at least the 32-bit platform form");

std::ostream& operator<<(std::ostream& os, const TResId& id) {
  if (id.IsString()) return os << id.Id;
  return os << static_cast<unsigned long>(id.GetInt());
}

}  // namespace torva
