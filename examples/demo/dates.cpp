#include "tour.h"

bool TourDates() { return true; }
