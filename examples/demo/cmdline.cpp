// SPDX-License-Identifier: MIT
// Stop: the command line split into tokens, with the options cut out in place.
#include <torva/cmdline.h>

#include <cstdio>
#include <cstring>

#include "tour.h"

bool TourCommandLine() {
  const char* const line = "report.txt -v /o=out.txt\t-depth 3 notes";
  std::printf("line: \"%s\"\n", line);
  torva::TCmdLine cmd(line);
  static const char* const kKinds[] = {"none", "name", "option", "value", "end"};
  int kind = cmd.NextToken();
  for (; kind != torva::TCmdLine::EndOfLine;
       kind = cmd.NextToken(kind == torva::TCmdLine::OptionToken)) {
    std::printf("  %-6s \"%.*s\"\n", kKinds[kind], static_cast<int>(cmd.TokenLen), cmd.Token);
  }
  std::printf("  %s\n", kKinds[kind]);
  std::printf("left after cutting the options: \"%s\"\n", cmd.Buffer);
  return std::strcmp(cmd.Buffer, "report.txt=out.txt 3 notes") == 0;
}
