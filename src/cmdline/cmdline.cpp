// SPDX-License-Identifier: MIT
#include <torva/cmdline.h>

#include <cstring>

namespace torva {

namespace {

// Characters skipped before a token and between its prefix and its word.
constexpr const char kBlanks[] = " \t";
// Characters that end a word. '-' is not among them: it is a prefix only where a token begins.
constexpr const char kWordEnds[] = "=/ \t";

char* CopyOf(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

TCmdLine::TCmdLine(const char* cmdLine) : Buffer(CopyOf(cmdLine != nullptr ? cmdLine : "")) {
  Reset();
}

TCmdLine::TCmdLine(const TCmdLine& other)
    : Kind(other.Kind), TokenLen(other.TokenLen), Buffer(CopyOf(other.Buffer)) {
  // Token and SegmentStart never lie past the terminator of the text, so their offsets are valid
  // in the copy, which holds the text as it stands.
  Token = Buffer + (other.Token - other.Buffer);
  SegmentStart = Buffer + (other.SegmentStart - other.Buffer);
}

TCmdLine& TCmdLine::operator=(const TCmdLine& other) {
  if (this != &other) {
    char* buffer = CopyOf(other.Buffer);  // may throw: *this is still intact then
    delete[] Buffer;
    Buffer = buffer;
    Kind = other.Kind;
    TokenLen = other.TokenLen;
    Token = Buffer + (other.Token - other.Buffer);
    SegmentStart = Buffer + (other.SegmentStart - other.Buffer);
  }
  return *this;
}

TCmdLine::~TCmdLine() { delete[] Buffer; }

void TCmdLine::Reset() {
  Kind = NoToken;
  Token = SegmentStart = Buffer;
  TokenLen = 0;
}

int TCmdLine::NextToken(bool removeCurrent) {
  if (Kind == EndOfLine) return Kind;

  char* const rest = Token + TokenLen;
  if (removeCurrent) {
    // Cut the segment [SegmentStart, rest) by moving the rest of the text, terminator included,
    // down over it. The next token is then searched from where the segment began.
    std::memmove(SegmentStart, rest, std::strlen(rest) + 1);
    Token = SegmentStart;
  } else {
    Token = SegmentStart = rest;
  }

  Token += std::strspn(Token, kBlanks);
  switch (*Token) {
    case '\0':
      Kind = EndOfLine;
      break;
    case '-':
    case '/':
      Kind = OptionToken;
      ++Token;
      break;
    case '=':
      Kind = ValueToken;
      ++Token;
      break;
    default:
      Kind = NameToken;
      break;
  }
  Token += std::strspn(Token, kBlanks);
  TokenLen = std::strcspn(Token, kWordEnds);
  return Kind;
}

}  // namespace torva
