// SPDX-License-Identifier: MIT
#include <torva/platform/directories.h>
#include <torva/platform/openfile.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace torva::platform {
namespace {

// A fresh temporary directory as the current directory and as the windows directory.
class PlatformDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    // The old directory is saved before chdir, because TearDown returns to it before the members,
    // dir_ among them, are destroyed.
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(mkdir(dir_.Path("cwd").c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir_.Path("cwd").c_str()), 0);
    // Only "cwd" has been made so far. "win" is just a name here, so a test that finds the
    // directory later shows that the library created it.
    env_.Set("TORVA_WINDIR", dir_.Path("win"));
    // A value inherited from the caller's environment would override the default, which is the
    // "system" directory below the windows directory.
    env_.Unset("TORVA_SYSDIR");
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }
  void Touch(const std::string& path) {
    ASSERT_TRUE(dir_.Holds(path));
    std::ofstream(path) << "x";
  }

  torva_test::TempDir dir_;
  torva_test::EnvGuard env_;
  // Bound to dir_.path() during construction, and members are initialized in declaration order, so
  // dir_ has to stay above it.
  const std::string& root_ = dir_.path();
  char old_cwd_[4096];
};

TEST_F(PlatformDirs, WindowsAndSystemDirectoriesAreMadeAndReported) {
  char buffer[260];
  const std::size_t n = GetWindowsDirectory(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), root_ + "/win");
  // The count leaves out the terminating null: the root plus the 4 characters of "/win". The
  // too-small buffer below gets 5 instead, because the size needed includes the null.
  EXPECT_EQ(n, root_.size() + 4);
  struct stat info {};
  ASSERT_EQ(stat(buffer, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(SystemDirectory(), root_ + "/win/system");
  env_.Set("TORVA_SYSDIR", root_ + "/sys/");
  EXPECT_EQ(SystemDirectory(), root_ + "/sys");  // no trailing separator

  char tiny[4] = "abc";
  EXPECT_EQ(GetWindowsDirectory(tiny, sizeof tiny), root_.size() + 5);  // size needed
  EXPECT_STREQ(tiny, "abc");                                            // nothing copied
}

TEST_F(PlatformDirs, ParseOnlyMakesNamesAbsoluteWithoutTouchingFiles) {
  // Names are resolved as text. "sub" is never created, yet "sub\\..\\b.ini" becomes "b.ini" in
  // the current directory, with backslashes taken as separators. A ".." at the root stays at the
  // root.
  const struct {
    const char* name;
    std::string expected;  // empty: the call fails
  } kCases[] = {
      {"a.txt", root_ + "/cwd/a.txt"},
      {"sub\\..\\b.ini", root_ + "/cwd/b.ini"},
      {"/x/./y//z", "/x/y/z"},
      {"/../..", "/"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : kCases) {
    // The substitute is only for the trace message; OpenFile below still gets the null pointer.
    SCOPED_TRACE(c.name ? c.name : "(null)");
    OFSTRUCT info{};
    info.cBytes = 136;
    const int result = OpenFile(c.name, &info, OF_PARSE);
    if (c.expected.empty()) {
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(std::string(info.szPathName), c.expected);
    }
  }
  OFSTRUCT info{};
  EXPECT_EQ(OpenFile(std::string(300, 'n').c_str(), &info, OF_PARSE), -1);
  // This was the first name parsed above, so its absence shows that parsing did not create it.
  EXPECT_EQ(access((root_ + "/cwd/a.txt").c_str(), F_OK), -1);
}

TEST_F(PlatformDirs, ExistenceTestSearchesForBareNames) {
  // Touch opens a file but makes no directory, so without this call the files planted under "win"
  // would not come into being.
  ASSERT_FALSE(SystemDirectory().empty());  // makes both directories
  Touch(root_ + "/win/inwin.ini");
  Touch(root_ + "/win/system/insys.ini");
  Touch(root_ + "/cwd/here.ini");
  Touch(root_ + "/win/here.ini");  // the current directory comes first
  mkdir((root_ + "/cwd/adir").c_str(), 0700);
  const struct {
    const char* name;
    std::string expected;
  } kCases[] = {
      {"inwin.ini", root_ + "/win/inwin.ini"},
      {"insys.ini", root_ + "/win/system/insys.ini"},
      {"here.ini", root_ + "/cwd/here.ini"},
      {"./inwin.ini", ""},  // a name with a separator is not searched for
      {"missing.ini", ""},
      {"adir", ""},  // a directory is not a file
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OFSTRUCT info{};
    const int result = OpenFile(c.name, &info, OF_EXIST);
    if (c.expected.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(info.nErrCode, 2);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(std::string(info.szPathName), c.expected);
    }
  }
  OFSTRUCT info{};
  // "here.ini" was found above, so the failure comes from the flags and not from a missing file.
  EXPECT_EQ(OpenFile("here.ini", &info, 0x1234), -1);
}

}  // namespace
}  // namespace torva::platform
