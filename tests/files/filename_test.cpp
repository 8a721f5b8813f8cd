// SPDX-License-Identifier: MIT
// Splitting, composing and editing file names: no file system involved.
#include <torva/filename.h>

#include <gtest/gtest.h>

#include <string>

namespace torva {
namespace {

// The expected result of a split: the UNC flag and the five parts, each without the separators
// that composing adds. The extension keeps its dot.
struct Parts {
  bool unc;
  const char* server;
  const char* device;
  const char* path;
  const char* file;
  const char* ext;
};

// The checks do not stop at the first mismatch, so one run shows every part that is wrong. Callers
// add a trace to tell which row failed.
void ExpectParts(const TFileName& name, const Parts& want) {
  EXPECT_EQ(name.IsUncName(), want.unc);
  EXPECT_EQ(name.Server(), want.server);
  EXPECT_EQ(name.Device(), want.device);
  EXPECT_EQ(name.Path(), want.path);
  EXPECT_EQ(name.File(), want.file);
  EXPECT_EQ(name.Ext(), want.ext);
}

// Two leading backslashes start a UNC name, whose server and share end at separators. Otherwise
// the text before the colon is the device. The last separator ends the path and the last dot after
// it starts the extension, so `dir.d\name` has none. Composing joins path and file with a
// backslash whatever the text used: `C:/dir/name.txt` returns as `C:/dir\name.txt`. A path that is
// just a root separator gets no second one.
TEST(FileNameParse, SplitsTextIntoFiveParts) {
  const struct {
    const char* text;
    Parts want;
    const char* composed;  // GetParts(AllParts)
  } kCases[] = {
      {"C:\\dir\\sub\\name.txt",
       {false, "", "C", "\\dir\\sub", "name", ".txt"},
       "C:\\dir\\sub\\name.txt"},
      {"\\\\srv\\share\\dir\\name.txt",
       {true, "srv", "share", "dir", "name", ".txt"},
       "\\\\srv\\share\\dir\\name.txt"},
      // A server is followed by a separator whenever the share is selected, a share whenever
      // the path or the file is, even when those parts are empty.
      {"\\\\srv\\share", {true, "srv", "share", "", "", ""}, "\\\\srv\\share\\"},
      {"\\\\srv\\share\\", {true, "srv", "share", "", "", ""}, "\\\\srv\\share\\"},
      {"\\\\srv", {true, "srv", "", "", "", ""}, "\\\\srv\\"},
      {"\\dir\\name.txt", {false, "", "", "\\dir", "name", ".txt"}, "\\dir\\name.txt"},
      {"C:/dir/name.txt", {false, "", "C", "/dir", "name", ".txt"}, "C:/dir\\name.txt"},
      {"name", {false, "", "", "", "name", ""}, "name"},
      {"dir.d\\name", {false, "", "", "dir.d", "name", ""}, "dir.d\\name"},
      {"name.", {false, "", "", "", "name", "."}, "name."},
      {".profile", {false, "", "", "", "", ".profile"}, ".profile"},
      {"dir\\", {false, "", "", "dir", "", ""}, "dir\\"},
      {"dir\\a:b.txt", {false, "", "dir\\a", "", "b", ".txt"}, "dir\\a:b.txt"},
      {"C:dir\\name.txt", {false, "", "C", "dir", "name", ".txt"}, "C:dir\\name.txt"},
      {"", {false, "", "", "", "", ""}, ""},
      // Names directly in a root keep the root separator as their path.
      {"C:\\name.txt", {false, "", "C", "\\", "name", ".txt"}, "C:\\name.txt"},
      {"\\name.txt", {false, "", "", "\\", "name", ".txt"}, "\\name.txt"},
      {"/tmp", {false, "", "", "/", "tmp", ""}, "/tmp"},
      {"/", {false, "", "", "/", "", ""}, "/"},
      {"C:\\", {false, "", "C", "\\", "", ""}, "C:\\"},
      // Native paths compose back to themselves apart from the last separator.
      {"/home/u/a.txt", {false, "", "", "/home/u", "a", ".txt"}, "/home/u\\a.txt"},
      {"//tmp/x", {false, "", "", "//tmp", "x", ""}, "//tmp\\x"},
      {"/home/u/a:b.txt", {false, "", "/home/u/a", "", "b", ".txt"}, "/home/u/a:b.txt"},
      // In a UNC name a separator right after the share is consumed, never a root.
      {"\\\\srv\\share\\\\x", {true, "srv", "share", "", "x", ""}, "\\\\srv\\share\\x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const TFileName name(c.text);
    ExpectParts(name, c.want);
    EXPECT_EQ(name.GetParts(TFileName::AllParts), c.composed);
  }
}

TEST(FileNameParse, NullTextAndReparse) {
  // The cast selects the constructor taking text. Null counts as empty text.
  TFileName name(static_cast<const char*>(nullptr));
  ExpectParts(name, {false, "", "", "", "", ""});
  name.Parse("\\\\srv\\share\\x.y");
  name.Parse("plain");  // every part and the flag are replaced
  ExpectParts(name, {false, "", "", "", "plain", ""});
  EXPECT_EQ(TFileName::UncPrefixLength, 2u);
}

// Each argument is trimmed to its own part: "C:" loses the colon, `share\x` the tail, `C:\dir` the
// device and `x\name.txt` the directory and suffix. A non-null server makes the name UNC even when
// empty. A missing dot is added to the extension, so "txt" gives ".txt" and "" gives ".", while
// null gives no extension. The path is kept as passed, so `p\` holds on to the separator that
// Parse would drop.
TEST(FileNameConstruct, FromFiveParts) {
  const struct {
    const char* label;
    const char* server;
    const char* device;
    const char* path;
    const char* file;
    const char* ext;
    Parts want;
  } kCases[] = {
      {"drive",
       nullptr,
       "C:",
       "C:\\dir",
       "x\\name.txt",
       "txt",
       {false, "", "C", "\\dir", "name", ".txt"}},
      {"unc",
       "\\\\srv",
       "share\\x",
       "dir",
       "name",
       ".txt",
       {true, "srv", "share", "dir", "name", ".txt"}},
      {"empty server, null ext", "", nullptr, nullptr, "f", nullptr, {true, "", "", "", "f", ""}},
      {"empty ext", nullptr, nullptr, nullptr, "f", "", {false, "", "", "", "f", "."}},
      {"all null", nullptr, nullptr, nullptr, nullptr, nullptr, {false, "", "", "", "", ""}},
      {"device without colon",
       nullptr,
       "D",
       "p\\",
       "a.b.c",
       "x/y.z",
       {false, "", "D", "p\\", "a.b", ".z"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ExpectParts(TFileName(c.server, c.device, c.path, c.file, c.ext), c.want);
  }
}

TEST(FileNameConstruct, CopyAndAssignAreIndependent) {
  const TFileName source("\\\\srv\\share\\dir\\name.txt");
  TFileName copy(source);
  TFileName assigned;
  assigned = source;
  // Going through a reference makes the next line assign the object to itself, which must not
  // clear the parts before they are read.
  const TFileName& self = assigned;
  assigned = self;  // self-assignment keeps the value
  for (const TFileName* name : {&copy, &assigned}) {
    ExpectParts(*name, {true, "srv", "share", "dir", "name", ".txt"});
  }
  copy.SetPart(TFileName::FilePart, "other");
  // Editing the copy must not reach the source, so the two share no text.
  EXPECT_EQ(source.File(), "name");
}

// Values with no location behind them, including negative ones, give an ordinary empty name
// without the UNC flag.
TEST(FileNameConstruct, ReservedAndUnknownSpecialTypesAreEmpty) {
  for (int value : {3, 4, 6, 8, 100, -1}) {
    SCOPED_TRACE(value);
    const TFileName name(static_cast<TFileName::TSpecialType>(value));
    ExpectParts(name, {false, "", "", "", "", ""});
  }
}

// Each test gets a new pair, one drive name and one UNC name with the same path, file and
// extension. Differences in the results therefore come from the device and the flag.
class FileNameParts : public ::testing::Test {
 protected:
  TFileName drive_{"C:\\dir\\name.txt"};
  TFileName unc_{"\\\\srv\\share\\dir\\name.txt"};
};

// Separators depend on what is selected together. A path brings its trailing backslash even
// without a file, and a drive its colon. A share gets a backslash when the path or file is
// selected too, so device and extension alone join as `share.txt`. ServerPart on a drive name adds
// nothing.
TEST_F(FileNameParts, GetPartsComposesSelections) {
  using N = TFileName;
  const struct {
    const TFileName* name;
    unsigned int mask;
    const char* want;
  } kCases[] = {
      {&drive_, N::AllParts, "C:\\dir\\name.txt"},
      {&drive_, N::DevicePart, "C:"},
      {&drive_, N::PathPart, "\\dir\\"},
      {&drive_, N::FilePart | N::ExtPart, "name.txt"},
      {&drive_, N::ServerPart, ""},
      {&drive_, 0, ""},
      {&drive_, 0xFFE0, ""},  // bits above ExtPart are ignored
      {&drive_, N::AllParts | 0x100, "C:\\dir\\name.txt"},
      {&unc_, N::AllParts, "\\\\srv\\share\\dir\\name.txt"},
      {&unc_, N::ServerPart | N::DevicePart, "\\\\srv\\share"},
      {&unc_, N::DevicePart | N::PathPart, "share\\dir\\"},
      {&unc_, N::DevicePart | N::ExtPart, "share.txt"},
      {&unc_, N::ServerPart, "\\\\srv"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    // Several rows expect the same text, so the mask is traced as well to tell them apart.
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(c.name->GetParts(c.mask), c.want);
  }
}

// Editing changes the chosen parts but not the UNC flag, and the flag decides how the device is
// written. The text is stored as given, without the trimming of the five-part constructor.
TEST_F(FileNameParts, EditingParts) {
  TFileName stripped = drive_;
  stripped.StripParts(TFileName::PathPart);
  // With the path empty there is no separator either, so the name becomes relative to the drive's
  // current directory.
  EXPECT_EQ(stripped.GetParts(TFileName::AllParts), "C:name.txt");

  TFileName set = drive_;
  set.SetPart(TFileName::FilePart | TFileName::ExtPart, "x");
  // One text goes to both parts and no dot is added to the extension: "x" and "x" give "xx".
  EXPECT_EQ(set.GetParts(TFileName::AllParts), "C:\\dir\\xx");

  TFileName merged("name.txt");
  merged.MergeParts(TFileName::PathPart | TFileName::DevicePart, unc_);
  EXPECT_FALSE(merged.IsUncName());  // the flag stays
  // The share name is now the device of a name without the flag, so it is written with a colon
  // like a drive.
  EXPECT_EQ(merged.GetParts(TFileName::AllParts), "share:dir\\name.txt");

  TFileName server = unc_;
  server.StripParts(TFileName::ServerPart);
  // The flag is still set, so the two leading backslashes and the one after the empty server
  // remain: three before `share`.
  EXPECT_EQ(server.GetParts(TFileName::AllParts), "\\\\\\share\\dir\\name.txt");

  TFileName self = drive_;
  self.SetPart(TFileName::PathPart | TFileName::ExtPart, self.File());  // aliasing its own part
  // Path and extension both become "name": `C:`, `name\`, then file "name" and extension "name".
  EXPECT_EQ(self.GetParts(TFileName::AllParts), "C:name\\namename");
}

// An empty selection has no parts, so a mask of 0 gives false even on a full name.
TEST_F(FileNameParts, HasParts) {
  const TFileName bare("name");
  EXPECT_FALSE(drive_.HasParts(0));
  EXPECT_FALSE(bare.HasParts(TFileName::ExtPart));
  EXPECT_TRUE(TFileName("name.txt").HasParts(TFileName::ExtPart | TFileName::FilePart));
  EXPECT_FALSE(drive_.HasParts(TFileName::ServerPart));
  EXPECT_TRUE(unc_.HasParts(TFileName::ServerPart));
}

// The name is shortened in fixed steps: the path goes first, then the device, then the extension,
// and below the bare file name nothing is left. The lengths are 19, 10, 8 and 4, and the limits
// sit on each side of them: 10 still fits `C:name.txt`, 9 falls to `name.txt`. A text is never cut
// in the middle. A negative limit means no limit.
TEST(FileNameSqueezed, LongestFormThatFits) {
  const TFileName name("C:\\dir\\sub\\name.txt");  // 19 characters
  const struct {
    int limit;
    const char* want;
  } kCases[] = {{19, "C:\\dir\\sub\\name.txt"},
                {200, "C:\\dir\\sub\\name.txt"},
                {18, "C:name.txt"},
                {10, "C:name.txt"},
                {9, "name.txt"},
                {8, "name.txt"},
                {7, "name"},
                {4, "name"},
                {3, ""},
                {0, ""},
                {-1, "C:\\dir\\sub\\name.txt"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(name.Squeezed(c.limit), c.want);
  }
}

// In the first row the separator after the share is consumed and two backslashes stay before `x`:
// the first is the path, the second ends it. Composing must write all three. With two, the text
// would split as an empty path, as the table in SplitsTextIntoFiveParts shows.
TEST(FileNameCompose, ComposedNamesParseBackToTheSameParts) {
  // Composing and splitting again must not lose a path component; a UNC path holding only a
  // separator (from "\\srv\share\\\x") is a component and needs its own backslash.
  const struct {
    const char* text;
    const char* composed;
  } kCases[] = {
      {"\\\\srv\\share\\\\\\x", "\\\\srv\\share\\\\\\x"},
      {"\\\\srv\\share\\/\\x.txt", "\\\\srv\\share\\/\\x.txt"},
      {"\\\\srv\\share\\dir\\x", "\\\\srv\\share\\dir\\x"},
      {"\\x.txt", "\\x.txt"},
      {"C:\\x.txt", "C:\\x.txt"},
      {"/tmp", "/tmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const TFileName name(c.text);
    const string composed = name.GetParts(TFileName::AllParts);
    EXPECT_EQ(composed, c.composed);
    // The second split works on the composed text, so a component lost in composing shows as a
    // different part here.
    const TFileName again(composed);
    // The c_str() pointers are used within this one call, while the strings behind them still
    // live.
    ExpectParts(again, {name.IsUncName(), name.Server().c_str(), name.Device().c_str(),
                        name.Path().c_str(), name.File().c_str(), name.Ext().c_str()});
  }
}

TEST(FileNameParse, EmbeddedNulStaysInTheParts) {
  // A std::string may hold a NUL; it is split with the rest instead of ending the text.
  const std::string text("dir\\evil.sh\0.txt", 16);
  // The text was built with its length, 16, and passed as a std::string; as a plain pointer it
  // would end at the NUL, after `dir\evil.sh`.
  const TFileName name(text);
  EXPECT_EQ(name.Path(), "dir");
  EXPECT_EQ(name.File(), std::string("evil.sh\0", 8));
  EXPECT_EQ(name.Ext(), ".txt");
  EXPECT_EQ(name.Canonical(false), text);  // no canonical path: the text comes back whole
  EXPECT_EQ(name.ShortName(false), text);
  // Title gives up on such a name, while the unmapped drive in NamesWithoutLinuxPathStayAsComposed
  // still gets one.
  EXPECT_EQ(name.Title(), "");
}

// The text before the colon is empty, so there is no device, and the colon itself is consumed.
// Composing writes a colon only after a device, so this name does not come back as it was given.
TEST(FileNameParse, ColonWithoutDeviceKeepsThePartsAsSplit) {
  const TFileName name(":dir\\x.txt");
  ExpectParts(name, {false, "", "", "dir", "x", ".txt"});
  EXPECT_EQ(name.GetParts(TFileName::AllParts), "dir\\x.txt");
}

TEST(FileNameForms, NamesWithoutLinuxPathStayAsComposed) {
  // A UNC name and an unmapped drive have no native path: Canonical gives the composed text.
  const TFileName drive("Q:\\dir\\name.txt");
  // With true the device takes the place of a share: `\\`, `Q`, a separator, then the path with
  // its own leading backslash, hence two in the middle.
  EXPECT_EQ(drive.Canonical(true), "\\\\Q\\\\dir\\name.txt");
  // The server is left out in this form, and the share follows the two backslashes directly.
  EXPECT_EQ(TFileName("\\\\srv\\share\\dir\\name.txt").Canonical(true), "\\\\share\\dir\\name.txt");
  EXPECT_EQ(TFileName("\\\\srv\\share\\a.b").Canonical(false), "\\\\srv\\share\\a.b");
  EXPECT_EQ(drive.ShortName(false), "Q:\\dir\\name.txt");
  EXPECT_EQ(drive.Title(), "name.txt");  // a display title needs no file
  EXPECT_EQ(TFileName().Canonical(false), "");
  EXPECT_EQ(TFileName().Title(), "");
}

}  // namespace
}  // namespace torva
