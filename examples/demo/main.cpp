// SPDX-License-Identifier: MIT
// torva-demo: a short tour of the library. Run it from the README's first command.
//   torva-demo              the tour
//   torva-demo --read FILE  reads a shapes file (the one the tour writes, or an edited copy)
#include <cstdio>
#include <cstring>

#include "tour.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return ReadShapesFile(argv[2]) ? 0 : 1;
  if (argc != 1) {
    std::fprintf(stderr, "usage: torva-demo [--read FILE]\n");
    return 2;
  }
  struct Stop {
    const char* name;
    bool (*run)();
  };
  const Stop stops[] = {
      {"dates and times", TourDates},    {"persistent streams", TourStreams},
      {"binary tree", TourTree},         {"files", TourFiles},
      {"command line", TourCommandLine}, {"geometry", TourGeometry},
      {"profiles", TourProfiles},        {"windows support", TourWindows},
  };
  int failed = 0;
  for (const Stop& stop : stops) {
    std::printf("== %s\n", stop.name);
    if (!stop.run()) {
      std::printf("!! %s: unexpected result\n", stop.name);
      ++failed;
    }
    std::printf("\n");
  }
  return failed == 0 ? 0 : 1;
}
