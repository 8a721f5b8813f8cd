// SPDX-License-Identifier: MIT
// A fresh temporary directory for a test that writes, moves or removes files, and a guard for
// the environment variables a test sets.
//
//   TEST(Files, WritesBesideTheOriginal) {
//     torva_test::TempDir dir;                    // $TMPDIR/torva-test-XXXXXX, or under /tmp
//     torva_test::EnvGuard env;
//     env.Set("TORVA_WINDIR", dir.Path("win"));   // restored when env goes
//     const std::string file = dir.Path("a.txt");
//     ASSERT_TRUE(dir.Holds(file));               // resolves inside dir, links followed
//   }
//
// The directory and everything in it is removed with std::filesystem::remove_all when the
// TempDir goes; a test that cannot make one fails at once.
#ifndef TORVA_TESTS_SUPPORT_TEMP_DIR_H
#define TORVA_TESTS_SUPPORT_TEMP_DIR_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torva_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, an absolute path without a trailing '/'.
  const std::string& path() const { return path_; }
  // `name` inside the directory (`name` relative, with '/' between its parts).
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Whether `path` resolves (links and "..", as far as they exist, followed) to the directory
  // itself or to a name inside it.
  ::testing::AssertionResult Holds(const std::string& path) const;

 private:
  std::string path_;
};

// The bytes of the file at `path`, read with the C++ library (never through the library under
// test's own calls, which a fault test may have replaced); empty when it cannot be opened.
std::string FileBytes(const std::string& path);

// A TempDir as a GoogleTest fixture, with an environment guard beside it.
class TempDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Sets and unsets environment variables, and gives each the value it had before (or none) when
// the guard goes.
class EnvGuard {
 public:
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A TempDir that is also the parent of the windows directory (TORVA_WINDIR = <dir>/windows, not
// made) while it lives, for the suites that read and write profiles; the setting gets its old
// value back when it goes.
class TempWindowsDir {
 public:
  TempWindowsDir() { env_.Set("TORVA_WINDIR", dir_.Path("windows")); }

  const std::string& path() const { return dir_.path(); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  EnvGuard env_;
};

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_TEMP_DIR_H
