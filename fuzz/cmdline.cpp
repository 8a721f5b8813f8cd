// SPDX-License-Identifier: MIT
// Runs the command-line tokenizer over arbitrary text. The first byte picks which tokens are cut
// out (one bit per token, cycling), so removal in place is exercised as well as plain reading;
// then a second pass after Reset reads what was kept.
#include <torva/cmdline.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks what must hold after every call, whatever the text.
void CheckInvariants(const torva::TCmdLine& cmd) {
  const std::size_t length = std::strlen(cmd.Buffer);
  if (cmd.Token < cmd.Buffer || cmd.SegmentStart < cmd.Buffer || cmd.SegmentStart > cmd.Token ||
      cmd.Token + cmd.TokenLen > cmd.Buffer + length)
    std::abort();
  if (std::memchr(cmd.Token, '\0', cmd.TokenLen) != nullptr) std::abort();
  if (cmd.Kind == torva::TCmdLine::EndOfLine && (*cmd.Token != '\0' || cmd.TokenLen != 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pattern = data[0];
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);  // cut at a NUL
  torva::TCmdLine cmd(line.c_str());

  bool remove = false;
  unsigned bit = 0;
  std::size_t calls = 0;
  while (cmd.NextToken(remove) != torva::TCmdLine::EndOfLine) {
    CheckInvariants(cmd);
    remove = (pattern >> (bit++ % 8)) & 1;
    if (++calls > line.size() + 1) std::abort();  // every token consumes text: no endless pass
  }
  CheckInvariants(cmd);

  torva::TCmdLine copy(cmd);
  copy.Reset();
  calls = 0;
  while (copy.NextToken(false) != torva::TCmdLine::EndOfLine) {
    CheckInvariants(copy);
    if (++calls > line.size() + 1) std::abort();
  }
  return 0;
}
