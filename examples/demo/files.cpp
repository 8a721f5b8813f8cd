// SPDX-License-Identifier: MIT
// The files stop: split and compose a name, make a temporary file, copy it, list the copies and
// print a status report; everything it makes is removed again.
#include <torva/file.h>
#include <torva/filename.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tour.h"

bool TourFiles() {
  using torva::TFileName;
  bool ok = true;

  const TFileName name("C:\\reports\\2026\\summary.txt");
  std::printf("parts of %s: device %s, path %s, file %s, extension %s\n",
              name.GetParts(TFileName::AllParts).c_str(), name.Device().c_str(),
              name.Path().c_str(), name.File().c_str(), name.Ext().c_str());
  std::printf("squeezed to 12: %s\n", name.Squeezed(12).c_str());
  ok = ok && name.Squeezed(12) == "summary.txt";

  const TFileName temp(TFileName::TemporaryFile);  // a new, empty, owner-only file
  std::printf("temporary file: %s\n", temp.Canonical(false).c_str());
  ok = ok && temp.Exists();

  TFileName copy(temp);
  copy.SetPart(TFileName::ExtPart, ".BAK");
  ok = ok && temp.Copy(copy, false) && copy.Exists();

  TFileName pattern(temp);
  pattern.SetPart(TFileName::ExtPart, ".*");
  for (torva::TFileNameIterator it(pattern.Canonical(false)); !it.IsDone(); ++it) {
    std::printf("found %s (%d bytes, attributes 0x%02X)\n", it.Name(), static_cast<int>(it.Size()),
                it.Attributes());
  }

  torva::TFileStatus status{};
  ok = ok && torva::TFile::GetStatus(copy.Canonical(false).c_str(), status);
  std::cout << status;

  ok = copy.Remove() && ok;
  ok = temp.Remove() && ok;
  return ok && !temp.Exists();
}
