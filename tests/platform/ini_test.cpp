// SPDX-License-Identifier: MIT
// The INI engine on its own: what it finds in a text, and the exact bytes its edits leave.
#include <torva/platform/profile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torva::platform::ProfileText;
using namespace std::string_literals;

// Stands for a null result from Find. An empty expected string cannot do that, because it means
// the key exists with an empty value, as in the row for two quotes.
const std::string kAbsent = "<absent>";

// Each row parses its own text and makes one lookup, so a row can be added or moved without
// touching the others. Where a rule has two sides, both have rows: a pair of equal quotes is
// removed, while a lone or mismatched quote stays in the value.
TEST(ProfileText, FindsValuesByTheRules) {
  const struct {
    const char* name;
    // A std::string, not a char pointer, so that the row with an embedded NUL keeps its full
    // length: the s suffix counts the bytes after \0, where a C string would end at x.
    std::string text;
    const char* section;
    const char* key;
    std::string expected;  // kAbsent: not found
  } kCases[] = {
      {"plain", "[a]\nk=v\n", "a", "k", "v"},
      {"case of section and key", "[Sect]\nKey=v\n", "sECT", "kEY", "v"},
      {"blanks in file", "  [ a ]  \n\t k \t=  v w \t\n", "a", "k", "v w"},
      {"blanks in caller text", "[a]\nk=v\n", "  a ", "\tk ", "v"},
      {"CRLF", "[a]\r\nk=v\r\nj=w\r\n", "a", "j", "w"},
      {"lone CR", "[a]\rk=v\rj=w", "a", "j", "w"},
      {"no final break", "[a]\nk=v", "a", "k", "v"},
      {"header ends at last bracket", "[a]b] tail\nk=v\n", "a]b", "k", "v"},
      {"value after first equals", "[a]\nk=x=y\n", "a", "k", "x=y"},
      {"double quotes removed", "[a]\nk=\"q v\"\n", "a", "k", "q v"},
      {"single quotes removed", "[a]\nk= 'q' \n", "a", "k", "q"},
      {"only one pair removed", "[a]\nk=\"\"x\"\"\n", "a", "k", "\"x\""},
      {"lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
      {"mismatched quotes kept", "[a]\nk=\"x'\n", "a", "k", "\"x'"},
      {"two quotes give empty", "[a]\nk=''\n", "a", "k", ""},
      {"empty value present", "[a]\nk=\n", "a", "k", ""},
      {"comment is no pair", "[a]\n ;k=v\n", "a", ";k", kAbsent},
      {"no inline comment", "[a]\nk=v ; note\n", "a", "k", "v ; note"},
      {"unknown line ignored", "[a]\ngarbage\nk=v\n", "a", "k", "v"},
      {"line without equals is no key", "[a]\nk\n", "a", "k", kAbsent},
      {"bracket without close is no header", "[a]\n[b\nk=v\n", "a", "k", "v"},
      {"pair before any section", "k=v\n[a]\n", "a", "k", kAbsent},
      {"first duplicate key wins", "[a]\nk=1\nk=2\n", "a", "k", "1"},
      {"first duplicate section wins", "[a]\nk=1\n[A]\nk=2\nj=3\n", "a", "j", kAbsent},
      {"next section ends the first", "[a]\n[b]\nk=v\n", "a", "k", kAbsent},
      {"NUL byte in value", "[a]\nk=x\0y\n"s, "a", "k", "x\0y"s},
      {"missing section", "[a]\nk=v\n", "b", "k", kAbsent},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProfileText text(c.text);
    const std::string* value = text.Find(c.section, c.key);
    if (c.expected == kAbsent) {
      EXPECT_EQ(value, nullptr);
    } else {
      // Stops before the null pointer is read. It also leaves the whole test, so the rows after a
      // missing value are not tried.
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.expected);
    }
  }
}

// Names are listed in the spelling of their first occurrence and compared without case. B=3
// repeats b and is dropped, and [ONE] repeats [One], so its key c does not appear under "one". A
// section without keys and a section that does not exist both give an empty list.
TEST(ProfileText, ListsFirstOccurrencesInFileOrder) {
  const ProfileText text("[One]\nb=1\nnoequals\n a =2\nB=3\n[two]\n[ONE]\nc=4\n[Three]\n");
  EXPECT_EQ(text.SectionNames(), (std::vector<std::string>{"One", "two", "Three"}));
  EXPECT_EQ(text.KeyNames("one"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(text.KeyNames("two").empty());
  EXPECT_TRUE(text.KeyNames("four").empty());
}

// Compares the whole text after one edit, so a change to any untouched line fails too. Replacing
// keeps the line up to the start of the value and drops the rest: "  Key = old ; x" becomes "  Key
// = new", since "; x" was part of the value. A new key goes after the last line of its section
// that is not blank, so j=w lands before the empty line above [b].
TEST(ProfileText, EditsLeaveExactBytes) {
  enum Op { kSet, kRemoveKey, kRemoveSection };
  const struct {
    const char* name;
    std::string before;
    Op op;
    const char* section;
    // Null in the rows that remove a section; the switch reads only the fields its operation
    // needs.
    const char* key;
    const char* value;
    std::string after;
  } kCases[] = {
      {"new file", "", kSet, "a", "k", "v", "[a]\nk=v\n"},
      {"new section at end", "; c\n[a]\nk=v\n", kSet, "b", "j", "w", "; c\n[a]\nk=v\n[b]\nj=w\n"},
      {"new section, no final break", "[a]\nk=v", kSet, "b", "j", "w", "[a]\nk=v\n[b]\nj=w\n"},
      {"new key at end of its section", "[a]\nk=v\n\n[b]\n", kSet, "A", "j", "w",
       "[a]\nk=v\nj=w\n\n[b]\n"},
      {"new key after header only", "[a]\n[b]\n", kSet, "a", "j", "w", "[a]\nj=w\n[b]\n"},
      {"new key, header without break", "[a]", kSet, "a", "j", "w", "[a]\nj=w\n"},
      {"caller blanks trimmed", "", kSet, " a ", " k ", "v", "[a]\nk=v\n"},
      {"replace in place", "[a]\n  Key = old ; x\nz=1\n", kSet, "a", "key", "new",
       "[a]\n  Key = new\nz=1\n"},
      {"replace first duplicate", "[a]\nk=1\nk=2\n", kSet, "a", "k", "3", "[a]\nk=3\nk=2\n"},
      {"CRLF kept", "[a]\r\nk=v\r\n", kSet, "a", "j", "w", "[a]\r\nk=v\r\nj=w\r\n"},
      {"lone CR kept", "[a]\rk=v\r", kSet, "b", "j", "w", "[a]\rk=v\r[b]\rj=w\r"},
      {"NUL bytes kept", "[a]\nx=\0\n"s, kSet, "a", "k", "v", "[a]\nx=\0\nk=v\n"s},
      {"remove key", "[a]\nk=v\nj=w\n", kRemoveKey, "a", "K", nullptr, "[a]\nj=w\n"},
      {"remove missing key", "[a]\nj=w\n", kRemoveKey, "a", "k", nullptr, "[a]\nj=w\n"},
      {"remove section with its lines", "[a]\nk=v\n;c\n[b]\nj=w\n", kRemoveSection, "a", nullptr,
       nullptr, "[b]\nj=w\n"},
      {"remove last section", "[a]\n[b]\nj=w", kRemoveSection, "B", nullptr, nullptr, "[a]\n"},
      {"remove first duplicate section", "[a]\n1=1\n[a]\n2=2\n", kRemoveSection, "a", nullptr,
       nullptr, "[a]\n2=2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ProfileText text(c.before);
    // Starts false so that an operation without a case in the switch fails its row.
    bool accepted = false;
    switch (c.op) {
      case kSet:
        accepted = text.Set(c.section, c.key, c.value);
        break;
      case kRemoveKey:
        // Removing a key that is not there is accepted and leaves the bytes alone: true means the
        // request was valid, not that a line went away.
        accepted = text.RemoveKey(c.section, c.key);
        break;
      case kRemoveSection:
        accepted = text.RemoveSection(c.section);
        break;
    }
    EXPECT_TRUE(accepted);
    EXPECT_EQ(text.Bytes(), c.after);
  }
}

// Set stores the quotes as given and Find strips one pair, so "quoted" with its quotes reads back
// without them. Every lookup is made afresh after an edit; no pointer from Find is kept across a
// Set.
TEST(ProfileText, ReplacedDocumentReadsBack) {
  ProfileText text("[a]\r\nk=v\r\n");
  ASSERT_TRUE(text.Set("a", "k", "\"quoted\""));
  ASSERT_NE(text.Find("a", "k"), nullptr);
  EXPECT_EQ(*text.Find("a", "k"), "quoted");
  ASSERT_TRUE(text.Set("new", "n", "1"));
  EXPECT_EQ(*text.Find("NEW", "N"), "1");
}

// Writing is stricter than reading. Find accepts the name a]b, but Set refuses any bracket that
// closes inside a section name. Blanks are trimmed before the check, so " [x]" is refused for its
// bracket and " \t" counts as empty.
TEST(ProfileText, RefusesTextThatWouldChangeTheStructure) {
  const struct {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
  } kCases[] = {
      {"LF in section", "a\n[b", "k", "v"},
      {"CR in section", "a\r", "k", "v"},
      {"bracket in section", "a]x", "k", "v"},
      {"LF in key", "a", "k\n[x]", "v"},
      {"equals in key", "a", "k=v", "v"},
      {"key starts with bracket", "a", " [x]", "v"},
      {"key starts with semicolon", "a", ";k", "v"},
      {"LF in value", "a", "k", "v\nplanted=1"},
      {"CR in value", "a", "k", "v\r[evil]"},
      {"empty section", "", "k", "v"},
      {"blank section", " \t", "k", "v"},
  };
  const std::string original = "[a]\nk=v\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that an edit accepted by mistake cannot spoil the rows after
    // it.
    ProfileText text(original);
    EXPECT_FALSE(text.Set(c.section, c.key, c.value));
    EXPECT_EQ(text.Bytes(), original);
  }
  // The removals apply the same name rules. One object serves all three, because a refusal must
  // leave no trace and the last comparison would show any.
  ProfileText text(original);
  EXPECT_FALSE(text.RemoveKey("a", "k=v"));
  EXPECT_FALSE(text.RemoveSection("a]"));
  EXPECT_FALSE(text.RemoveSection(""));
  EXPECT_EQ(text.Bytes(), original);
}

TEST(ProfileText, AByteOrderMarkIsSkippedAndKept) {
  const std::string bom = "\xEF\xBB\xBF";
  ProfileText text(bom + "[a]\r\nk=1\r\n");
  ASSERT_NE(text.Find("a", "k"), nullptr);
  EXPECT_EQ(*text.Find("a", "k"), "1");
  EXPECT_EQ(text.SectionNames(), std::vector<std::string>{"a"});
  // Finding [a] right behind the mark matters here: otherwise this would append a second section
  // instead of replacing k. The three calls cover a replaced value, a new key and a new section,
  // and the added lines take the CRLF of the text.
  EXPECT_TRUE(text.Set("A", "k", "2"));
  EXPECT_TRUE(text.Set("a", "n", "3"));
  EXPECT_TRUE(text.Set("b", "m", "4"));
  EXPECT_EQ(text.Bytes(), bom + "[a]\r\nk=2\r\nn=3\r\n[b]\r\nm=4\r\n");
  // The mark belongs to the text and not to the first header, so it stays when that header's
  // section goes.
  EXPECT_TRUE(text.RemoveSection("a"));
  EXPECT_EQ(text.Bytes(), bom + "[b]\r\nm=4\r\n");

  ProfileText alone(bom);
  EXPECT_TRUE(alone.Set("s", "k", "v"));
  EXPECT_EQ(alone.Bytes(), bom + "[s]\nk=v\n");
  // A mark anywhere else is ordinary text: here it hides the header.
  EXPECT_EQ(ProfileText("\n" + bom + "[a]\nk=1\n").Find("a", "k"), nullptr);
}

// The empty header and the pair without a key are left out of the lists, but parsing goes on past
// them: [t] and z are still found.
TEST(ProfileText, EmptyNamesAreNotListed) {
  const ProfileText text("[s]\nx=1\n[]\ny=2\n[t]\n=3\nz=4\n");
  EXPECT_EQ(text.SectionNames(), (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(text.KeyNames("t"), std::vector<std::string>{"z"});
}

}  // namespace
