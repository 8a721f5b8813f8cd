// SPDX-License-Identifier: MIT
#include <torva/cmdline.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torva {
namespace {

// One token as the caller sees it: its kind and exactly TokenLen characters of text.
struct Tok {
  int kind;
  std::string text;
  bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.kind << ", \"" << t.text << "\"}";
}

// Reads tokens until the end of the line (which is included, with its empty text); `remove`
// decides, for each current token, whether the next call cuts it out.
template <typename RemovePolicy>
std::vector<Tok> Pass(TCmdLine& cmd, RemovePolicy remove) {
  std::vector<Tok> tokens;
  bool cut = false;
  for (;;) {
    const int kind = cmd.NextToken(cut);
    EXPECT_EQ(kind, cmd.Kind);
    tokens.push_back({kind, std::string(cmd.Token, cmd.TokenLen)});
    if (kind == TCmdLine::EndOfLine) return tokens;
    cut = remove(kind);
  }
}

std::vector<Tok> Pass(TCmdLine& cmd) {
  return Pass(cmd, [](int) { return false; });
}

constexpr int N = TCmdLine::NameToken;
constexpr int O = TCmdLine::OptionToken;
constexpr int V = TCmdLine::ValueToken;
constexpr int E = TCmdLine::EndOfLine;

TEST(CmdLine, TokenizesTheExamples) {
  const struct {
    const char* line;
    std::vector<Tok> tokens;
  } kCases[] = {
      {"a -x b", {{N, "a"}, {O, "x"}, {N, "b"}, {E, ""}}},
      {"file-name /o=out.txt", {{N, "file-name"}, {O, "o"}, {V, "out.txt"}, {E, ""}}},
      {"/a/b", {{O, "a"}, {O, "b"}, {E, ""}}},
      {"x = 1", {{N, "x"}, {V, "1"}, {E, ""}}},
      {"--v", {{O, "-v"}, {E, ""}}},
      {"- x", {{O, "x"}, {E, ""}}},
      {"a -", {{N, "a"}, {O, ""}, {E, ""}}},
      {"", {{E, ""}}},
      {"   ", {{E, ""}}},
      // Tabs are blanks before a token, after a prefix and at the end of a word.
      {"\ta\t-\tx\tb\t", {{N, "a"}, {O, "x"}, {N, "b"}, {E, ""}}},
      // '/' inside a word starts an option, '-' does not; quotes are plain characters.
      {"dir/file a-b", {{N, "dir"}, {O, "file"}, {N, "a-b"}, {E, ""}}},
      {"\"a b\"", {{N, "\"a"}, {N, "b\""}, {E, ""}}},
      {"==", {{V, ""}, {V, ""}, {E, ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    TCmdLine cmd(c.line);
    EXPECT_EQ(cmd.Kind, TCmdLine::NoToken);
    EXPECT_EQ(Pass(cmd), c.tokens);
  }
}

TEST(CmdLine, EndOfLineIsFinalUntilReset) {
  TCmdLine cmd("a");
  EXPECT_EQ(cmd.NextToken(), N);
  EXPECT_EQ(cmd.NextToken(), E);
  const std::string before = cmd.Buffer;
  char* const token = cmd.Token;
  for (bool remove : {false, true, true}) {
    EXPECT_EQ(cmd.NextToken(remove), E);
    EXPECT_EQ(cmd.Token, token);
    EXPECT_EQ(cmd.TokenLen, 0u);
    EXPECT_EQ(cmd.Buffer, before);
  }
  cmd.Reset();
  EXPECT_EQ(cmd.Kind, TCmdLine::NoToken);
  EXPECT_EQ(cmd.Token, cmd.Buffer);
  EXPECT_EQ(cmd.SegmentStart, cmd.Buffer);
  EXPECT_EQ(cmd.NextToken(), N);
}

TEST(CmdLine, RemovesTheCurrentSegment) {
  const struct {
    const char* line;
    int skip;  // tokens read with NextToken(false) before the removing call
    const char* buffer;
    Tok current;
  } kCases[] = {
      {"a -x b", 2, "a b", {N, "b"}},
      {" -x a", 1, " a", {N, "a"}},            // the blank after the segment stays
      {"a -x b", 0, "a -x b", {N, "a"}},       // right after Reset nothing is cut
      {"a /o = v c", 2, "a = v c", {V, "v"}},  // only the option's segment goes, not its value
      {"a b", 2, "a", {E, ""}},                // the last token goes with the blank before it
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    TCmdLine cmd(c.line);
    for (int i = 0; i < c.skip; ++i) cmd.NextToken(false);
    const int kind = cmd.NextToken(true);
    EXPECT_STREQ(cmd.Buffer, c.buffer);
    EXPECT_EQ((Tok{kind, std::string(cmd.Token, cmd.TokenLen)}), c.current);
  }
}

TEST(CmdLine, SecondPassAfterResetSeesOnlyWhatWasKept) {
  TCmdLine cmd("in.txt -v /o=out.txt\t-q other /x");
  const auto first = Pass(cmd, [](int kind) { return kind == O; });
  EXPECT_EQ(first, (std::vector<Tok>{{N, "in.txt"},
                                     {O, "v"},
                                     {O, "o"},
                                     {V, "out.txt"},
                                     {O, "q"},
                                     {N, "other"},
                                     {O, "x"},
                                     {E, ""}}));
  EXPECT_STREQ(cmd.Buffer, "in.txt=out.txt other");
  cmd.Reset();
  EXPECT_EQ(Pass(cmd), (std::vector<Tok>{{N, "in.txt"}, {V, "out.txt"}, {N, "other"}, {E, ""}}));
}

TEST(CmdLine, RemovingEverythingLeavesTheTrailingText) {
  TCmdLine cmd(" a  b \t");
  Pass(cmd, [](int) { return true; });
  EXPECT_STREQ(cmd.Buffer, " \t");
  cmd.Reset();
  EXPECT_EQ(Pass(cmd), (std::vector<Tok>{{E, ""}}));
}

TEST(CmdLine, TokensLongerThanSixteenBits) {
  const std::string big(70000, 'w');
  const std::string line = "-" + big + " =" + big + " tail";
  TCmdLine cmd(line.c_str());
  EXPECT_EQ(cmd.NextToken(), O);
  EXPECT_EQ(cmd.TokenLen, big.size());
  EXPECT_EQ(cmd.NextToken(true), V);  // cut the long option
  EXPECT_EQ(cmd.TokenLen, big.size());
  EXPECT_EQ(cmd.NextToken(), N);
  EXPECT_EQ(std::string(cmd.Token, cmd.TokenLen), "tail");
  EXPECT_EQ(std::string(cmd.Buffer), " =" + big + " tail");
}

TEST(CmdLine, NullLineIsEmpty) {
  TCmdLine cmd(nullptr);
  EXPECT_STREQ(cmd.Buffer, "");
  EXPECT_EQ(cmd.NextToken(), E);
}

TEST(CmdLine, CopiesOwnTheirBuffer) {
  TCmdLine original("a -x b");
  original.NextToken();
  original.NextToken();
  TCmdLine copy(original);
  EXPECT_NE(copy.Buffer, original.Buffer);
  EXPECT_EQ(std::string(copy.Token, copy.TokenLen), "x");

  // Cutting the option out of the copy leaves the original untouched, and the reverse.
  EXPECT_EQ(copy.NextToken(true), N);
  EXPECT_STREQ(copy.Buffer, "a b");
  EXPECT_STREQ(original.Buffer, "a -x b");
  EXPECT_EQ(original.NextToken(), N);
  EXPECT_EQ(std::string(original.Token, original.TokenLen), "b");

  TCmdLine assigned("zzz");
  assigned = copy;
  const TCmdLine& self = assigned;
  assigned = self;  // self-assignment keeps the state
  EXPECT_STREQ(assigned.Buffer, "a b");
  EXPECT_EQ(std::string(assigned.Token, assigned.TokenLen), "b");
  EXPECT_EQ(assigned.NextToken(), E);
}

}  // namespace
}  // namespace torva
