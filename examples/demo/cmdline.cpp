#include "tour.h"

bool TourCommandLine() { return true; }
