#include "tour.h"

bool TourWindows() { return true; }
