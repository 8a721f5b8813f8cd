// SPDX-License-Identifier: MIT
// Reads arbitrary bytes through every primitive of ipstream. The first byte picks the order of
// the reads; the state is cleared now and then so that reads go on past failures.
#include <torva/pstream.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t plan = data[0];
  std::stringbuf sb(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  torva::ipstream is(&sb);
  char small[8];
  char bytes[16];
  for (int step = 0; step < 64 && sb.in_avail() > 0; ++step) {
    switch ((plan + step * 7) % 12) {
      case 0:
        is.readByte();
        break;
      case 1:
        is.readWord16();
        break;
      case 2:
        is.readWord32();
        break;
      case 3:
        is.readWord();
        break;
      case 4:
        is.readStringLength();
        break;
      case 5:
        delete[] is.readString();
        break;
      case 6:
        delete[] is.freadString();
        break;
      case 7:
        is.readString(small, sizeof small);
        break;
      case 8:
        is.freadString(small, sizeof small);
        break;
      case 9:
        is.readBytes(bytes, (plan & 15) + 1);
        break;
      case 10:
        is.freadBytes(bytes, (plan >> 4) + 1);
        break;
      case 11: {
        torva::string s;
        is >> s;
        break;
      }
    }
    if (!is.good() && (step & 3) == 0) is.clear();
  }
  is.tellg();
  is.seekg(0);
  is.readVersion();
  return 0;
}
