#include "tour.h"

bool TourFiles() { return true; }
