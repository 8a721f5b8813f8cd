// SPDX-License-Identifier: MIT
// Profiles: a section of an INI file through TProfile, then a diagnostic switch read from it.
#include <torva/diag.h>
#include <torva/profile.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tour.h"

// Writes a small INI file in a fresh temporary directory, changes it through two profile sections,
// then reads it back as diagnostic settings and as plain text. The steps share only the file's
// path, and the directory is removed at the end.
bool TourProfiles() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torva-demo-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable array ending in a null character.
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (mkdtemp(dir.data()) == nullptr) return false;
  const std::string file = std::string(dir.data()) + "/demo.ini";
  // The unnamed stream closes at the end of this statement, so the text is in the file before a
  // profile opens it.
  std::ofstream(file) << "; written by hand\n[Window]\nWidth = 320\n";

  bool ok = true;
  {
    torva::TProfile window("Window", file.c_str());
    ok = window.WriteInt("Width", 640) && window.WriteString("Title", "TORVA demo") && ok;
    char title[32];
    window.GetString("title", title, sizeof title, "untitled");
    std::printf("Width=%d Title=%s\n", window.GetInt("WIDTH", 0), title);
    // The key was written as "Width": lookups ignore case.
    ok = ok && window.GetInt("width", 0) == 640;
    // A value that would plant a second line is refused.
    ok = !window.WriteString("Title", "x\n[Evil]") && ok;

    torva::TProfile diagnostics("Diagnostics", file.c_str());
    diagnostics.WriteString("Enabled", "1");
    diagnostics.WriteString("KITCORE", "1 2");
  }
  // From "1 2" the first number is expected as the enabled flag and the second as the level.
  const int on = torva::GetDiagEnabled(file.c_str(), "KITCORE", 0);
  const int level = torva::GetDiagLevel(file.c_str(), "KITCORE", 0);
  std::printf("KITCORE enabled=%d level=%d\n", on, level);
  ok = ok && on == 1 && level == 2;

  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s", text.c_str());

  std::remove(file.c_str());
  // rmdir removes only an empty directory, so a lock file beside the INI file has to go first.
  std::remove((file + ".lock").c_str());
  rmdir(dir.data());
  return ok;
}
