// SPDX-License-Identifier: MIT
// A program outside the library's tree, built against an installed copy.
#include <torva/torva.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main() {
  std::unique_ptr<char[]> copy(torva::strnewdup("installed", 0));
  if (copy == nullptr || std::string(copy.get()) != "installed") return 1;
  // The headers and the library it runs with are the same release.
  if (std::strcmp(torva::Version(), TORVA_VERSION) != 0) return 1;
  std::printf("consumer: %s, libtorva %s\n", copy.get(), torva::Version());
  return 0;
}
