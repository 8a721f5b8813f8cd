// SPDX-License-Identifier: MIT
// Writers in separate processes serialise on the file's lock: none of their keys is lost.
#include <torva/platform/profile.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace pf = torva::platform;

// Each writer is a program of its own, so the processes share no memory and only the file and its
// lock can keep them in turn. Every write changes the same file, so a writer working from an
// outdated copy would drop the keys of another.
TEST(ProfileManyProcesses, EightWritersKeepAllTheirKeys) {
  constexpr int kWriters = 8;
  constexpr int kKeys = 200;
  torva_test::TempWindowsDir dir;
  const std::string file = dir.path() + "/shared.ini";
  // Written before any writer starts, so that it also shows whether existing content survives all
  // the later writes.
  ASSERT_TRUE(pf::WritePrivateProfileString("Shared", "before", "kept", file.c_str()));

  std::vector<pid_t> children;
  for (int id = 0; id < kWriters; ++id) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string name = std::to_string(id);
      const std::string count = std::to_string(kKeys);
      execl(TORVA_PROFILE_WRITER, TORVA_PROFILE_WRITER, file.c_str(), name.c_str(), count.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
      // from the parent, and the status of 127 fails the check below.
      _exit(127);
    }
    children.push_back(child);
  }
  // All writers must have ended before the file is read, or the counts below would depend on
  // timing.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }

  // Read back from a fresh parse of the bytes on disk as well as through the service.
  const pf::ProfileText text(torva_test::FileBytes(file));
  int found = 0;
  char buffer[32];
  for (int id = 0; id < kWriters; ++id) {
    for (int i = 0; i < kKeys; ++i) {
      // Section, key and value must match what the writer program makes. For id 3, i = 4 gives
      // w3k4=3:4 in Shared and i = 5 gives w3k5=3:5 in Own3.
      const std::string section = i % 2 == 0 ? "Shared" : "Own" + std::to_string(id);
      const std::string key = "w" + std::to_string(id) + "k" + std::to_string(i);
      const std::string value = std::to_string(id) + ":" + std::to_string(i);
      const std::string* onDisk = text.Find(section, key);
      pf::GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, sizeof buffer,
                                  file.c_str());
      if (onDisk != nullptr && *onDisk == value && value == buffer) ++found;
    }
  }
  EXPECT_EQ(found, kWriters * kKeys);
  ASSERT_NE(text.Find("shared", "before"), nullptr);
  EXPECT_EQ(text.SectionNames().size(), 1u + kWriters);
  // Even numbers go to Shared: 8 * 200 / 2 = 800 keys, and "before" makes 801. The nine sections
  // above are Shared and one for each writer.
  EXPECT_EQ(text.KeyNames("Shared").size(), 1u + kWriters * kKeys / 2);

  // Only the file, its lock and the windows entry may remain; a temporary name left by a write
  // fails here.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "shared.ini" || name == "shared.ini.lock" || name == "windows") << name;
  }
}

TEST(ProfileManyProcesses, ThreadsOfOneProcessAlsoTakeTurns) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 50;
  torva_test::TempWindowsDir dir;
  const std::string file = dir.path() + "/threads.ini";
  std::vector<std::thread> threads;
  // One slot for each thread, touched by that thread alone and read after the joins, so no lock is
  // needed.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; the captured references stay valid until the
    // threads are joined.
    threads.emplace_back([&, t] {
      char buffer[16];
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
        if (!pf::WritePrivateProfileString("s", key.c_str(), "1", file.c_str())) ++failures[t];
        // Reads the key back at once, while other threads may be rewriting the file: a completed
        // write must be visible to its own thread.
        pf::GetPrivateProfileString("s", key.c_str(), "", buffer, sizeof buffer, file.c_str());
        if (std::string(buffer) != "1") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(pf::ProfileText(torva_test::FileBytes(file)).KeyNames("s").size(),
            static_cast<std::size_t>(kThreads * kKeys));
}

TEST(ProfileManyProcesses, ThreadsWritingFilesOfTheirOwnRunTogether) {
  // Writers of different files hold different locks and overlap; each must still write all of
  // its own keys, and nothing they share may race (run under the thread sanitizer too).
  constexpr int kThreads = 4;
  constexpr int kKeys = 40;
  torva_test::TempWindowsDir dir;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string file = dir.path() + "/own" + std::to_string(t) + ".ini";
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (!pf::WritePrivateProfileString("s", key.c_str(), "1", file.c_str())) ++failures[t];
      }
      // Checks the last key written, k39. The default of 0 differs from the stored 1, so a missing
      // key counts as a failure.
      if (pf::GetPrivateProfileInt("s", ("k" + std::to_string(kKeys - 1)).c_str(), 0,
                                   file.c_str()) != 1) {
        ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
