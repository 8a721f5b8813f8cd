// SPDX-License-Identifier: MIT
// The library's own file writes under failure: a profile write, TFileName::Copy and Move, with
// every system call of the POSIX layer failing in turn (a full disk, an I/O error), every call
// interrupted, and short writes. Each ends in its documented result with nothing lost: on failure
// the files as they were (or the new file when only the last directory sync failed),
// on success the new state, and no temporary left behind in either case.
#include <torva/file.h>
#include <torva/filename.h>
#include <torva/platform/profile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/faults.h"
#include "platform/posix.h"
#include "support/temp_dir.h"

namespace torva_test {
namespace {

namespace posix = torva::platform::posix;

// Every regular file of a directory by name, with its content.
using Files = std::map<std::string, std::string>;

// Puts `faults` in force for the life of the guard; the real calls come back after it.
class FaultsInForce {
 public:
  explicit FaultsInForce(const Faults& faults) {
    ActiveFaults() = faults;
    posix::ReplaceCalls(FaultyTable());
  }
  ~FaultsInForce() { posix::ReplaceCalls(posix::RealCalls()); }
  FaultsInForce(const FaultsInForce&) = delete;
  FaultsInForce& operator=(const FaultsInForce&) = delete;
};

// What `dir` holds, read with the real calls. A profile's lock file is the library's for good and
// is left out; every other name counts, so a temporary left behind shows.
Files Snapshot(const TempDir& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
    files[name] = FileBytes(entry.path().string());
  }
  return files;
}

// The files of `dir` that this process holds open, by name. A profile's lock file is left out:
// the profile cache keeps it open to read its change counter.
std::vector<std::string> OpenFilesIn(const TempDir& dir) {
  std::vector<std::string> open;
  const std::string prefix = dir.path() + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.compare(0, prefix.size(), prefix) != 0) continue;
    if (target.size() > 5 && target.compare(target.size() - 5, 5, ".lock") == 0) continue;
    open.push_back(target.substr(prefix.size()));
  }
  return open;
}

void Plant(const TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const std::string path = dir.Path(name);
    ASSERT_TRUE(dir.Holds(path));
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

// More than one read and one write of the copy loop.
std::string Pattern() {
  std::string bytes(150 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 256);
  return bytes;
}

struct Scenario {
  const char* name;
  Files before;
  Files after;  // on success
  // The operation, on names inside the directory given.
  std::function<bool(const TempDir&)> run;
  // Faults under every run: a file system without the no-replace rename, say.
  Faults base;
  // Whether a failure may leave the new state: a write that fails only in the directory sync
  // after its rename reports the failure, with the new file already in place.
  bool late_failure_leaves_new = false;
};

// Runs `scenario` under `faults` in a fresh directory and checks the state it ends in.
void Check(const Scenario& scenario, const Faults& faults) {
  TempDir dir;
  Plant(dir, scenario.before);
  bool ok = false;
  {
    FaultsInForce force(faults);
    ok = scenario.run(dir);
  }
  EXPECT_EQ(OpenFilesIn(dir), std::vector<std::string>()) << "a descriptor was left open";
  const Files now = Snapshot(dir);
  if (ok) {
    EXPECT_EQ(now, scenario.after) << "succeeded, yet the files are not the new ones";
  } else if (scenario.late_failure_leaves_new && now == scenario.after) {
    SUCCEED();
  } else {
    EXPECT_EQ(now, scenario.before) << "failed, yet the files changed";
  }
}

// The calls the layer makes; each fails in turn at each of its calls.
constexpr Call kSteps[] = {Call::kOpen,  Call::kRead,   Call::kWrite, Call::kClose,
                           Call::kFsync, Call::kRename, Call::kLink,  Call::kUnlink};
constexpr int kErrors[] = {ENOSPC, EIO};

void CheckEveryFault(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  {
    SCOPED_TRACE("no fault");
    Check(scenario, scenario.base);
  }
  // The calls of a run without faults: each of them is the one that fails once.
  const Faults counted = ActiveFaults();
  for (const Call step : kSteps) {
    for (int at = 1; at <= counted.count(step); ++at) {
      for (const int error : kErrors) {
        SCOPED_TRACE(testing::Message() << "call kind " << static_cast<int>(step) << " number "
                                        << at << " fails with " << error);
        Check(scenario, scenario.base.And(step, at, error));
      }
    }
  }
  {
    SCOPED_TRACE("every call interrupted once");
    Check(scenario, scenario.base.Interrupting());
  }
  {
    SCOPED_TRACE("short writes");
    Faults shortWrites = scenario.base;
    shortWrites.write_cap = 7;
    Check(scenario, shortWrites);
  }
}

bool WriteProfile(const TempDir& dir) {
  return torva::platform::WritePrivateProfileString("a", "k", "new", dir.Path("p.ini").c_str());
}

TEST(FileWritesUnderFaults, ProfileWriteReplacesTheFileWholeOrNotAtAll) {
  const Scenario kCases[] = {
      {"existing profile",
       {{"p.ini", "[a]\nk=old\n; kept\n"}},
       {{"p.ini", "[a]\nk=new\n; kept\n"}},
       &WriteProfile,
       Faults(),
       true},
      {"new profile", {}, {{"p.ini", "[a]\nk=new\n"}}, &WriteProfile, Faults(), true},
  };
  for (const Scenario& scenario : kCases) CheckEveryFault(scenario);
}

bool CopySourceToTarget(const TempDir& dir) {
  return torva::TFileName(dir.Path("source")).Copy(torva::TFileName(dir.Path("target")), false);
}

bool MoveSourceToTarget(const TempDir& dir) {
  return torva::TFileName(dir.Path("source")).Move(torva::TFileName(dir.Path("target")), 0);
}

// A file system without the no-replace rename: the layer links and unlinks instead.
const Faults kNoNoReplaceRename = Fail(Call::kRename, 0, EINVAL);

TEST(FileWritesUnderFaults, CopyLeavesTheOldTargetWholeAndNoTemporary) {
  const std::string source = Pattern();
  const Scenario kCases[] = {
      {"over an existing target",
       {{"source", source}, {"target", "old"}},
       {{"source", source}, {"target", source}},
       &CopySourceToTarget,
       Faults(),
       true},
      {"to a new target",
       {{"source", source}},
       {{"source", source}, {"target", source}},
       &CopySourceToTarget,
       Faults(),
       true},
      {"to a new target, no no-replace rename",
       {{"source", source}},
       {{"source", source}, {"target", source}},
       &CopySourceToTarget,
       kNoNoReplaceRename,
       true},
  };
  for (const Scenario& scenario : kCases) CheckEveryFault(scenario);
}

TEST(FileWritesUnderFaults, MoveEitherMovesOrChangesNothing) {
  const std::string source = Pattern();
  const Scenario kCases[] = {
      {"to a new name", {{"source", source}}, {{"target", source}}, &MoveSourceToTarget, Faults()},
      {"to a new name, no no-replace rename",
       {{"source", source}},
       {{"target", source}},
       &MoveSourceToTarget,
       kNoNoReplaceRename},
      // Never replaces: the move fails whatever else happens.
      {"onto an existing name",
       {{"source", source}, {"target", "old"}},
       {{"source", source}, {"target", "old"}},
       &MoveSourceToTarget,
       Faults()},
      {"onto an existing name, no no-replace rename",
       {{"source", source}, {"target", "old"}},
       {{"source", source}, {"target", "old"}},
       &MoveSourceToTarget,
       kNoNoReplaceRename},
  };
  for (const Scenario& scenario : kCases) CheckEveryFault(scenario);
}

TEST(FileWritesUnderFaults, MoveOntoAnExistingNameFails) {
  TempDir dir;
  Plant(dir, {{"source", "s"}, {"target", "old"}});
  for (const Faults& faults : {Faults(), kNoNoReplaceRename}) {
    FaultsInForce force(faults);
    EXPECT_FALSE(MoveSourceToTarget(dir));
  }
  EXPECT_EQ(Snapshot(dir), (Files{{"source", "s"}, {"target", "old"}}));
}

}  // namespace
}  // namespace torva_test

namespace torva_test {
namespace {

// The system releases a descriptor whatever close reports; a TFile that kept its handle after a
// failed close would close, at its next Close or destruction, the file opened meanwhile.
TEST(FileWritesUnderFaults, AFailedCloseReleasesTheHandle) {
  TempDir dir;
  Plant(dir, {{"a", "1"}, {"b", "2"}});
  torva::TFile file;
  ASSERT_TRUE(file.Open(dir.Path("a").c_str(), 0x0004, 0));
  const int number = file.GetHandle();
  {
    FaultsInForce force(Fail(Call::kClose, 1, EIO));
    EXPECT_FALSE(file.Close());
  }
  EXPECT_FALSE(file.IsOpen());
  const int other = open(dir.Path("b").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(other, number) << "the system did not reuse the number; the check below says nothing";
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(fcntl(other, F_GETFD), FD_CLOEXEC) << "the other file's descriptor was closed";
  close(other);
}

}  // namespace
}  // namespace torva_test
