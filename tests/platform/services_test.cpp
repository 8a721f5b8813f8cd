// SPDX-License-Identifier: MIT
// The six profile services on real files: reading, listing, writing, refusing, keeping bytes,
// and seeing other processes' writes at once.
#include <torva/platform/directories.h>
#include <torva/platform/profile.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pf = torva::platform;
using namespace std::string_literals;

// Polls `condition` for up to five seconds; for changes the services pick up on their next check.
template <typename Condition>
bool Eventually(Condition condition) {
  // The condition is tried before the first sleep, so a change that is already visible costs no
  // delay. A poll that fails makes 5000 tries with a sleep of at least a millisecond after each.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    usleep(1000);
  }
  return false;
}

// Each test gets a new fixture and so its own directory, and files of the same name in two tests
// never meet. Put changes a file from outside the library and Read looks at the raw bytes, so a
// test can check either side of a service without relying on the other.
class ProfileServices : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  std::string Read(const std::string& name) const { return torva_test::FileBytes(Path(name)); }

  // Writes `bytes` as another program would: a new file under the same name.
  void Put(const std::string& name, const std::string& bytes) const {
    const std::string temp = Path(name + ".new");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename. A reader therefore finds the old bytes or all of the new ones, never
    // a part.
    std::ofstream(temp, std::ios::binary) << bytes;
    fs::rename(temp, Path(name));
  }

  // Returns the first `size` bytes of the buffer, NULs included, so a comparison covers the
  // result, its terminator and what lies behind it. Bytes the service left alone still show as
  // '#': "value" read with size 8 gives "value", a NUL and two '#'.
  std::string Get(const char* section, const char* key, const char* def, const std::string& name,
                  std::size_t size = 256, int* count = nullptr) const {
    std::string buffer(size + 1, '#');
    const int n =
        pf::GetPrivateProfileString(section, key, def, &buffer[0], size, Path(name).c_str());
    if (count != nullptr) *count = n;
    return buffer.substr(0, size);
  }

  torva_test::TempWindowsDir dir_;
};

TEST_F(ProfileServices, StringReadCopiesValueOrDefault) {
  Put("a.ini", "[s]\nk=value\nq=\"  x  \"\nblank=\n");
  const struct {
    const char* name;
    const char* key;
    const char* def;
    std::size_t size;
    // The expected strings carry the s suffix because they hold NULs; built from a plain literal,
    // a std::string would end at the first one.
    std::string expected;  // the buffer's first `size` bytes
    int count;
  } kCases[] = {
      {"value", "k", "d", 8, "value\0##"s, 5},
      {"truncated to size - 1", "k", "d", 4, "val\0"s, 3},
      {"size 1", "k", "d", 1, "\0"s, 0},
      {"quotes off, inner blanks kept", "q", "d", 8, "  x  \0##"s, 5},
      {"empty value is not the default", "blank", "d", 3, "\0##"s, 0},
      {"default", "none", "dflt", 6, "dflt\0#"s, 4},
      {"default's end blanks dropped", "none", "d \t ", 4, "d\0##"s, 1},
      {"null default", "none", nullptr, 3, "\0##"s, 0},
      {"default truncated", "none", "default", 4, "def\0"s, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int count = -1;
    // The file spells the section "[s]" and the read asks for "S", so every row also depends on
    // names matching without regard to case.
    EXPECT_EQ(Get("S", c.key, c.def, "a.ini", c.size, &count), c.expected);
    EXPECT_EQ(count, c.count);
  }
  // With size 0 there is no room even for a terminator, so the call returns 0 and must not write
  // at all. One char is enough to show a stray write.
  char untouched = '#';
  EXPECT_EQ(pf::GetPrivateProfileString("s", "k", "d", &untouched, 0, Path("a.ini").c_str()), 0);
  EXPECT_EQ(untouched, '#');
  // A file that does not exist reads like a missing key: the default is copied.
  EXPECT_EQ(Get("s", "k", "gone", "missing.ini", 6), "gone\0#"s);
}

TEST_F(ProfileServices, ListsEndInTwoZerosAndAreCutToFit) {
  // "[ONE]" repeats "[one]" in another case. It is not listed a second time, and its key ef does
  // not appear among the keys of "one".
  Put("a.ini", "[one]\nab=1\ncd=2\n[two]\n[ONE]\nef=3\n");
  const struct {
    const char* name;
    const char* section;
    std::size_t size;
    // Each name ends in a NUL and one more NUL ends the list; the count leaves out that last one.
    // "ab" and "cd" take 6 bytes plus 1, so size 7 just fits. With size 6 the list is cut to 4
    // bytes, "ab", NUL, "c", and two NULs follow.
    std::string expected;
    int count;
  } kCases[] = {
      {"sections", nullptr, 10, "one\0two\0\0#"s, 8},
      {"keys", "one", 8, "ab\0cd\0\0#"s, 6},
      {"keys exactly fitting", "one", 7, "ab\0cd\0\0"s, 6},
      {"keys cut", "one", 6, "ab\0c\0\0"s, 4},
      {"keys cut after a name", "one", 4, "ab\0\0"s, 2},
      {"size 2", "one", 2, "\0\0"s, 0},
      {"size 1", "one", 1, "\0"s, 0},
      {"section without keys", "two", 4, "\0\0##"s, 0},
      {"missing section", "three", 4, "\0\0##"s, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int count = -1;
    EXPECT_EQ(Get(c.section, nullptr, "ignored", "a.ini", c.size, &count), c.expected);
    EXPECT_EQ(count, c.count);
  }
}

TEST_F(ProfileServices, ListsGoOnPastAnEmptySectionName) {
  // The file starts with a UTF-8 byte order mark, which must not hide the header right behind it.
  Put("e.ini", "\xEF\xBB\xBF[s]\nk=1\n[]\nj=2\n[t]\n");
  int count = -1;
  EXPECT_EQ(Get(nullptr, nullptr, "", "e.ini", 8, &count), "s\0t\0\0###"s.substr(0, 8));
  // Only "s" and "t" are counted, two bytes each. An empty name in the list would look like its
  // closing NUL and hide "t" from a caller walking it.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Get("s", "k", "", "e.ini", 2), "1\0"s);
  ASSERT_TRUE(pf::WritePrivateProfileString("s", "k", "9", Path("e.ini").c_str()));
  // The write changes one value in place; the mark, the "[]" header and the key below it stay as
  // they were.
  EXPECT_EQ(Read("e.ini"), "\xEF\xBB\xBF[s]\nk=9\n[]\nj=2\n[t]\n");
}

TEST_F(ProfileServices, IntegerRead) {
  // A value is read as far as its digits go, after leading blanks and a sign, and the result is
  // kept to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 99999999999 less 23 times 2^32 gives
  // 1215752191.
  Put("n.ini",
      "[n]\nplain=42\nneg= -17x\nplus=+8\nlead=\t 12 34\nnone=abc\nempty=\nquoted=\"77\"\n"
      "wrap=4294967297\nmin=-2147483648\nbig=99999999999\n");
  const struct {
    const char* key;
    // A key that is present but has no number yields 0; only an absent key yields the default of
    // -99. The smallest int is written as a difference because 2147483648 does not fit an int
    // literal.
    int expected;
  } kCases[] = {
      {"plain", 42},       {"neg", -17},    {"plus", 8},
      {"lead", 12},        {"none", 0},     {"empty", 0},
      {"quoted", 77},      {"wrap", 1},     {"min", -2147483647 - 1},
      {"big", 1215752191}, {"absent", -99},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pf::GetPrivateProfileInt("N", c.key, -99, Path("n.ini").c_str()), c.expected);
  }
  EXPECT_EQ(pf::GetPrivateProfileInt("n", "plain", -99, Path("missing.ini").c_str()), -99);
  EXPECT_EQ(pf::GetPrivateProfileInt("x", "plain", -99, Path("n.ini").c_str()), -99);
}

// The steps share one file and each expected text builds on the writes before it, so their order
// matters.
TEST_F(ProfileServices, WritesCreateReplaceAndDelete) {
  const std::string file = Path("w.ini");
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", "1", file.c_str()));
  EXPECT_EQ(Read("w.ini"), "[a]\nk=1\n");
  EXPECT_TRUE(pf::WritePrivateProfileString("b", "j", "2", file.c_str()));
  // Matches the existing section and key despite the case, so the value is replaced and the file
  // keeps its own spelling.
  EXPECT_TRUE(pf::WritePrivateProfileString("A", "K", "3", file.c_str()));
  // A new key goes to the end of its section, ahead of "[b]", not to the end of the file.
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "n", "4", file.c_str()));
  EXPECT_EQ(Read("w.ini"), "[a]\nk=3\nn=4\n[b]\nj=2\n");
  EXPECT_EQ(Get("a", "k", "", "w.ini", 4), "3\0##"s);

  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", nullptr, file.c_str()));
  EXPECT_EQ(Read("w.ini"), "[a]\nn=4\n[b]\nj=2\n");
  // Removing the last key leaves the empty section's header in place; only a null key, as below,
  // removes the section itself.
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "n", nullptr, file.c_str()));
  EXPECT_EQ(Read("w.ini"), "[a]\n[b]\nj=2\n");
  EXPECT_TRUE(pf::WritePrivateProfileString("b", nullptr, "ignored", file.c_str()));
  EXPECT_EQ(Read("w.ini"), "[a]\n");
  EXPECT_EQ(Get("b", "j", "gone", "w.ini", 5), "gone\0"s);

  // All three null flushes; a null section with a key fails and creates nothing.
  EXPECT_TRUE(pf::WritePrivateProfileString(nullptr, nullptr, nullptr, file.c_str()));
  EXPECT_FALSE(pf::WritePrivateProfileString(nullptr, "k", "v", Path("none.ini").c_str()));
  EXPECT_FALSE(pf::WritePrivateProfileString(nullptr, nullptr, "v", Path("none.ini").c_str()));
  // Deleting from a file that does not exist counts as success, since the key is already absent,
  // and it must not create the file.
  EXPECT_TRUE(pf::WritePrivateProfileString("a", "k", nullptr, Path("none.ini").c_str()));
  EXPECT_FALSE(fs::exists(Path("none.ini")));
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", nullptr));
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", ""));
  // The missing parent directories are not created, so the write fails.
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", Path("no/such/dir.ini").c_str()));
}

TEST_F(ProfileServices, WritesKeepEveryOtherByte) {
  // The text mixes what a rewrite could easily lose: CRLF line ends, a key before any section, a
  // junk line, an embedded NUL, a repeated section and a last line without a line end.
  const std::string original =
      "; header comment\r\nstray=before any section\r\n[Main]\r\n  Key = old \r\n"
      "junk line\r\n\r\n[Other]\r\nx=\0y\r\n[main]\r\nKey=shadow"s;
  Put("k.ini", original);
  const std::string file = Path("k.ini");
  // Only the value changes: the indent and the blanks around '=' stay, while the blank after the
  // old value goes with it.
  EXPECT_TRUE(pf::WritePrivateProfileString("main", "key", "new", file.c_str()));
  // The key is placed after the section's last line that is not blank, so the empty line still
  // separates it from "[Other]".
  EXPECT_TRUE(pf::WritePrivateProfileString("main", "added", "1", file.c_str()));
  // The last line has no line end, so one is added before the new header; without it the header
  // would run on from "Key=shadow". New lines take the file's CRLF.
  EXPECT_TRUE(pf::WritePrivateProfileString("Last", "z", "2", file.c_str()));
  EXPECT_EQ(
      Read("k.ini"),
      "; header comment\r\nstray=before any section\r\n[Main]\r\n  Key = new\r\n"
      "junk line\r\nadded=1\r\n\r\n[Other]\r\nx=\0y\r\n[main]\r\nKey=shadow\r\n[Last]\r\nz=2\r\n"s);
  // The shadowing second [main] stays, and is never read.
  EXPECT_EQ(Get("MAIN", "KEY", "", "k.ini", 5), "new\0#"s);
}

TEST_F(ProfileServices, RefusedWritesLeaveTheFileAlone) {
  const std::string original = "[a]\nk=v\n";
  Put("r.ini", original);
  const std::string file = Path("r.ini");
  const struct {
    // Each row would change the file's structure if written as given. The value "v\nadmin=1", for
    // one, would be read back as two keys. Deletes have their names checked by the same rule,
    // although they would add no text.
    const char* name;
    const char* section;
    const char* key;
    const char* value;
  } kCases[] = {
      {"value plants a key", "a", "k", "v\nadmin=1"},
      {"value plants a section", "a", "k", "v\r\n[evil]"},
      {"key plants a section", "a", "x\n[evil]", "1"},
      {"key with equals", "a", "user=admin", "1"},
      {"key opening a section", "a", "[evil]", "1"},
      {"key hidden as comment", "a", ";k", "1"},
      {"section with bracket", "a]\n", "k", "1"},
      {"section with close", "a]b", "k", "1"},
      {"delete with bad key", "a", "k\n", nullptr},
      {"delete with bad section", "a]", nullptr, nullptr},
      {"empty section", "", "k", "1"},
      {"delete of the empty section", "", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pf::WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
    // Comparing after every row ties a changed file to the row that changed it.
    EXPECT_EQ(Read("r.ini"), original);
  }
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v\n", Path("fresh.ini").c_str()));
  EXPECT_FALSE(fs::exists(Path("fresh.ini")));
}

TEST_F(ProfileServices, ReplacesTheFileAndKeepsItsMode) {
  Put("m.ini", "[a]\n");
  // Mode 0600 differs from the 0644 that a new file gets under the common umask of 022, so a
  // replacement that did not copy the mode would show.
  fs::permissions(Path("m.ini"), fs::perms::owner_read | fs::perms::owner_write);
  struct stat before {};
  ASSERT_EQ(stat(Path("m.ini").c_str(), &before), 0);
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "v", Path("m.ini").c_str()));
  struct stat after {};
  ASSERT_EQ(stat(Path("m.ini").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed over the old one
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // A temporary file left behind by the replacement would turn up here; only the profile, its lock
  // file and the fixture's windows directory may remain.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "m.ini" || name == "m.ini.lock" || name == "windows") << name;
  }
}

TEST_F(ProfileServices, AnUnreadableFileIsNeitherReadNorReplaced) {
  // A directory in the file's place: it cannot be read as text, so it must not be overwritten.
  fs::create_directory(Path("dir.ini"));
  EXPECT_EQ(Get("a", "k", "dflt", "dir.ini", 6), "dflt\0#"s);
  EXPECT_EQ(pf::GetPrivateProfileInt("a", "k", -4, Path("dir.ini").c_str()), -4);
  EXPECT_FALSE(pf::WritePrivateProfileString("a", "k", "v", Path("dir.ini").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("dir.ini")));
}

TEST_F(ProfileServices, WriteThroughSymbolicLinkKeepsTheLink) {
  Put("real.ini", "[a]\n");
  fs::create_symlink(Path("real.ini"), Path("link.ini"));
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "v", Path("link.ini").c_str()));
  // A rename over the link's own name would have left a regular file here and the target
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
  EXPECT_EQ(Read("real.ini"), "[a]\nk=v\n");
}

TEST_F(ProfileServices, BareNamesAndTheMainProfileLiveInTheWindowsDirectory) {
  const std::string windir = pf::WindowsDirectory();
  ASSERT_EQ(windir, dir_.path() + "/windows");
  EXPECT_EQ(pf::ProfilePath("app.ini"), windir + "/app.ini");
  EXPECT_EQ(pf::ProfilePath(nullptr), "");
  ASSERT_TRUE(pf::WritePrivateProfileString("s", "k", "bare", "app.ini"));
  EXPECT_EQ(Read("windows/app.ini"), "[s]\nk=bare\n");

  ASSERT_TRUE(pf::WriteProfileString("desktop", "wallpaper", "none"));
  EXPECT_EQ(Read("windows/win.ini"), "[desktop]\nwallpaper=none\n");
  char buffer[16];
  EXPECT_EQ(pf::GetProfileString("Desktop", "Wallpaper", "", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "none");
  EXPECT_TRUE(pf::WriteProfileString("desktop", "tile", "-3"));
  EXPECT_EQ(pf::GetProfileInt("desktop", "tile", 0), -3);
}

TEST_F(ProfileServices, ReadsSeeChangesMadeOnDisk) {
  const std::string file = Path("c.ini");
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "k", "1", file.c_str()));
  // This read comes before the other processes write, so a result kept from it would show up as
  // stale in the loop.
  EXPECT_EQ(pf::GetPrivateProfileInt("a", "k", 0, file.c_str()), 1);

  // Another process of this library writes; the read right after its return sees it.
  for (int round = 2; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool ok =
          pf::WritePrivateProfileString("a", "k", std::to_string(round).c_str(), file.c_str());
      // _exit keeps the child from going on with the test or running the exit handlers it
      // inherited from the parent.
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Once the wait returns, the child's write is complete, so the read below gets a single try
    // and no polling.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(pf::GetPrivateProfileInt("a", "k", 0, file.c_str()), round);
  }

  // Another program replaces the file, then removes it: without a counter bump, the change is
  // seen once the file's status is next checked, a few milliseconds later at most.
  Put("c.ini", "[a]\nk=99\n");
  EXPECT_TRUE(
      Eventually([&] { return pf::GetPrivateProfileInt("a", "k", 0, file.c_str()) == 99; }));
  fs::remove(file);
  // The default of -1 differs from the 99 stored last, so it can only come from the file being
  // gone.
  EXPECT_TRUE(
      Eventually([&] { return pf::GetPrivateProfileInt("a", "k", -1, file.c_str()) == -1; }));
}

// Counts the calls made through the replaced stat. The counter is global because a plain function
// has nowhere else to keep it.
int g_statCalls = 0;
int CountingStat(const char* path, struct stat* info) {
  ++g_statCalls;
  return ::stat(path, info);
}

long long CoarseNowNs() {
  timespec now{};
  // The coarse clock advances in kernel ticks, so a measured span can be off by about a tick.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

TEST_F(ProfileServices, AFileWithoutLockFileHasItsStatusCheckedOnceAnIntervalNotOnEveryRead) {
  namespace posix = torva::platform::posix;
  Put("f.ini", "[a]\nk=1\n");  // written by another program: no lock file, no counter
  const std::string file = Path("f.ini");
  // Loads the file before counting starts, so the loop measures repeated reads only.
  ASSERT_EQ(pf::GetPrivateProfileInt("a", "k", 0, file.c_str()), 1);
  ASSERT_FALSE(fs::exists(Path("f.ini.lock")));

  // Starts from the real calls and swaps stat alone, so everything else works as usual.
  posix::SystemCalls counting = posix::RealCalls();
  counting.stat = &CountingStat;
  posix::ReplaceCalls(counting);
  g_statCalls = 0;
  const long long start = CoarseNowNs();
  for (int i = 0; i < 20000; ++i) pf::GetPrivateProfileInt("a", "k", 0, file.c_str());
  const long long elapsed = CoarseNowNs() - start;
  const int statCalls = g_statCalls;
  // The real calls go back before anything is checked, and no ASSERT stands between the two
  // replacements, so a failure cannot leave the counting version in place for later tests.
  posix::ReplaceCalls(posix::RealCalls());
  // One check per 2 ms that passed, and one for the interval already running at the start.
  EXPECT_LE(statCalls, elapsed / 2'000'000 + 2) << "over " << elapsed << " ns";

  // The change is still seen, at the next check after the interval.
  Put("f.ini", "[a]\nk=22\n");
  EXPECT_TRUE(
      Eventually([&] { return pf::GetPrivateProfileInt("a", "k", 0, file.c_str()) == 22; }));
  EXPECT_FALSE(fs::exists(Path("f.ini.lock")));  // reads never create it
}

TEST_F(ProfileServices, LongLinesAndOddBytes) {
  const std::string longValue(200000, 'v');
  Put("l.ini", "[a]\nlong=" + longValue + "\nnul=a\0b\n\0\0[b]\nk=1"s);
  // Exactly the value and its terminator fit, so a single byte too many would cut the result.
  std::string buffer(longValue.size() + 1, '\0');
  EXPECT_EQ(pf::GetPrivateProfileString("a", "long", "", &buffer[0], buffer.size(),
                                        Path("l.ini").c_str()),
            static_cast<int>(longValue.size()));
  EXPECT_EQ(buffer.substr(0, longValue.size()), longValue);
  // A header has to start its line with '['. The two NULs in front make this line junk, so there
  // is no section "b" and k=1 belongs to "[a]".
  EXPECT_EQ(pf::GetPrivateProfileInt("b", "k", 0, Path("l.ini").c_str()),
            0);  // "\0\0[b]" is no header
  ASSERT_TRUE(pf::WritePrivateProfileString("a", "x", "y", Path("l.ini").c_str()));
  // "[a]" therefore runs to the end of the file and x lands after k=1, which first gets the line
  // end it lacked. The NULs and the long line are kept.
  EXPECT_EQ(Read("l.ini"), "[a]\nlong=" + longValue + "\nnul=a\0b\n\0\0[b]\nk=1\nx=y\n"s);
}

}  // namespace
