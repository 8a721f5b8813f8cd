// SPDX-License-Identifier: MIT
// The diagnostic switches. The master switch is read once per process, so every case runs in a
// fresh child process; this test process itself never asks for it.
#include <torva/diag.h>
#include <torva/platform/directories.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Writes `bytes` to `name` in `dir` and gives its path.
std::string File(const torva_test::TempWindowsDir& dir, const std::string& name,
                 const std::string& bytes) {
  const std::string path = dir.dir().Path(name);
  EXPECT_TRUE(dir.dir().Holds(path));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file, so the bytes are on disk before the path is handed to a reader.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs `body` in a child process and returns the numbers it produced.
std::vector<int> InChild(const std::function<std::vector<int>()>& body) {
  int channel[2];
  // With no pipe the result is empty, which equals none of the two-number expectations, so the
  // calling test fails.
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  // The child works on a copy of this process's memory: the body can use what it captured by
  // reference, and whatever the library caches there ends with the child.
  if (child == 0) {
    close(channel[0]);
    const std::vector<int> results = body();
    const ssize_t ignored = write(channel[1], results.data(), results.size() * sizeof(int));
    (void)ignored;
    // _exit skips static destructors and exit handlers and does not flush output buffers copied
    // from the parent. It also keeps the child from returning into the test runner and running the
    // remaining tests a second time.
    _exit(0);
  }
  // The parent's own write end has to go before the loop below. While any write end is open, read
  // waits for more instead of reporting the end of the data.
  close(channel[1]);
  std::vector<int> results;
  int value;
  while (read(channel[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    results.push_back(value);
  }
  close(channel[0]);
  int status = 0;
  // Reaps the child. Its status is not looked at: a child that dies in the body shows up as an
  // empty result.
  waitpid(child, &status, 0);
  return results;
}

TEST(Diagnostics, SwitchesAndLevels) {
  // The defaults 7 and 9 appear in no file text, so seeing them proves that a default was used.
  // 300 is 256 + 44 and 556 is 512 + 44, hence 44 twice; -1 and -2 keep 255 and 254. The master
  // value is not cut that way, as 256 still counts as on. In the 31-character case the 1 and 30
  // spaces use up the limit, so the 4 is lost and the level is 9.
  const struct {
    const char* name;
    std::string file;
    int enabled;  // GetDiagEnabled(file, "KITCORE", 7)
    int level;    // GetDiagLevel(file, "KITCORE", 9)
  } kCases[] = {
      {"no section: master defaults to 0", "[Other]\nEnabled=1\nKITCORE=1 2\n", 0, 9},
      {"enabled, no group entry", "[Diagnostics]\nEnabled=1\n", 7, 9},
      {"group on, no level", "[Diagnostics]\nEnabled=1\nKITCORE=1\n", 1, 9},
      {"master off, level still read", "[Diagnostics]\nEnabled=0\nKITCORE=1 3\n", 0, 3},
      {"low 8 bits", "[Diagnostics]\nEnabled=1\nkitcore=300 556\n", 44, 44},
      {"negative numbers", "[Diagnostics]\nEnabled=1\nKITCORE=-1 -2\n", 255, 254},
      {"tab does not separate", "[Diagnostics]\nEnabled=1\nKITCORE=2\t5\n", 2, 9},
      {"several spaces separate", "[Diagnostics]\nEnabled=1\nKITCORE= 4    5 6\n", 4, 5},
      {"digits stop at other text", "[Diagnostics]\nEnabled=1\nKITCORE=3x 8y\n", 3, 8},
      {"no digits give 0", "[Diagnostics]\nEnabled=1\nKITCORE=on high\n", 0, 0},
      {"blank value gives defaults", "[Diagnostics]\nEnabled=1\nKITCORE=   \n", 7, 9},
      {"only 31 characters count",
       "[Diagnostics]\nEnabled=1\nKITCORE=1" + std::string(30, ' ') + "4\n", 1, 9},
      {"master 256 is on", "[Diagnostics]\nEnabled=256\nKITCORE=1 1\n", 1, 1},
      {"master without digits is off", "[Diagnostics]\nEnabled=yes\nKITCORE=1 1\n", 0, 1},
  };
  torva_test::TempWindowsDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each round overwrites the same diag.ini, which works because a new child reads it with
    // nothing cached from the round before.
    const std::string file = File(dir, "diag.ini", c.file);
    const std::vector<int> got = InChild([&] {
      // Values in braces are evaluated left to right, so the enabled query is the first to reach
      // the library in each child.
      return std::vector<int>{torva::GetDiagEnabled(file.c_str(), "KITCORE", 7),
                              torva::GetDiagLevel(file.c_str(), "KITCORE", 9)};
    });
    EXPECT_EQ(got, (std::vector<int>{c.enabled, c.level}));
  }
}

TEST(Diagnostics, MasterSwitchIsReadOnceFromTheFirstFile) {
  torva_test::TempWindowsDir dir;
  const std::string off = File(dir, "off.ini", "[Diagnostics]\nEnabled=0\nKITCORE=1\n");
  const std::string on = File(dir, "on.ini", "[Diagnostics]\nEnabled=1\nKITCORE=1\n");
  // on.ini alone would give 1 and a missing entry would give 5, so the second 0 can only come from
  // the master value kept from off.ini.
  EXPECT_EQ(InChild([&] {
              return std::vector<int>{torva::GetDiagEnabled(off.c_str(), "KITCORE", 5),
                                      torva::GetDiagEnabled(on.c_str(), "KITCORE", 5)};
            }),
            (std::vector<int>{0, 0}));
  EXPECT_EQ(InChild([&] {
              const int first = torva::GetDiagEnabled(on.c_str(), "KITCORE", 5);
              // Turns the master off on disk between the two calls, in the child. The group entry
              // stays 1, so a second read of the master would give 0 instead of 1.
              std::ofstream(on) << "[Diagnostics]\nEnabled=0\nKITCORE=1\n";
              return std::vector<int>{first, torva::GetDiagEnabled(on.c_str(), "KITCORE", 5)};
            }),
            (std::vector<int>{1, 1}));
}

TEST(Diagnostics, NullFileNameReadsTheMainProfile) {
  torva_test::TempWindowsDir dir;
  const std::string windir = torva::platform::WindowsDirectory();
  std::ofstream(windir + "/win.ini") << "[Diagnostics]\nEnabled=1\nKITCORE=1 2\n";
  // Both defaults are 0, so the 1 and 2 must have been read from win.ini.
  EXPECT_EQ(InChild([] {
              return std::vector<int>{torva::GetDiagEnabled(nullptr, "KITCORE", 0),
                                      torva::GetDiagLevel(nullptr, "KITCORE", 0)};
            }),
            (std::vector<int>{1, 2}));
}

TEST(Diagnostics, GroupRecordBytes) {
  const unsigned char expected[] = {'$', '*', '$', '*', '$', '*', 0,   3,   0,   4,   'K', 'I', 'T',
                                    'C', 'O', 'R', 'E', 0,   'K', 'I', 'T', 'C', 'O', 'R', 'E', 0};
  // The array takes its length from its initialiser. Checking it at compile time keeps memcmp
  // within the record and leaves no tail uncompared.
  static_assert(sizeof expected == torva::kDiagGroupRecordSize, "record size");
  EXPECT_EQ(std::memcmp(torva::DiagGroupRecord, expected, sizeof expected), 0);
}

}  // namespace
