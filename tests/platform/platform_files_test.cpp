// SPDX-License-Identifier: MIT
// The platform's file services where TFile and TFileName do not reach: buffer limits, result
// codes, the time range of the packed words and stale find records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <torva/platform/files.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/fixture.h"

namespace torva::platform {
namespace {

using PlatformFiles = torva_test::FilesTest;

TEST_F(PlatformFiles, FullPathNeedsRoomAndAMapping) {
  char buffer[kMaxPath];
  EXPECT_EQ(GetFullPathName("a\\b", buffer, sizeof buffer), root_.size() + 4);
  EXPECT_STREQ(buffer, Path("a/b").c_str());
  std::strcpy(buffer, "old");
  EXPECT_EQ(GetFullPathName("a\\b", buffer, root_.size() + 4), 0u);  // no room for the NUL
  EXPECT_STREQ(buffer, "old");
  EXPECT_EQ(GetFullPathName("", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetFullPathName(nullptr, buffer, sizeof buffer), 0u);

  Save("TORVA_DRIVE_E", "relative");  // a drive must map to an absolute directory
  EXPECT_EQ(DriveRoot('e'), "");
  EXPECT_EQ(GetFullPathName("E:\\x", buffer, sizeof buffer), 0u);
  Save("TORVA_DRIVE_E", "/srv//e/./");
  EXPECT_EQ(DriveRoot('e'), "/srv/e");
  Save("TORVA_DRIVE_R", "/");
  ASSERT_NE(GetFullPathName("r:\\..\\etc", buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "/etc");
  EXPECT_EQ(DriveRoot('1'), "");
}

TEST_F(PlatformFiles, TitleResultCodes) {
  char title[8];
  EXPECT_EQ(GetFileTitle("C:\\dir\\name.txt", title, sizeof title), 9);  // size needed
  char wide[16];
  EXPECT_EQ(GetFileTitle("C:\\dir\\name.txt", wide, sizeof wide), 0);
  EXPECT_STREQ(wide, "name.txt");
  EXPECT_EQ(GetFileTitle("C:name", wide, sizeof wide), 0);
  EXPECT_STREQ(wide, "name");
  // Past a leading drive a colon is part of a Linux name.
  EXPECT_EQ(GetFileTitle("/home/u/a:b.txt", wide, sizeof wide), 0);
  EXPECT_STREQ(wide, "a:b.txt");
  EXPECT_EQ(GetFileTitle("dir/", wide, sizeof wide), -1);
  EXPECT_EQ(GetFileTitle("", wide, sizeof wide), -1);
}

TEST_F(PlatformFiles, TemporaryNames) {
  char name[kMaxPath];
  EXPECT_EQ(GetTempFileName(0, "a/b", 0, name, sizeof name), 0u);  // no way out of the directory
  EXPECT_STREQ(name, "");
  EXPECT_EQ(GetTempFileName(0, "..\\", 0, name, sizeof name), 0u);
  EXPECT_EQ(GetTempFileName(0, "TFN", 0, name, 8), 0u);  // does not fit: nothing is made
  EXPECT_EQ(GetTempFileName(0, "LONGPREFIX", 0x1A2B, name, sizeof name), 0x1A2Bu);
  EXPECT_EQ(std::string(name), Path("LON1A2B.TMP"));
  EXPECT_FALSE(Present("LON1A2B.TMP"));  // a given number makes no file
  std::vector<std::string> made;
  FindData found{};
  for (int rc = FindFirst("*", kAllEntries, &found); rc == 0; rc = FindNext(&found)) {
    made.push_back(found.Name);
  }
  EXPECT_EQ(made, (std::vector<std::string>{".", ".."}));
}

TEST_F(PlatformFiles, PackedTimesCoverTheirRangeOnly) {
  Write("f", "x");
  const int fd = open(Path("f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const struct {
    std::time_t when;
    std::uint16_t date;
    std::uint16_t time;
  } kCases[] = {
      {0, (0 << 9) | (1 << 5) | 1, 0},  // 1970: 1 January 1980
      {8000000000, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2223: end of 2107
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.when);
    const struct timespec times[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(futimens(fd, times), 0);
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    ASSERT_TRUE(GetFileDateTime(fd, &date, &time));
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
  EXPECT_FALSE(SetFileDateTime(fd, (24 << 9) | (2 << 5) | 30, 0));  // 30 February 2004
  EXPECT_FALSE(SetFileDateTime(fd, (24 << 9) | (2 << 5) | 1, 24 << 11));
  EXPECT_FALSE(SetFileDateTime(-1, 0x0021, 0));
  close(fd);
  std::uint16_t date = 7;
  std::uint16_t time = 7;
  EXPECT_FALSE(GetFileDateTime(fd, &date, &time));
  EXPECT_EQ(date, 7);
}

TEST_F(PlatformFiles, StaleAndForeignFindRecordsFailCleanly) {
  for (const char* file : {"a", "b", "c"}) Write(file, "x");
  FindData garbage;
  std::memset(&garbage, 0x5A, sizeof garbage);
  EXPECT_EQ(FindNext(&garbage), -1);
  FindClose(&garbage);

  FindData found{};
  ASSERT_EQ(FindFirst("?", kAllEntries, &found), 0);
  const FindData copy = found;
  FindClose(&found);
  FindClose(&found);  // twice is harmless
  FindData stale = copy;
  EXPECT_EQ(FindNext(&stale), -1);  // the search it names is gone

  EXPECT_EQ(FindFirst("?", 0, &found), 0);
  EXPECT_STREQ(found.Name, "a");
  EXPECT_EQ(GetFileAttributes("missing"), -1);
  EXPECT_EQ(SetFileAttributes("missing", 0x01), -1);
  FindClose(&found);
}

// The bytes 0, 1, ... 250, 0, 1, ..., `n` of them: a run that shows a lost or doubled step.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Writes `bytes` to `fd` and closes it, after `delay`: a writer that comes later than the reader.
std::thread LateWriter(int fd, std::string bytes, std::chrono::milliseconds delay) {
  return std::thread([fd, bytes = std::move(bytes), delay] {
    std::this_thread::sleep_for(delay);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  });
}

TEST_F(PlatformFiles, ReadFileContentsReadsARegularFileWithinItsBound) {
  const std::string bytes = Pattern(10000);  // more than one step of the bounded read
  Write("a.dat", bytes);
  Write("empty.dat", "");
  const struct {
    const char* name;
    const char* file;
    std::size_t limit;
    bool ok;
    int error;
    std::string bytes;
  } kCases[] = {
      {"whole", "a.dat", 1 << 20, true, 0, bytes},
      {"exactly the bound", "a.dat", bytes.size(), true, 0, bytes},
      {"a byte past the bound", "a.dat", bytes.size() - 1, false, EFBIG, ""},
      {"empty", "empty.dat", 16, true, 0, ""},
      {"empty with no room", "empty.dat", 0, true, 0, ""},
      {"missing", "none.dat", 16, false, ENOENT, ""},
      {"a directory", ".", 16, false, EISDIR, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string read = "old";
    errno = 0;
    EXPECT_EQ(ReadFileContents(Path(c.file).c_str(), &read, c.limit), c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(read, c.bytes);
  }
  EXPECT_FALSE(ReadFileContents(nullptr, nullptr, 16));
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(PlatformFiles, ReadFileContentsWaitsForTheWriterOfAFifo) {
  const std::string fifo = Path("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = Pattern(100000);  // more than a pipe holds at once
  // The writer opens the FIFO only after the reader has started waiting for it.
  std::thread writer([&fifo, &bytes] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) LateWriter(fd, bytes, std::chrono::milliseconds(0)).join();
  });
  std::string read;
  EXPECT_TRUE(ReadFileContents(fifo.c_str(), &read, 1 << 20)) << std::strerror(errno);
  writer.join();
  EXPECT_EQ(read, bytes);
}

TEST_F(PlatformFiles, ReadDescriptorContentsGrowsToTheBoundAndNoFurther) {
  const std::string bytes = Pattern(100000);
  for (const std::size_t limit : {bytes.size(), bytes.size() - 1, std::size_t{5000}}) {
    SCOPED_TRACE(limit);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::thread writer = LateWriter(ends[1], bytes, std::chrono::milliseconds(20));
    std::string got;
    const bool ok = ReadDescriptorContents(ends[0], &got, limit);
    const int error = errno;
    char rest[4096];  // the writer's bytes past the bound, so that it ends
    while (read(ends[0], rest, sizeof rest) > 0) {
    }
    close(ends[0]);
    writer.join();
    if (limit >= bytes.size()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(got, bytes);
      EXPECT_LE(got.capacity(), limit);  // a pipe has no size: grown in steps, up to the bound
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, EFBIG);
      EXPECT_TRUE(got.empty());
    }
  }
}

}  // namespace
}  // namespace torva::platform
