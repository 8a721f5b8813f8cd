// SPDX-License-Identifier: MIT
// safe_ofpstream: the old file stays whole until close() commits a whole new one, whatever
// happens before (a failure, an abort, destruction, a kill, a full disk), and no temporary
// outlives the next safe save.
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using torva::safe_ofpstream;
using torva_test::FileBytes;

// Bytes enough for several flushes of the file buffer, different for each `seed`.
std::string Payload(char seed, std::size_t size) {
  std::string bytes(size, seed);
  // Every 97th byte changes with its position, so that misplaced or missing blocks show in a
  // comparison. With seed 'n', byte 0 is 'n', byte 97 'o' and byte 194 'p'; for large sizes the
  // cast wraps the value round.
  for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>(seed + i / 97);
  return bytes;
}

// Leaves the stream open, because whether the data is committed is for each test to decide.
void Write(safe_ofpstream& out, const std::string& payload) {
  out.writeBytes(payload.data(), payload.size());
}

// Tests list the whole directory to find leftover temporaries, so a helper that creates a file
// there has to remove it again.
class SafeSave : public torva_test::TempDirTest {
 protected:
  std::string Path(const std::string& name) const {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(dir_.Holds(path));
    return path;
  }

  // The names in `dir` (the test's own directory by default).
  std::vector<std::string> Names(const std::string& dir = std::string()) const {
    std::vector<std::string> names;
    // Entries with a leading dot are listed too, so a hidden temporary does not go unnoticed.
    for (const auto& entry : fs::directory_iterator(dir.empty() ? dir_.path() : dir)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting allows a comparison with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The file a plain stream writes for `payload`: what a safe save must leave when it commits.
  std::string Expected(const std::string& payload) const {
    const std::string reference = Path("reference");
    {
      // The inner block destroys the stream, which flushes and closes the file before its bytes
      // are read.
      torva::ofpstream out(reference.c_str());
      out.writeBytes(payload.data(), payload.size());
    }
    std::string bytes = FileBytes(reference);
    // Otherwise the reference would turn up in Names() as an unexpected file.
    fs::remove(reference);
    return bytes;
  }
};

TEST_F(SafeSave, OnlyASuccessfulCloseReplacesTheFile) {
  const std::string file = Path("data.pst");
  const std::string oldBytes = "old and whole";
  const std::string payload = Payload('n', 200 * 1024);
  const std::string newBytes = Expected(payload);
  const struct {
    const char* name;
    void (*finish)(safe_ofpstream& out);
    bool replaced;
  } kCases[] = {
      {"close", [](safe_ofpstream& out) { out.close(); }, true},
      {"abort", [](safe_ofpstream& out) { out.abort(); }, false},
      {"destroyed without close", [](safe_ofpstream&) {}, false},
      {"close after a failure",
       [](safe_ofpstream& out) {
         out.clear(torva::pstream::failbit);
         out.close();
       },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The temporary ofstream is closed at the end of this statement, so the old bytes are on file
    // before the safe stream opens it. Each row starts from them whatever the previous row left.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << oldBytes;
    // Sets the mode explicitly, independent of the umask, since a replaced file must end with the
    // same bits as the one it replaces.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    {
      safe_ofpstream out(file.c_str());
      ASSERT_TRUE(out.good());
      Write(out, payload);
      EXPECT_EQ(FileBytes(file), oldBytes) << "replaced before close";
      c.finish(out);
      if (c.replaced) {
        EXPECT_TRUE(out.good());
      } else if (std::string(c.name) == "close after a failure") {
        // close() must not hide the earlier failure: the bit is still there for the caller to see.
        EXPECT_TRUE(out.rdstate() & torva::pstream::failbit);
      }
    }
    // Checked after the block, when the destructor has run too, which is the only ending the row
    // without a close gets.
    EXPECT_EQ(FileBytes(file), c.replaced ? newBytes : oldBytes);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the permission bits changed";
    EXPECT_EQ(Names(), std::vector<std::string>{"data.pst"}) << "a temporary was left";
  }
}

TEST_F(SafeSave, ANewFileAndARefusedTarget) {
  {
    safe_ofpstream out(fs::path(Path("new.pst")));
    Write(out, "x");
    out.close();
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(FileBytes(Path("new.pst")), Expected("x"));

  // The link's target does not exist, so an open that followed the link would create it.
  ASSERT_EQ(symlink(Path("nowhere.pst").c_str(), Path("dangling.pst").c_str()), 0);
  std::ofstream(Path("readonly.pst")) << "kept";
  ASSERT_EQ(chmod(Path("readonly.pst").c_str(), 0444), 0);
  fs::create_directory(Path("dir.pst"));
  for (const char* name : {"dangling.pst", "readonly.pst", "dir.pst"}) {
    SCOPED_TRACE(name);
    safe_ofpstream out(Path(name).c_str());
    EXPECT_TRUE(out.rdstate() & torva::pstream::badbit);
    // Closing a stream whose open was refused must neither create nor replace anything.
    out.close();
  }
  EXPECT_FALSE(fs::exists(Path("nowhere.pst"))) << "created through a planted link";
  EXPECT_EQ(FileBytes(Path("readonly.pst")), "kept");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"dangling.pst", "dir.pst", "new.pst", "readonly.pst"}));

  safe_ofpstream twice(Path("new.pst").c_str());
  // A second open on a stream that is already open fails and leaves "new.pst" untouched; abort()
  // then gives up the first save.
  twice.open(Path("other.pst").c_str());
  EXPECT_TRUE(twice.rdstate() & torva::pstream::failbit);
  twice.abort();
  EXPECT_EQ(FileBytes(Path("new.pst")), Expected("x"));
}

// A writer killed at a random moment leaves the old file or the new one, each whole; the next
// safe save removes the temporaries of the killed writers.
TEST_F(SafeSave, AWriterKilledAnywhereLeavesOneWholeFile) {
  const std::string file = Path("killed.pst");
  const std::string oldPayload = Payload('o', 96 * 1024);
  const std::string newPayload = Payload('n', 160 * 1024);
  const std::string oldBytes = Expected(oldPayload);
  const std::string newBytes = Expected(newPayload);
  // The fixed seed repeats the same delays in each run, though the scheduling of the processes
  // still varies.
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> delayUs(0, 1000);
  int replaced = 0;
  for (int round = 0; round < 300; ++round) {
    // Once a round has replaced the file it stays new until this reset, so the counter below
    // counts rounds that end with the new file, not renames: a replacement in round 3 can count
    // for rounds 3 to 9.
    if (round % 10 == 0) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << oldBytes;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      safe_ofpstream out(file.c_str());
      Write(out, newPayload);
      out.close();
      // _exit ends the child without running exit handlers or returning into the test framework,
      // which belong to the parent.
      _exit(out.good() ? 0 : 1);
    }
    usleep(static_cast<useconds_t>(delayUs(random)));
    // SIGKILL cannot be caught, so no destructor gets to tidy up. A child that has already
    // finished keeps its process id until waitpid, so the signal cannot reach another process.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the writer is gone, so the file can no longer change while it is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = FileBytes(file);
    ASSERT_TRUE(now == oldBytes || now == newBytes)
        << "round " << round << ": " << now.size() << " bytes, neither file";
    if (now == newBytes) ++replaced;
  }
  // Not a requirement, only a sign that the kills landed on both sides of the rename.
  RecordProperty("replaced", replaced);

  // One undisturbed save has to succeed after all the kills and clear away whatever temporaries
  // they left.
  safe_ofpstream out(file.c_str());
  Write(out, oldPayload);
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(FileBytes(file), oldBytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"killed.pst"})
      << "a killed writer's temporary stayed";
}

TEST_F(SafeSave, AFullDiskLeavesTheOldFileAndNoTemporary) {
  const std::string disk = Path("disk");
  fs::create_directory(disk);
  // The user check comes first, so mount is tried only as root; a mount that fails also skips the
  // test.
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0) {
    GTEST_SKIP() << "a full disk needs a tmpfs, which only root may mount: skipped";
  }
  // Unmounts on every way out of the test, including a failed ASSERT, before the fixture cleans up
  // its directory. MNT_DETACH works even if a file there is still open.
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string file = disk + "/full.pst";
  const std::string oldBytes(40 * 1024, 'o');
  std::ofstream(file, std::ios::binary) << oldBytes;
  {
    safe_ofpstream out(file.c_str());
    ASSERT_TRUE(out.good());
    // 256 KiB cannot fit on a 128 KiB disk that also holds the 40 KiB old file, so the save must
    // fail at some point, and good() after close() has to report it.
    Write(out, Payload('n', 256 * 1024));
    out.close();
    EXPECT_FALSE(out.good());
  }
  EXPECT_EQ(FileBytes(file), oldBytes);
  EXPECT_EQ(Names(disk), std::vector<std::string>{"full.pst"});
}

}  // namespace
