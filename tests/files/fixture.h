// SPDX-License-Identifier: MIT
// The files suite's fixture: a fresh temporary directory per test (tests/support's TempDir),
// made the current directory, the temporary-file directory and the windows directory, with the
// drive table cleared. The settings are put back by an environment guard and the current
// directory by the fixture; the directory goes with the TempDir.
//
//   using FileNameOnDisk = torva_test::FilesTest;
//   TEST_F(FileNameOnDisk, Removes) {
//     Write("a.txt", "x");                            // Path("a.txt") resolves inside root_
//     EXPECT_TRUE(torva::TFileName("a.txt").Remove());
//     EXPECT_FALSE(Present("a.txt"));
//   }
#ifndef TORVA_TESTS_FILES_FIXTURE_H
#define TORVA_TESTS_FILES_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace torva_test {

class FilesTest : public TempDirTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    env_.Set("TMPDIR", root_);
    env_.Set("TORVA_WINDIR", root_ + "/win");
    env_.Unset("TORVA_SYSDIR");
    for (char letter = 'A'; letter <= 'Z'; ++letter) env_.Unset(DriveSetting(letter));
  }

  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_), 0);
    // A test may take the write permission away; the directory must still go.
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }

  static std::string DriveSetting(char letter) { return std::string("TORVA_DRIVE_") + letter; }

  // Sets (or, with null, clears) an environment variable for this test only.
  void Save(const char* name, const char* value) {
    if (value != nullptr) {
      env_.Set(name, value);
    } else {
      env_.Unset(name);
    }
  }

  // `relative` inside the test's directory.
  std::string Path(const std::string& relative) const {
    const std::string path = root_ + "/" + relative;
    EXPECT_TRUE(dir_.Holds(path));
    return path;
  }

  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }

  std::string Read(const std::string& relative) const { return FileBytes(Path(relative)); }

  bool Present(const std::string& relative) const {
    struct stat info {};
    return lstat(Path(relative).c_str(), &info) == 0;
  }

  // The directory, in the form getcwd reports (links resolved).
  const std::string root_ = dir_.path();

 private:
  EnvGuard env_;
  char old_cwd_[4096] = {};
};

}  // namespace torva_test

#endif  // TORVA_TESTS_FILES_FIXTURE_H
