// torva-demo: a short tour of the library. Run it from the README's first command.
#include <cstdio>

#include "tour.h"

int main() {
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
