#include "tour.h"

bool TourStreams() { return true; }
