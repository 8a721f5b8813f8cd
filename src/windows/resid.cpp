// SPDX-License-Identifier: MIT
#include <torva/droplet.h>
#include <torva/internal/forms.h>
#include <torva/pstream.h>

#include <ostream>

namespace torva {

static_assert(sizeof(std::uintptr_t) >= 4, "an id must hold at least the 32-bit platform form");

std::ostream& operator<<(std::ostream& os, const TResId& id) {
  if (id.IsString()) return os << id.Id;
  return os << static_cast<unsigned long>(id.GetInt());
}

// Record tags: a name, or an integer id.
constexpr std::uint32_t kNameRecord = wire::kResIdName;
constexpr std::uint32_t kIntegerRecord = wire::kResIdInteger;

opstream& operator<<(opstream& os, const TResId& id) {
  if (id.IsString()) {
    os.writeWord32(kNameRecord);
    os.fwriteString(id.Id);
  } else {
    // The 32-bit platform form of the id: its low word, then a zero high word.
    const std::uint16_t value = id.GetInt();
    const unsigned char bytes[4] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8), 0, 0};
    os.writeWord32(kIntegerRecord);
    os.writeBytes(bytes, sizeof bytes);
  }
  return os;
}

ipstream& operator>>(ipstream& is, TResId& id) {
  if (is.readWord32() != kNameRecord) {
    // Only the low word counts; whatever the high word holds, the id stays an integer.
    unsigned char bytes[4] = {0, 0, 0, 0};
    is.readBytes(bytes, sizeof bytes);
    id = TResId(bytes[0] | bytes[1] << 8);
    return is;
  }
  char* name = is.freadString();
  if (!is.good()) {
    // A name cut short (or a failed tag read) is not a name the caller should own or use.
    delete[] name;
    name = nullptr;
  }
  id = TResId(name);
  return is;
}

}  // namespace torva
