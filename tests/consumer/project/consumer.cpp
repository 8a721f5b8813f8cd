// A program outside the library's tree, built against an installed copy.
#include <torva/torva.h>

#include <cstdio>
#include <memory>

int main() {
  std::unique_ptr<char[]> copy(torva::strnewdup("installed", 0));
  if (copy == nullptr || std::string(copy.get()) != "installed") return 1;
  std::printf("consumer: %s\n", copy.get());
  return 0;
}
