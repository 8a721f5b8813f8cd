// Persistent forms of TDate and TTime: one 32-bit value each, as four raw bytes, least
// significant first, whatever the byte order of the machine.
#include <torva/date.h>
#include <torva/pstream.h>
#include <torva/time.h>

namespace torva {

namespace {

void WriteLittleEndian32(opstream& os, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  os.writeBytes(bytes, sizeof bytes);
}

// True with the value when all four bytes arrived. A stream that is not good reads nothing, and a
// short read sets failbit; either way `value` is left alone.
bool ReadLittleEndian32(ipstream& is, std::uint32_t& value) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  is.readBytes(bytes, sizeof bytes);
  if (!is.good()) return false;
  value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
          std::uint32_t(bytes[3]) << 24;
  return true;
}

}  // namespace

opstream& operator<<(opstream& os, const TDate& date) {
  WriteLittleEndian32(os, date.GetDayNumber());
  return os;
}

ipstream& operator>>(ipstream& is, TDate& date) {
  std::uint32_t dayNumber = 0;
  if (ReadLittleEndian32(is, dayNumber)) date = TDate::FromDayNumber(dayNumber);
  return is;
}

opstream& operator<<(opstream& os, const TTime& time) {
  WriteLittleEndian32(os, time.GetSeconds());
  return os;
}

ipstream& operator>>(ipstream& is, TTime& time) {
  std::uint32_t seconds = 0;
  if (ReadLittleEndian32(is, seconds)) time = TTime::FromSeconds(seconds);
  return is;
}

}  // namespace torva
