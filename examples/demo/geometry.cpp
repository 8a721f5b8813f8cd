#include "tour.h"

bool TourGeometry() { return true; }
