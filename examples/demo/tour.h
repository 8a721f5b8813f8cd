// SPDX-License-Identifier: MIT
// The demo is a short tour of the library, one stop per family. Each stop prints what it shows
// and returns false when something it checked came out wrong.
#ifndef TORVA_EXAMPLES_DEMO_TOUR_H
#define TORVA_EXAMPLES_DEMO_TOUR_H

bool TourDates();
bool TourStreams();
bool TourTree();
bool TourFiles();
bool TourCommandLine();
bool TourGeometry();
bool TourProfiles();
bool TourWindows();

// torva-demo --read FILE: reads a shapes file such as the streams stop writes, and says what it
// found.
bool ReadShapesFile(const char* path);

#endif  // TORVA_EXAMPLES_DEMO_TOUR_H
