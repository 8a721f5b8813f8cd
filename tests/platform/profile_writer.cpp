// SPDX-License-Identifier: MIT
// profile_writer FILE ID COUNT: writes COUNT keys of its own to FILE, alternating between a
// section that every writer shares and a section of its own. Exits 0 when every write succeeded.
#include <torva/platform/profile.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* file = argv[1];
  const std::string id = argv[2];
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const std::string section = i % 2 == 0 ? "Shared" : "Own" + id;
    const std::string key = "w" + id + "k" + std::to_string(i);
    const std::string value = id + ":" + std::to_string(i);
    if (!torva::platform::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(),
                                                    file)) {
      return 1;
    }
  }
  return 0;
}
