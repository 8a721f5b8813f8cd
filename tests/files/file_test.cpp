// SPDX-License-Identifier: MIT
// TFile, TFileStatus and the packed file times, on files in a fresh temporary directory.
#include <sys/stat.h>

#include <torva/date.h>
#include <torva/file.h>
#include <torva/time.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "files/fixture.h"

namespace torva {
namespace {

using FileOnDisk = torva_test::FilesTest;

// One TFile goes from closed through two refused opens to open and closed again. GetHandle() is -1
// while nothing is open, and Length() and Close() report failure in that state.
TEST_F(FileOnDisk, OpenAndClose) {
  TFile file;
  EXPECT_FALSE(file.IsOpen());
  // Without Create a missing file is a failure, and the object stays closed and can be opened
  // later.
  EXPECT_FALSE(file.Open("missing.txt", TFile::ReadOnly, 0));
  EXPECT_EQ(file.GetHandle(), -1);
  EXPECT_EQ(file.Length(), -1);
  EXPECT_FALSE(file.Close());

  EXPECT_FALSE(file.Open("bad.txt", TFile::ReadWrite | TFile::WriteOnly | TFile::Create,
                         TFile::PermRead | TFile::PermWrite));  // no such access
  // Create was among the flags, so this shows the access mode is refused before a file is made.
  EXPECT_FALSE(Present("bad.txt"));

  // Text names take backslashes as separators and `dir\..` folds away, so the file lands as
  // new.txt. A std::filesystem::path holding a backslash is refused instead, as
  // PathsNameTheNativeFile checks.
  ASSERT_TRUE(file.Open("dir\\..\\new.txt", TFile::ReadWrite | TFile::Create,
                        TFile::PermRead | TFile::PermWrite));
  const int handle = file.GetHandle();
  EXPECT_FALSE(file.Open("other.txt", TFile::ReadWrite | TFile::Create, 0));  // one at a time
  EXPECT_EQ(file.GetHandle(), handle);
  EXPECT_FALSE(Present("other.txt"));
  // The handle is a plain POSIX descriptor: write() bypasses TFile, yet Length() sees the five
  // bytes because it reports the file's own size.
  ASSERT_EQ(write(handle, "hello", 5), 5);
  EXPECT_EQ(file.Length(), 5);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(Read("new.txt"), "hello");
}

// The permission argument is widened to user, group and others, then cut by the process umask.
// 0x0180 is 0600 in octal, yet the file ends as 0644: 0666 with the 022 bits taken out. PermRead
// alone gives 0444, which 022 does not touch.
TEST_F(FileOnDisk, CreatedFilesTakeTheirPermission) {
  // The umask belongs to the whole process, so a fixed value makes the expected modes independent
  // of the caller's shell.
  const mode_t old_mask = umask(022);
  TFile writable;
  ASSERT_TRUE(writable.Open("rw", TFile::WriteOnly | TFile::Create, 0x0180));
  TFile readable;
  ASSERT_TRUE(readable.Open("ro", TFile::WriteOnly | TFile::Create, TFile::PermRead));
  umask(old_mask);
  struct stat info {};
  ASSERT_EQ(stat(Path("rw").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path("ro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// The descriptor has one owner at a time. Moving hands it over and leaves the source closed, so
// the two destructors at the end of the block close it once between them.
TEST_F(FileOnDisk, DestructionClosesTheHandle) {
  Write("a.txt", "x");
  int handle = -1;
  {
    TFile file;
    ASSERT_TRUE(file.Open("a.txt", TFile::ReadOnly, 0));
    handle = file.GetHandle();
    TFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(moved.GetHandle(), handle);
  }
  struct stat info {};
  // The saved number must no longer name an open descriptor. Nothing may open a file between the
  // block and this call, since the system could hand out the same number again.
  EXPECT_EQ(fstat(handle, &info), -1);
}

// Status read through a handle has no name to report, so FullPath comes back empty and Attributes
// 0, where the lookup by name gives the full path and 0x20. One time fills all three time fields.
TEST_F(FileOnDisk, StatusByHandleAndItsReport) {
  Write("a.txt", "1234");
  TFile file;
  ASSERT_TRUE(file.Open("a.txt", TFile::ReadOnly, 0));
  TFileStatus status{};
  // Stale values go in first, so the checks below prove that GetStatus overwrites these fields and
  // does not merely leave zeros alone.
  std::strcpy(status.FullPath, "stale");
  status.Attributes = 0x21;
  ASSERT_TRUE(file.GetStatus(status));
  EXPECT_EQ(status.Created, status.Modified);
  EXPECT_EQ(status.Created, status.Accessed);
  EXPECT_TRUE(status.Created.IsValid());
  EXPECT_EQ(status.Size, 4);
  EXPECT_EQ(status.Attributes, 0);
  EXPECT_STREQ(status.FullPath, "");
  std::ostringstream report;
  report << status;
  // rfind with position 0 tests for a prefix. The space before the newline stays even though the
  // path is empty.
  EXPECT_EQ(report.str().rfind("File Status: \n    created: ", 0), 0u) << report.str();

  TFile closed;
  TFileStatus untouched{};
  untouched.Size = 77;
  // A failed call leaves the caller's record as it was, which the 77 shows.
  EXPECT_FALSE(closed.GetStatus(untouched));
  EXPECT_EQ(untouched.Size, 77);
}

TEST_F(FileOnDisk, ReportHasSixLabelledLines) {
  TFileStatus status{};
  status.Created = status.Modified = status.Accessed = TTime(TDate(2, 4, 1995), 14, 30, 0);
  status.Size = 1234;
  status.Attributes = 0x20;
  std::strcpy(status.FullPath, "/data/a.txt");
  const std::string time = TTime(TDate(2, 4, 1995), 14, 30, 0).AsString();
  std::ostringstream report;
  report << status;
  EXPECT_EQ(report.str(), "File Status: /data/a.txt\n    created: " + time +
                              "\n   modified: " + time + "\n   accessed: " + time +
                              "\n       size: 1234\n attributes: 32\n");
  // The report follows the stream's number base: 1234 prints as 4d2 and 0x20 as 20, without a
  // prefix.
  std::ostringstream hex;
  hex << std::hex << status;
  EXPECT_NE(hex.str().find("       size: 4d2\n attributes: 20\n"), std::string::npos);
}

// Lookup by name resolves the full path first and then asks for that exact entry. Failures differ
// in what they leave: a missing file still gets its FullPath, a path too long for the record gets
// an empty one.
TEST_F(FileOnDisk, StatusByName) {
  Write("a.txt", std::string(1234, 'x'));
  TFileStatus status{};
  ASSERT_TRUE(TFile::GetStatus("a.txt", status));
  EXPECT_STREQ(status.FullPath, Path("a.txt").c_str());
  EXPECT_EQ(status.Size, 1234);
  EXPECT_EQ(status.Attributes, 0x20);
  EXPECT_EQ(status.Created, status.Accessed);

  TFileStatus missing{};
  missing.Size = 9;
  EXPECT_FALSE(TFile::GetStatus("missing.txt", missing));
  EXPECT_STREQ(missing.FullPath, Path("missing.txt").c_str());
  EXPECT_EQ(missing.Size, 9);

  // The entry reported is the file of that very name, even where the name would also match
  // others as a pattern (a trailing dot, a `?` or `*` in a Linux name).
  Write("n", "123");
  Write("n.", "12");
  Write("q-b", "1");
  Write("q?b", "1234");
  Write("s*", "12345");
  Write("s+", "1");
  // Each entry has a near neighbour of another size, so a wrong match shows in Size: `n.` must
  // give 2, not the 3 of `n`.
  for (const auto& [entry, size] :
       {std::pair<const char*, std::int32_t>{"n.", 2}, {"q?b", 4}, {"s*", 5}}) {
    SCOPED_TRACE(entry);
    TFileStatus exact{};
    ASSERT_TRUE(TFile::GetStatus(entry, exact));
    EXPECT_STREQ(exact.FullPath, Path(entry).c_str());
    EXPECT_EQ(exact.Size, size);
  }
  TFileStatus noSuch{};
  EXPECT_FALSE(TFile::GetStatus("q*", noSuch));  // matches entries, none of that name

  // A full path of 80 characters or more does not fit the record.
  const std::string name(80 - root_.size() - 1, 'n');
  Write(name, "x");
  // The name is sized from the directory: with a root of 30 characters it has 49, and 30 + 1 + 49
  // = 80. The root must stay under 78 characters, or no name is left for the shorter case below.
  ASSERT_EQ(Path(name).size(), 80u);
  TFileStatus tooLong{};
  EXPECT_FALSE(TFile::GetStatus(name.c_str(), tooLong));
  EXPECT_STREQ(tooLong.FullPath, "");
  // One character less makes the full path 79 long, and that is accepted.
  const std::string fits(name.substr(1));
  Write(fits, "x");
  EXPECT_TRUE(TFile::GetStatus(fits.c_str(), tooLong));
}

// SetStatus takes the file's modification time from Created, cuts or extends the file to Size, and
// applies the read-only bit of Attributes. The steps build on each other: the last one needs the
// file made read-only by the second.
TEST_F(FileOnDisk, SetStatusWritesTimeSizeAndReadOnlyBit) {
  Write("a.txt", "0123456789");
  TFileStatus wanted{};
  wanted.Created = TTime(TDate(15, 6, 2004), 10, 15, 37);
  wanted.Modified = wanted.Accessed = TTime(TDate(1, 1, 1990), 0, 0, 0);  // not used
  wanted.Size = 4;
  wanted.Attributes = 0x20;
  ASSERT_TRUE(TFile::SetStatus("a.txt", wanted));
  EXPECT_EQ(Read("a.txt"), "0123");

  TFileStatus got{};
  ASSERT_TRUE(TFile::GetStatus("a.txt", got));
  EXPECT_EQ(got.Modified, TTime(TDate(15, 6, 2004), 10, 15, 36));  // two-second resolution
  EXPECT_EQ(got.Size, 4);

  wanted.Size = 6;  // lengthened with zero bytes
  // 0x21 is 0x20 with the lowest bit added, and that bit makes the file read-only.
  wanted.Attributes = 0x21;
  ASSERT_TRUE(TFile::SetStatus("a.txt", wanted));
  // The explicit length keeps the two zero bytes; without it the string would end after "0123".
  EXPECT_EQ(Read("a.txt"), std::string("0123\0\0", 6));
  ASSERT_TRUE(TFile::GetStatus("a.txt", got));
  EXPECT_EQ(got.Attributes, 0x21);

  // Read-only now: refused before anything changes.
  wanted.Size = 1;
  wanted.Attributes = 0x20;
  // The record asks for a writable file, but the file's present state decides, so a read-only file
  // cannot be unlocked this way.
  EXPECT_FALSE(TFile::SetStatus("a.txt", wanted));
  EXPECT_EQ(Read("a.txt").size(), 6u);
  EXPECT_FALSE(TFile::SetStatus("missing.txt", wanted));
  EXPECT_FALSE(Present("missing.txt"));
}

// The date word holds year - 1980 from bit 9, month from bit 5 and day below. The clock word holds
// hour from bit 11, minute from bit 5 and seconds halved. For 15 June 2004, 10:15:37, that is
// 12288 + 192 + 15 = 0x30CF and 20480 + 480 + 18 = 0x51F2.
TEST(FileTimes, PackedWordsRoundTrip) {
  const struct {
    TTime time;
    std::uint16_t date;
    std::uint16_t clock;
  } kCases[] = {
      {TTime(TDate(1, 1, 1980), 0, 0, 0), 0x0021, 0x0000},
      {TTime(TDate(15, 6, 2004), 10, 15, 37), (24 << 9) | (6 << 5) | 15,
       (10 << 11) | (15 << 5) | 18},
      {TTime(TDate(31, 12, 2036), 23, 59, 59), (56 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      // Before 1980 only the low seven bits of year - 1980 remain: 1979 packs as 127.
      {TTime(TDate(1, 3, 1979), 12, 0, 0), (127 << 9) | (3 << 5) | 1, 12 << 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time.AsString());
    std::uint16_t date = 0;
    std::uint16_t clock = 0;
    PackFileTime(c.time, date, clock);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(clock, c.clock);
  }
  // Halving 37 gave 18, and doubling it gives 36, so an odd second does not survive the round
  // trip.
  EXPECT_EQ(UnpackFileTime((24 << 9) | (6 << 5) | 15, (10 << 11) | (15 << 5) | 18),
            TTime(TDate(15, 6, 2004), 10, 15, 36));
  EXPECT_EQ(UnpackFileTime(0x0021, 0), TTime(TDate(1, 1, 1980), 0, 0, 0));
}

// A path names the native file as given: relative to the current directory (the test's), a colon
// an ordinary character; a path no name can hold opens, reads and changes nothing.
TEST_F(FileOnDisk, PathsNameTheNativeFile) {
  const struct {
    std::filesystem::path path;
    const char* created;  // the entry made inside the directory, null when the path fails
  } kCases[] = {
      {"plain.txt", "plain.txt"},   {std::filesystem::path(root_) / "absolute.txt", "absolute.txt"},
      {"a:b.txt", "a:b.txt"},                       // not drive A
      {"back\\slash.txt", nullptr}, {"", nullptr},  // not the current directory
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.path);
    TFile file;
    const bool opened =
        file.Open(row.path, TFile::ReadWrite | TFile::Create, TFile::PermRead | TFile::PermWrite);
    TFileStatus status{};
    if (row.created == nullptr) {
      // A refused path must fail in all three calls alike, and FullPath stays empty because no
      // full path could be formed.
      EXPECT_FALSE(opened);
      EXPECT_FALSE(TFile::GetStatus(row.path, status));
      EXPECT_STREQ(status.FullPath, "");
      EXPECT_FALSE(TFile::SetStatus(row.path, status));
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_TRUE(file.Close());
    const std::string full = Path(row.created);
    EXPECT_TRUE(Present(row.created));
    ASSERT_TRUE(TFile::GetStatus(row.path, status));
    status.Size = 7;
    ASSERT_TRUE(TFile::SetStatus(row.path, status));
    ASSERT_TRUE(TFile::GetStatus(row.path, status));
    EXPECT_EQ(status.Size, 7);
    // The relative and the absolute spelling both report the full path under the temporary
    // directory.
    EXPECT_STREQ(status.FullPath, full.c_str());
  }
  // Nothing but the three files: no "back/slash.txt", no "slash.txt" in a "back" directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 3);
}

}  // namespace
}  // namespace torva
