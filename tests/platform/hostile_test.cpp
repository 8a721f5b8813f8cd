// SPDX-License-Identifier: MIT
// The profile services in a hostile or broken world: links and other files planted where the lock
// or the profile goes, read-only files, a full disk, a stopped writer, killed writers' debris, a
// change of directory under a relative name.
#include <torva/platform/profile.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pf = torva::platform;

// Polls `condition` for up to five seconds; for changes the services pick up on their next check.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    usleep(1000);
  }
  return false;
}

class ProfileHostile : public testing::Test {
 protected:
  // Every path the test acts on, checked to lie inside its own temporary directory.
  std::string Path(const std::string& name) const {
    const std::string path = dir_.path() + "/" + name;
    // Normalized as text, without following links, because the tests need the path of a link
    // itself. A name such as "../x" loses the directory prefix and fails the check; the slash in
    // the prefix also keeps out a sibling whose name merely begins the same way.
    const fs::path normal = fs::path(path).lexically_normal();
    EXPECT_EQ(normal.string().rfind(dir_.path() + "/", 0), 0u) << path;
    return normal.string();
  }

  std::string Read(const std::string& name) const { return torva_test::FileBytes(Path(name)); }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  // The default text tells a missing key or an unreadable file apart from a key with an empty
  // value.
  std::string Get(const char* section, const char* key, const std::string& file) const {
    char buffer[64];
    pf::GetPrivateProfileString(section, key, "<default>", buffer, sizeof buffer, file.c_str());
    return buffer;
  }

  torva_test::TempWindowsDir dir_;
};

// A pid that no process has: a child that has exited and been reaped.
pid_t GonePid() {
  // The wait matters: a child that has exited but is not yet reaped still counts as an existing
  // process. _exit ends it without running the test program's exit handlers or destructors.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST_F(ProfileHostile, ALockFileThatIsNotOursIsNeverWritten) {
  const std::string original = "[a]\nk=v\n";
  const std::string victimBytes = "VICTIM!!-and-more";
  const struct {
    const char* name;
    void (*plant)(const std::string& lock, const std::string& victim);
  } kCases[] = {
      {"link to a file", [](const std::string& lock,
                            const std::string& victim) { fs::create_symlink(victim, lock); }},
      {"link to an empty file",
       [](const std::string& lock, const std::string& victim) {
         std::ofstream(victim, std::ios::trunc).close();
         fs::create_symlink(victim, lock);
       }},
      {"dangling link",
       [](const std::string& lock, const std::string& victim) {
         fs::create_symlink(victim + ".no", lock);
       }},
      {"hard link", [](const std::string& lock,
                       const std::string& victim) { fs::create_hard_link(victim, lock); }},
      {"FIFO", [](const std::string& lock, const std::string&) { mkfifo(lock.c_str(), 0666); }},
      {"directory",
       [](const std::string& lock, const std::string&) { fs::create_directory(lock); }},
      {"file of another size",
       [](const std::string& lock, const std::string&) { std::ofstream(lock) << "not a counter"; }},
  };
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = "p" + std::to_string(++round) + ".ini";
    const std::string file = Path(name);
    const std::string victim = Path(name + ".victim");
    Put(name, original);
    Put(name + ".victim", victimBytes);
    c.plant(file + ".lock", victim);
    const std::string victimBefore = Read(name + ".victim");

    EXPECT_EQ(Get("a", "k", file), "v");  // a read falls back to the file's own status
    EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "new", file.c_str()));
    EXPECT_EQ(Read(name), original);
    EXPECT_EQ(Read(name + ".victim"), victimBefore);
    EXPECT_FALSE(fs::exists(victim + ".no"));

    // Another program's change is still seen, by the file's status at its next check.
    Put(name, "[a]\nk=changed\n");
    EXPECT_TRUE(Eventually([&] { return Get("a", "k", file) == "changed"; }));
  }
}

// A small file system of its own, filled up; only root may mount one.
class ProfileFullDisk : public ProfileHostile {
 protected:
  void SetUp() override {
    disk_ = Path("disk");
    fs::create_directory(disk_);
    // The mount is tried only as root and can still be refused there, so both outcomes lead to the
    // skip. A skip here leaves out the test body, but TearDown still runs, which is why mounted_
    // is set only after success.
    if (geteuid() != 0 || mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "a full disk needs a tmpfs, which only root may mount: skipped";
    }
    mounted_ = true;
  }
  void TearDown() override {
    // A detaching unmount works even while a file on the disk is still open or mapped. It has to
    // come before dir_ is destroyed, as the mount point lies inside that directory.
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
  }

  // Writes a filler file until the file system has no block left.
  void Fill() const {
    const int fd = open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    // Whole chunks go first, until a write fails; the loop of single bytes then uses up what is
    // left of a partly filled block. Errno is checked between the two, before another call can
    // change it.
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    while (write(fd, chunk.data(), 1) > 0) {
    }
    close(fd);
  }

  std::string disk_;
  bool mounted_ = false;
};

// Runs `body` in a child process, so that a signal (SIGBUS) shows as its death, not the test's.
template <typename Body>
void InChild(Body body) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The value `body` returns becomes the exit status, since a failed gtest check in the child
  // would not reach the parent. _exit also skips the destructors, which in the child would act on
  // the temporary directory the parent still uses.
  if (child == 0) _exit(body());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Tested before the exit status, which has a meaning only for a child that ended normally.
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the first failed check in the child";
}

// Cleanup scripts empty such files. A reader that has seen the counter reads on without a signal
// and still sees another process's change; the next writer makes the counter whole again.
TEST_F(ProfileHostile, ALockFileCutShortByAnotherProgramRaisesNoSignalAndIsRepaired) {
  for (const off_t length : {off_t{0}, off_t{3}}) {
    SCOPED_TRACE(length);
    const std::string file = Path("cut" + std::to_string(length) + ".ini");
    const std::string lock = file + ".lock";
    InChild([&]() -> int {
      if (!pf::WritePrivateProfileString("a", "k", "v", file.c_str())) return 1;
      if (Get("a", "k", file) != "v") return 2;
      if (truncate(lock.c_str(), length) != 0) return 3;
      if (Get("a", "k", file) != "v") return 4;
      const pid_t writer = fork();
      if (writer == 0) _exit(pf::WritePrivateProfileString("a", "k", "w", file.c_str()) ? 0 : 1);
      int status = 0;
      if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 5;
      }
      if (Get("a", "k", file) != "w") return 6;
      struct stat info {};
      if (stat(lock.c_str(), &info) != 0 || info.st_size != 8) return 7;
      if (!pf::WritePrivateProfileString("a", "k", "x", file.c_str())) return 8;
      return Get("a", "k", file) == "x" ? 0 : 9;
    });
  }
}

TEST_F(ProfileFullDisk, WritesFailAndReadsFallBackWithoutASignal) {
  const std::string file = disk_ + "/kept.ini";
  const std::string hole = disk_ + "/hole.ini";
  const std::string fresh = disk_ + "/fresh.ini";
  // Written while there is room, so that this profile exists with content that the failed write
  // below must preserve.
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "v", file.c_str()));
  // A lock file whose counter is a hole, as earlier versions made it.
  std::ofstream(hole) << "[a]\nk=h\n";
  const int fd = open((hole + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  // Extends the file to 8 bytes without giving it a block. Storing into a mapping of such a hole
  // needs a new block, and on a full tmpfs that raises SIGBUS.
  ASSERT_EQ(ftruncate(fd, 8), 0);
  close(fd);
  Fill();

  // Each check has a return value of its own, so an exit status of 3, say, points to the write to
  // kept.ini. The first one expects 1, the length of "h".
  InChild([&]() -> int {
    char buffer[16];
    if (pf::GetPrivateProfileString("a", "k", "", buffer, sizeof buffer, hole.c_str()) != 1) {
      return 1;
    }
    if (pf::WritePrivateProfileString("a", "k", "new", hole.c_str())) return 2;
    if (pf::WritePrivateProfileString("a", "k", "a longer value", file.c_str())) return 3;
    if (pf::WritePrivateProfileString("a", "k", "v", fresh.c_str())) return 4;
    if (pf::GetPrivateProfileInt("a", "k", -1, fresh.c_str()) != -1) return 5;
    return 0;
  });
  // Read again in the parent, which did not make the failed writes and so sees what is really on
  // the disk.
  EXPECT_EQ(Get("a", "k", file), "v");
  EXPECT_EQ(Get("a", "k", hole), "h");
  EXPECT_FALSE(fs::exists(fresh));
  // A refused write must also clean up the temporary it may have begun.
  for (const auto& entry : fs::directory_iterator(disk_)) {
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
  }

  // With room again, every one of them is written.
  fs::remove(disk_ + "/filler");
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", "new", hole.c_str()));
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", "w", file.c_str()));
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", "v", fresh.c_str()));
  EXPECT_EQ(Get("a", "k", hole), "new");
  EXPECT_EQ(Get("a", "k", file), "w");
}

TEST_F(ProfileHostile, AFileItsOwnerCannotWriteIsNotReplaced) {
  const struct {
    const char* name;
    fs::perms mode;
    bool written;
  } kCases[] = {
      {"read-only for all", fs::perms(0444), false}, {"read and execute", fs::perms(0555), false},
      {"owner read only", fs::perms(0400), false},   {"owner may write", fs::perms(0644), true},
      {"owner and group", fs::perms(0660), true},    {"owner only", fs::perms(0600), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The mode is written in decimal, so 0444 gives "m292.ini" and each case has its own file.
    const std::string name = "m" + std::to_string(static_cast<int>(c.mode)) + ".ini";
    Put(name, "[a]\nk=v\n");
    // The content goes in first, as an ordinary user could not open the file for writing once it
    // is read-only.
    fs::permissions(Path(name), c.mode);
    struct stat before {};
    ASSERT_EQ(stat(Path(name).c_str(), &before), 0);
    EXPECT_EQ(pf::WritePrivateProfileString("a", "k", "new", Path(name).c_str()), c.written);
    struct stat after {};
    ASSERT_EQ(stat(Path(name).c_str(), &after), 0);
    EXPECT_EQ(Read(name), c.written ? "[a]\nk=new\n" : "[a]\nk=v\n");
    // A written profile is a new file put in place of the old one, so its inode number differs; a
    // refused write leaves the same inode. Replacing a file takes rights on the directory only, so
    // the kernel would not refuse it because of the file's own mode.
    EXPECT_EQ(after.st_ino == before.st_ino, !c.written);
    // Holds after a replacement too: the new file has to take over the mode of the old one, such
    // as 0660, whatever the umask would give it. The mask drops the file type bits.
    EXPECT_EQ(after.st_mode & 07777, static_cast<unsigned>(c.mode));
  }
}

// A link to a file writes that file and keeps the link; a dangling link is refused, so that a
// link planted where a profile will be made cannot make the library create a file elsewhere.
TEST_F(ProfileHostile, WritesThroughLinksReplaceTheFileTheyNameAndRefuseDanglingOnes) {
  fs::create_directory(Path("sub"));
  const struct {
    const char* name;
    const char* link;
    const char* linkText;   // what the link holds
    const char* target;     // the file the write must write, beside the test's files
    const char* extraLink;  // a second link in a chain, or null
    const char* extraText;
  } kCases[] = {
      {"absolute target", "abs.ini", nullptr, "abs-target.ini", nullptr, nullptr},
      {"relative target", "rel.ini", "sub/rel-target.ini", "sub/rel-target.ini", nullptr, nullptr},
      {"relative to the link's directory", "sub/up.ini", "../up-target.ini", "up-target.ini",
       nullptr, nullptr},
      {"chain of links", "chain.ini", "chain2.ini", "chain-target.ini", "chain2.ini",
       "chain-target.ini"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.linkText != nullptr ? c.linkText : Path(c.target);
    fs::create_symlink(text, Path(c.link));
    if (c.extraLink != nullptr) fs::create_symlink(c.extraText, Path(c.extraLink));
    EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", Path(c.link).c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path(c.target)))) << "created through a link";
    Put(c.target, "");
    ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "v", Path(c.link).c_str()));
    EXPECT_TRUE(fs::is_symlink(Path(c.link)));
    if (c.extraLink != nullptr) {
      EXPECT_TRUE(fs::is_symlink(Path(c.extraLink)));
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(c.target))));
    EXPECT_EQ(Read(c.target), "[a]\nk=v\n");
    EXPECT_EQ(Get("a", "k", Path(c.link)), "v");
    // The second write goes the same way, under the same lock.
    ASSERT_TRUE(pf::WritePrivateProfileString("a", "j", "w", Path(c.link).c_str()));
    EXPECT_EQ(Read(c.target), "[a]\nk=v\nj=w\n");
  }
  fs::create_symlink("loop2.ini", Path("loop1.ini"));
  fs::create_symlink("loop1.ini", Path("loop2.ini"));
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", Path("loop1.ini").c_str()));
  EXPECT_TRUE(fs::is_symlink(Path("loop1.ini")));
  EXPECT_TRUE(fs::is_symlink(Path("loop2.ini")));
}

TEST_F(ProfileHostile, AStoppedWriterHoldsOthersUpOnlyForAWhile) {
  const std::string file = Path("s.ini");
  // This first write also makes the lock file, which the child opens without O_CREAT.
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "v", file.c_str()));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opened after the fork, so the lock belongs to the child's own open file and is not shared
    // with the parent.
    const int fd = open((file + ".lock").c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    // Sent only once the lock is held, so the parent cannot get ahead and write while the lock is
    // still free.
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  // Without this the parent would hold a write end itself, and the read below would wait for ever
  // if the child exited early. As it is, the read returns 0 and the check fails.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(child, SIGSTOP), 0);

  // A stopped process keeps its lock, so the write has to give up after a limited wait; the read
  // that follows needs no lock and still returns the old value.
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "blocked", file.c_str()));
  EXPECT_EQ(Read("s.ini"), "[a]\nk=v\n");
  EXPECT_EQ(Get("a", "k", file), "v");

  // SIGKILL ends even a stopped process. Its descriptors are then closed, which frees the lock,
  // and the wait below makes sure of that before the next write.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", "after", file.c_str()));
  EXPECT_EQ(Get("a", "k", file), "after");
}

TEST_F(ProfileHostile, TheNextWriterRemovesTemporariesOfKilledWriters) {
  const std::string gone = std::to_string(GonePid());
  const std::string live = std::to_string(getpid());
  Put("d.ini", "[a]\nk=v\n");
  const struct {
    std::string name;
    bool removed;
  } kCases[] = {
      {"d.ini.tmp." + gone + ".a1B2c3D4", true},
      {"d.ini.tmp." + gone + ".zzzzzzzz", true},
      {"d.ini.tmp." + live + ".a1B2c3D4", false},      // its writer is alive
      {"d.ini.tmp." + gone + ".a1B2c3D", false},       // not a name a writer makes
      {"d.ini.tmp." + gone + ".a1B2c3D4e", false},     // nor this
      {"d.ini.tmp." + gone + ".a1B2-3D4", false},      // nor this
      {"d.ini.tmp." + gone, false},                    // nor this
      {"d.ini.tmp." + gone + ".a1B2c3D4.bak", false},  // nor this
      {"other.ini.tmp." + gone + ".a1B2c3D4", false},  // another file's
      {"xd.ini.tmp." + gone + ".a1B2c3D4", false},     // another file's
  };
  for (const auto& c : kCases) Put(c.name, "partial");
  fs::create_directory(Path("d.ini.tmp." + gone + ".dddddddd"));  // not a file: left alone
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "new", Path("d.ini").c_str()));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(Path(c.name)), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(Path("d.ini.tmp." + gone + ".dddddddd")));
  EXPECT_EQ(Read("d.ini"), "[a]\nk=new\n");
}

TEST_F(ProfileHostile, AFifoInTheFilesPlaceIsNeitherWaitedOnNorReplaced) {
  ASSERT_EQ(mkfifo(Path("f.ini").c_str(), 0666), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // read that waited would hang the test.
  EXPECT_EQ(Get("a", "k", Path("f.ini")), "<default>");
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", Path("f.ini").c_str()));
  struct stat info {};
  // lstat looks at the name itself, which shows that no new file was renamed over the FIFO.
  ASSERT_EQ(lstat(Path("f.ini").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ProfileHostile, ARelativeNameFollowsTheCurrentDirectory) {
  fs::create_directory(Path("one"));
  fs::create_directory(Path("two"));
  Put("one/r.ini", "[a]\nk=1\n");
  Put("two/r.ini", "[a]\nk=2\n");
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(Path("one").c_str()), 0);
  const int first = pf::GetPrivateProfileInt("a", "k", 0, "./r.ini");
  ASSERT_EQ(chdir(Path("two").c_str()), 0);
  // Seen within a few milliseconds of the change of directory.
  int second = 0;
  // A read may still use the earlier resolution of the name for a moment, so it is repeated with a
  // pause of 1 ms, at most 5000 times, which gives it about 5 seconds.
  for (int i = 0; i < 5000 && second != 2; ++i, usleep(1000)) {
    second = pf::GetPrivateProfileInt("a", "k", 0, "./r.ini");
  }
  // At once after a write through the name, which resolves it afresh.
  const bool written = pf::WritePrivateProfileString("a", "j", "3", "./r.ini");
  ASSERT_EQ(chdir(Path("one").c_str()), 0);
  // No polling this time: the write must go to "one" at once, and the read after it must follow to
  // the same file.
  const bool writtenOne = pf::WritePrivateProfileString("a", "j", "4", "./r.ini");
  const int third = pf::GetPrivateProfileInt("a", "k", 0, "./r.ini");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(written);
  EXPECT_TRUE(writtenOne);
  EXPECT_EQ(third, 1);
  // The values of j show which file each write reached: 3 belongs in "two" and 4 in "one". A write
  // through an outdated resolution would put both into one file.
  EXPECT_EQ(Read("two/r.ini"), "[a]\nk=2\nj=3\n");
  EXPECT_EQ(Read("one/r.ini"), "[a]\nk=1\nj=4\n");
}

}  // namespace
