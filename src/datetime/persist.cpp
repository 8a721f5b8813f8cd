// SPDX-License-Identifier: MIT
// Persistent forms of TDate and TTime: one 32-bit value each, as four raw bytes, least
// significant first, whatever the byte order of the machine (the stream's word32 primitives, which
// take 4 bytes on every stream version).
#include <torva/date.h>
#include <torva/pstream.h>
#include <torva/time.h>

namespace torva {

namespace {

// True with the value when all four bytes arrived. A stream that is not good reads nothing, and a
// short read sets failbit; either way `value` is left alone.
bool ReadLittleEndian32(ipstream& is, std::uint32_t& value) {
  const std::uint32_t read = is.readWord32();
  if (!is.good()) return false;
  value = read;
  return true;
}

}  // namespace

opstream& operator<<(opstream& os, const TDate& date) {
  os.writeWord32(date.GetDayNumber());
  return os;
}

ipstream& operator>>(ipstream& is, TDate& date) {
  std::uint32_t dayNumber = 0;
  if (ReadLittleEndian32(is, dayNumber)) date = TDate::FromDayNumber(dayNumber);
  return is;
}

opstream& operator<<(opstream& os, const TTime& time) {
  os.writeWord32(time.GetSeconds());
  return os;
}

ipstream& operator>>(ipstream& is, TTime& time) {
  std::uint32_t seconds = 0;
  if (ReadLittleEndian32(is, seconds)) time = TTime::FromSeconds(seconds);
  return is;
}

}  // namespace torva
