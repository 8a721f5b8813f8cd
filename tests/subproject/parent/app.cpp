// SPDX-License-Identifier: MIT
// The parent's program: its own library and TORVA in one executable.
#include <torva/date.h>
#include <torva/version.h>

#include <cstdio>
#include <cstring>

int ParentAnswer();

int main() {
  const torva::TDate christmas(25, 12, 2005);
  if (ParentAnswer() != 42 || christmas.WeekDay() != 7) return 1;
  if (std::strcmp(torva::Version(), TORVA_VERSION) != 0) return 1;
  std::printf("parent: libtorva %s as a subproject\n", torva::Version());
  return 0;
}
