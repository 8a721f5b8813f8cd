// A fresh temporary directory per test, made the current directory, the temporary-file
// directory and the windows directory; the drive table is cleared. Everything is put back and
// removed afterwards.
#ifndef TORVA_TESTS_FILES_FIXTURE_H
#define TORVA_TESTS_FILES_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace torva::testing {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/torva-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char real[4096];
    ASSERT_NE(realpath(tmpl, real), nullptr);  // the form getcwd reports, should /tmp be a link
    root_ = real;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    Save("TMPDIR", root_.c_str());
    Save("TORVA_WINDIR", (root_ + "/win").c_str());
    Save("TORVA_SYSDIR", nullptr);
    for (char letter = 'A'; letter <= 'Z'; ++letter) Save(DriveSetting(letter).c_str(), nullptr);
  }

  void TearDown() override {
    EXPECT_EQ(chdir(old_cwd_), 0);
    for (const auto& [name, value] : saved_) {
      if (value.first) {
        setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  static std::string DriveSetting(char letter) { return std::string("TORVA_DRIVE_") + letter; }

  // Sets (or, with null, clears) an environment variable for this test only.
  void Save(const char* name, const char* value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      saved_[name] = {old != nullptr, old != nullptr ? old : ""};
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }

  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  bool Present(const std::string& relative) const {
    struct stat info {};
    return lstat(Path(relative).c_str(), &info) == 0;
  }

  std::string root_;

 private:
  char old_cwd_[4096];
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTS_FILES_FIXTURE_H
