#include "tour.h"

bool TourTree() { return true; }
