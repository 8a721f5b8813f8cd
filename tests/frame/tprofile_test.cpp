// SPDX-License-Identifier: MIT
// TProfile: the file it picks at construction and the services it calls.
#include <torva/platform/directories.h>
#include <torva/platform/profile.h>
#include <torva/profile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pf = torva::platform;

class TProfileTest : public testing::Test {
 protected:
  std::string windir() const { return pf::WindowsDirectory(); }
  torva_test::TempWindowsDir dir_;
};

TEST_F(TProfileTest, HoldsCopiesAndTheFullPathFound) {
  const std::string path = windir() + "/found.ini";
  std::ofstream(path) << "[s]\nk=v\n";

  const torva::TProfile found("s", "found.ini");  // a bare name found in the windows directory
  EXPECT_STREQ(found.SectionName(), "s");
  EXPECT_STREQ(found.FilePath(), path.c_str());

  const torva::TProfile missing("s", "later.ini");  // not found: the name as given
  EXPECT_STREQ(missing.FilePath(), "later.ini");

  const torva::TProfile main(nullptr, nullptr);
  EXPECT_EQ(main.SectionName(), nullptr);
  EXPECT_EQ(main.FilePath(), nullptr);
}

TEST_F(TProfileTest, ReadsAndWritesItsSection) {
  const std::string file = dir_.path() + "/app.ini";
  torva::TProfile profile("Window", file.c_str());
  EXPECT_TRUE(profile.WriteInt("Neg", -5));
  EXPECT_TRUE(profile.WriteInt("Big", 2147483647));
  EXPECT_TRUE(profile.WriteString("Title", "A long title"));
  EXPECT_EQ(profile.GetInt("neg", 0), -5);
  EXPECT_EQ(profile.GetInt("big", 0), 2147483647);
  EXPECT_EQ(profile.GetInt("none", 7), 7);

  char buff[8];
  std::memset(buff, '#', sizeof buff);
  EXPECT_FALSE(profile.GetString("none", buff, sizeof buff, ""));
  EXPECT_STREQ(buff, "");
  EXPECT_TRUE(profile.GetString("neg", buff, sizeof buff, ""));
  EXPECT_STREQ(buff, "-5");
  EXPECT_TRUE(profile.GetString("title", buff, sizeof buff, ""));
  EXPECT_STREQ(buff, "A long ");  // buffSize - 1 characters
  EXPECT_TRUE(profile.GetString("none", buff, sizeof buff, "dflt"));
  EXPECT_STREQ(buff, "dflt");

  EXPECT_FALSE(profile.WriteString("Title", "two\nlines"));
  EXPECT_TRUE(profile.GetString("title", buff, sizeof buff, ""));
  EXPECT_STREQ(buff, "A long ");
  profile.Flush();

  EXPECT_EQ(torva_test::FileBytes(file), "[Window]\nNeg=-5\nBig=2147483647\nTitle=A long title\n");
}

// The string form gives a value whole, at the lengths around the buffer sizes it tries.
TEST_F(TProfileTest, TheStringFormReadsWholeValues) {
  const std::string file = dir_.path() + "/long.ini";
  torva::TProfile profile("s", file.c_str());
  for (const std::size_t length : {0u, 1u, 254u, 255u, 256u, 511u, 70000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    ASSERT_TRUE(profile.WriteString("k", value.c_str()));
    EXPECT_EQ(profile.GetString("k", "dflt"), length == 0 ? "" : value);
  }
  EXPECT_EQ(profile.GetString("none", "dflt  "), "dflt");
  EXPECT_EQ(profile.GetString("none"), "");
  EXPECT_EQ(profile.GetString(nullptr, "dflt"), "dflt");
  EXPECT_EQ(torva::TProfile("s", (dir_.path() + "/missing.ini").c_str()).GetString("k", "d"), "d");
}

TEST_F(TProfileTest, WithoutAFileNameUsesTheMainProfile) {
  torva::TProfile profile("Desktop");
  EXPECT_TRUE(profile.WriteString("Pattern", "(None)"));
  profile.Flush();  // does nothing, and must not fail
  char buff[16];
  EXPECT_TRUE(profile.GetString("pattern", buff, sizeof buff));
  EXPECT_STREQ(buff, "(None)");
  EXPECT_EQ(torva_test::FileBytes(windir() + "/win.ini"), "[Desktop]\nPattern=(None)\n");
}

// A path names the native file as given and is never searched for; one no name can hold keeps the
// empty name, which reads nothing and writes nothing, the main profile included.
TEST_F(TProfileTest, PathsNameTheNativeFile) {
  const fs::path root(dir_.path());
  const struct {
    fs::path path;
    const char* kept;  // the file name held, relative to the directory; null for the empty name
  } kCases[] = {
      {root / "app.ini", "app.ini"},
      {root / "a:b.ini", "a:b.ini"},
      {root / "back\\slash.ini", nullptr},
      {"", nullptr},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.path);
    torva::TProfile profile("Window", row.path);
    const std::string kept = row.kept != nullptr ? (root / row.kept).native() : "";
    ASSERT_NE(profile.FilePath(), nullptr);
    EXPECT_STREQ(profile.FilePath(), kept.c_str());
    EXPECT_EQ(profile.WriteInt("Width", 640), row.kept != nullptr);
    EXPECT_EQ(profile.GetInt("Width", 320), row.kept != nullptr ? 640 : 320);
  }
  // The two files and their locks, nothing else (no main profile in the windows directory).
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).native());
  }
  EXPECT_EQ(files, (std::set<std::string>{"a:b.ini", "a:b.ini.lock", "app.ini", "app.ini.lock"}));
}

}  // namespace
