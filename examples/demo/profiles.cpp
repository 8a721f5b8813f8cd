#include "tour.h"

bool TourProfiles() { return true; }
