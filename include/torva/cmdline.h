// SPDX-License-Identifier: MIT
// The command-line tokenizer: TCmdLine.
//
// TCmdLine splits a command line into plain words, options (the word after '-' or '/'), values
// (the word after '=') and the end of the line. It works on its own copy of the line and can cut
// the current token out of that copy, so a program can take the options it understands and hand
// the rest of the text on:
//
//   torva::TCmdLine cmd("in.txt -v /o=out.txt");
//   for (int kind = cmd.NextToken(); kind != torva::TCmdLine::EndOfLine;
//        kind = cmd.NextToken(kind == torva::TCmdLine::OptionToken)) {
//     std::string text(cmd.Token, cmd.TokenLen);    // "in.txt", "v", "o", "out.txt"
//   }                                                // the buffer keeps "in.txt=out.txt"
//
// Grammar of one token (the separators are the only special characters; quotes mean nothing):
//
//   token  := blanks [prefix blanks] word
//   blanks := { ' ' | '\t' }
//   prefix := '-' | '/'        -> OptionToken
//           | '='              -> ValueToken
//                              (no prefix: NameToken; nothing left: EndOfLine)
//   word   := { any character except '=', '/', ' ', '\t' }    (may be empty)
//
// So "file-name /o=out.txt" breaks down as name "file-name" ('-' inside a word ends nothing),
// option "o" (the '/' introduces it, the '=' ends it) and value "out.txt".
//
// warning: Token points into the object's buffer and the text is not terminated there: read
// exactly TokenLen characters. Removing a token moves the text behind it, so a Token pointer kept
// from an earlier call no longer shows the same text.
#ifndef TORVA_CMDLINE_H
#define TORVA_CMDLINE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <cstdint>

namespace torva {

class TORVA_API TCmdLine {
 public:
  enum TTokenKind : std::int16_t {
    NoToken = 0,      // nothing read yet (after construction or Reset)
    NameToken = 1,    // a word that does not begin with '-', '/' or '='
    OptionToken = 2,  // the word after a '-' or '/'
    ValueToken = 3,   // the word after a '='
    EndOfLine = 4,    // nothing is left
  };

  // Copies `cmdLine` into a buffer of its own and starts before the first token. A null
  // pointer is taken as the empty line.
  explicit TCmdLine(const char* cmdLine);
  // A copy has its own buffer holding the text as it stands now, positioned on the same token.
  TCmdLine(const TCmdLine& other);
  TCmdLine& operator=(const TCmdLine& other);
  ~TCmdLine();

  // Goes back to the start of the buffer as it now stands (removed tokens stay removed); Kind
  // becomes NoToken.
  void Reset();

  // Advances to the next token and returns its kind (also left in Kind). With removeCurrent,
  // the current token's segment (the blanks before it, its prefix and its text) is first cut out
  // of the buffer; right after construction or Reset that segment is empty. Once EndOfLine is
  // reached every call returns it and changes nothing, until Reset.
  int NextToken(bool removeCurrent = false);

  TTokenKind Kind;
  // Start of the current token's text inside Buffer, after its prefix and blanks.
  char* Token;
  // Number of characters of the current token. Held in a size_t, since a line (and one token of
  // it) may well be longer than 65,535 characters.
  std::size_t TokenLen;
  // The object's zero-terminated copy of the line; removals shorten the text in place.
  char* Buffer;
  // Where the current token's segment begins: the end of the previous token's text.
  char* SegmentStart;
};

static_assert(sizeof(TCmdLine::TTokenKind) == 2, "token kinds are 16-bit values");

}  // namespace torva

#endif  // C++17
#endif  // TORVA_CMDLINE_H
