// SPDX-License-Identifier: MIT
// Stop: rectangles intersected, united and subtracted, in their text form.
#include <torva/geometry.h>

#include <iostream>
#include <sstream>

#include "tour.h"

// Subtracts, intersects and unites fixed rectangles, prints the outcomes and compares them with
// known answers. The subtraction is compared as text, so the order of the pieces counts too.
bool TourGeometry() {
  const torva::TRect frame(0, 0, 10, 10);
  const torva::TRect hole(2, 3, 5, 7);
  torva::TRect pieces[4];
  const int count = frame.Subtract(hole, pieces);
  std::ostringstream text;
  for (int i = 0; i < count; ++i) text << pieces[i];
  std::cout << frame << " minus " << hole << " leaves " << count << " pieces: " << text.str()
            << "\n";

  // Both operators change their left side, so each gets its own copy of frame.
  torva::TRect overlap = frame;
  overlap &= torva::TRect(5, 5, 20, 20);
  torva::TRect bounds = frame;
  bounds |= torva::TRect(5, 5, 20, 20);
  std::cout << "intersection " << overlap << ", bounds " << bounds
            << ", |(3,4)| = " << torva::TPoint(3, 4).Magnitude() << "\n";
  // The four pieces cover 30 + 30 + 8 + 20 = 88, which is 100 less the hole's 12.
  return text.str() == "(0,0-10,3)(0,7-10,10)(0,3-2,7)(5,3-10,7)" &&
         overlap == torva::TRect(5, 5, 10, 10) && bounds == torva::TRect(0, 0, 20, 20);
}
