// SPDX-License-Identifier: MIT
// Each entry of the system-call table that a family uses, failing alone (EIO, as a failing disk
// gives): the operation of that family that depends on it reports a clean failure, and leaves the
// files as they were. The entries the write paths share (open, read, write, close, fsync, rename,
// link, unlink, mmap, mprotect, munmap) are driven step by step in file_writes_faults_test,
// posix_test, larger_stack_test and the streams' filebuf_faults_test; this table covers the rest.
#include <torva/file.h>
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/platform/files.h>
#include <torva/platform/openfile.h>
#include <torva/platform/profile.h>
#include <torva/pstream.h>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "platform/posix.h"
#include "support/temp_dir.h"

namespace torva_test {
namespace {

namespace posix = torva::platform::posix;
namespace fs = std::filesystem;

// Taken once, while the program's globals are built, before a row has replaced anything. The test
// copies it to make each row's table and puts it back afterwards, and the failing readdir calls
// through it to reach the real listing.
const posix::SystemCalls kReal = posix::RealCalls();

// One row: the entry, a table with that entry failing, and the family's operation on a fresh
// directory, which must report the failure; `check` then looks at the directory with the real
// calls (and the standard library) in place.
struct EntryCase {
  // Doubles as the label in failure messages and, stripped to letters and digits, as the test's
  // name, so two rows on the same entry need labels that still differ after stripping.
  const char* entry;
  // A plain function pointer, so the lambda given here can capture nothing; state that a
  // replacement needs between calls has to live in a global, as g_listed_a_name does.
  void (*fail)(posix::SystemCalls& table);
  // Prepares `dir` with the real calls; nothing by default.
  std::function<void(const TempDir& dir)> prepare;
  // Runs with the entry failing; true when the operation reported a failure.
  std::function<bool(const TempDir& dir)> reports_failure;
  // What must hold afterwards; nothing by default.
  std::function<void(const TempDir& dir)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const EntryCase& row, std::ostream* out) { *out << row.entry; }

// A failed assertion here returns from this helper alone, not from the test, which is why the test
// body asks HasFatalFailure() after preparing. The stream is a temporary, so the bytes are flushed
// and the file closed before the function returns.
void Plant(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.Path(name);
  ASSERT_TRUE(dir.Holds(path));
  std::ofstream(path, std::ios::binary) << bytes;
}

void PlantFile(const TempDir& dir) { Plant(dir, "file.txt", "hello"); }

// The text must stay the same as the one PlantFile writes; rows pair the two to show that a failed
// operation changed nothing.
void ExpectFileWhole(const TempDir& dir) { EXPECT_EQ(FileBytes(dir.Path("file.txt")), "hello"); }

fs::perms PermissionsOf(const std::string& path) { return fs::status(path).permissions(); }

// A descriptor opened with the real calls for one row, closed when the row ends.
int g_fd = -1;
// Opens without O_CREAT: if planting failed, the open fails too and g_fd stays negative, which
// TearDown takes as nothing to close.
void OpenFileForRow(const TempDir& dir) {
  PlantFile(dir);
  g_fd = ::open(dir.Path("file.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(g_fd, 0);
}

// Whether the failing readdir below has given a name yet.
bool g_listed_a_name = false;

// Each row follows the member order of EntryCase: label, failing entry, preparation, operation,
// check. A nullptr in the place of a std::function leaves it empty, and the test skips an empty
// preparation or check; the operation is called without such a test, so every row must give one.
const EntryCase kCases[] = {
    {"opendir",
     [](posix::SystemCalls& t) {
       // The return type is spelled out because a lambda returning just nullptr would deduce
       // std::nullptr_t and not convert to a function returning DIR*.
       t.opendir = [](const char*) -> DIR* {
         errno = EIO;
         return nullptr;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       // The planted file.txt matches the pattern, so -1 here cannot be excused as a search that
       // found nothing.
       torva::platform::FindData data{};
       return torva::platform::FindFirst(dir.Path("*.txt").c_str(), 0, &data) == -1;
     },
     nullptr},
    // The listing breaks after its first name: what was listed is no answer.
    {"readdir",
     [](posix::SystemCalls& t) {
       // Names beginning with a dot pass through without counting. If the real listing gives ".",
       // "a.txt", "b.txt", the first call leaves the flag false, the second sets it, and the third
       // fails. A null from readdir also means the end of the listing, so it is errno that marks
       // this one as an error.
       t.readdir = [](DIR* listing) -> dirent* {
         if (!g_listed_a_name) {
           dirent* entry = kReal.readdir(listing);
           g_listed_a_name = entry != nullptr && entry->d_name[0] != '.';
           return entry;
         }
         errno = EIO;
         return nullptr;
       };
     },
     [](const TempDir& dir) {
       // The flag outlives the row, so it is cleared before each run; left true by an earlier run,
       // it would make the very first readdir fail.
       g_listed_a_name = false;
       Plant(dir, "a.txt", "a");
       Plant(dir, "b.txt", "b");
     },
     [](const TempDir& dir) {
       torva::platform::FindData data{};
       return torva::platform::FindFirst(dir.Path("*.txt").c_str(), 0, &data) == -1;
     },
     nullptr},
    {"stat",
     [](posix::SystemCalls& t) {
       t.stat = [](const char*, struct stat*) {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       return torva::platform::SetFileAttributes(dir.Path("file.txt").c_str(), 0x01) == -1;
     },
     [](const TempDir& dir) {
       // The file was created writable by its owner; losing that permission would mean the mode
       // was changed although the call reported failure.
       EXPECT_NE(PermissionsOf(dir.Path("file.txt")) & fs::perms::owner_write, fs::perms::none);
     }},
    {"lstat",
     [](posix::SystemCalls& t) {
       t.lstat = [](const char*, struct stat*) {
         errno = EIO;
         return -1;
       };
     },
     // A dangling link: stat finds nothing, so only lstat can tell its attributes.
     [](const TempDir& dir) {
       ASSERT_TRUE(dir.Holds(dir.Path("link")));
       fs::create_symlink(dir.Path("missing"), dir.Path("link"));
     },
     [](const TempDir& dir) {
       return torva::platform::GetFileAttributes(dir.Path("link").c_str()) == -1;
     },
     nullptr},
    {"chmod",
     [](posix::SystemCalls& t) {
       t.chmod = [](const char*, mode_t) {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       // The same operation as in the stat row, but with stat working, so the failure comes from
       // changing the mode and not from looking the file up.
       return torva::platform::SetFileAttributes(dir.Path("file.txt").c_str(), 0x01) == -1;
     },
     [](const TempDir& dir) {
       EXPECT_NE(PermissionsOf(dir.Path("file.txt")) & fs::perms::owner_write, fs::perms::none);
     }},
    {"mkostemps",
     [](posix::SystemCalls& t) {
       t.mkostemps = [](char*, int, int) {
         errno = EIO;
         return -1;
       };
     },
     nullptr,
     [](const TempDir&) {
       // The buffer starts as "x" so that finding it empty afterwards proves the call cleared it,
       // rather than that it was never touched.
       char name[256] = "x";
       return torva::platform::GetTempFileName(0, "tst", 0, name, sizeof name) == 0 &&
              name[0] == '\0';
     },
     nullptr},
    {"fstat",
     [](posix::SystemCalls& t) {
       t.fstat = [](int, struct stat*) {
         errno = EIO;
         return -1;
       };
     },
     OpenFileForRow,
     [](const TempDir&) {
       std::uint16_t date = 0;
       std::uint16_t time = 0;
       return !torva::platform::GetFileDateTime(g_fd, &date, &time);
     },
     nullptr},
    {"fstat (file buffer)",
     [](posix::SystemCalls& t) {
       t.fstat = [](int, struct stat*) {
         errno = EIO;
         return -1;
       };
     },
     OpenFileForRow,
     [](const TempDir&) {
       // A refused attach must leave the buffer closed as well as return null. The descriptor
       // remains the row's own, and TearDown closes it.
       torva::TFileBuf buffer;
       return buffer.attach(g_fd) == nullptr && !buffer.is_open();
     },
     ExpectFileWhole},
    {"futimens",
     [](posix::SystemCalls& t) {
       t.futimens = [](int, const struct timespec*) {
         errno = EIO;
         return -1;
       };
     },
     OpenFileForRow,
     [](const TempDir&) {
       // 1 June 2001, 12:00:00.
       const std::uint16_t date = static_cast<std::uint16_t>((21 << 9) | (6 << 5) | 1);
       // The hour starts at bit 11, above the minutes and the two-second units, so noon is 12 <<
       // 11 = 24576. In the date, years count from 1980, giving 21 for 2001, and the whole is
       // 10752 + 192 + 1 = 10945.
       const std::uint16_t time = static_cast<std::uint16_t>(12 << 11);
       return !torva::platform::SetFileDateTime(g_fd, date, time);
     },
     nullptr},
    {"ftruncate",
     [](posix::SystemCalls& t) {
       t.ftruncate = [](int, off_t) {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       // The failing entry is already in place, yet reading the status must succeed: it fills in
       // the other fields, so that the size, 0 against the file's 5 bytes, is the change asked
       // for. EXPECT is used because ASSERT cannot return from a lambda that yields a bool.
       torva::TFileStatus status{};
       EXPECT_TRUE(torva::TFile::GetStatus(dir.Path("file.txt").c_str(), status));
       status.Size = 0;
       return !torva::TFile::SetStatus(dir.Path("file.txt").c_str(), status);
     },
     ExpectFileWhole},
    {"lseek",
     [](posix::SystemCalls& t) {
       t.lseek = [](int, off_t, int) -> off_t {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       torva::TFileBuf buffer;
       // Opening for input has to work with lseek failing. If it does not, the row answers false
       // and the test fails, since the failure wanted is that of the seek below.
       if (buffer.open(dir.Path("file.txt").c_str(), std::ios::in) == nullptr) return false;
       return buffer.pubseekoff(2, std::ios::beg, std::ios::in) == std::streampos(-1);
     },
     nullptr},
    {"getcwd",
     [](posix::SystemCalls& t) {
       t.getcwd = [](char*, std::size_t) -> char* {
         errno = EIO;
         return nullptr;
       };
     },
     nullptr,
     [](const TempDir&) {
       char path[256] = "x";
       // A relative name is needed here: it cannot be made full without the current directory.
       return torva::platform::GetFullPathName("relative.txt", path, sizeof path) == 0;
     },
     nullptr},
    {"faccessat",
     [](posix::SystemCalls& t) {
       t.faccessat = [](int, const char*, int, int) {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       torva::platform::OFSTRUCT info{};
       return torva::platform::OpenFile(dir.Path("file.txt").c_str(), &info,
                                        torva::platform::OF_EXIST) == -1;
     },
     nullptr},
    {"mkdir",
     [](posix::SystemCalls& t) {
       t.mkdir = [](const char*, mode_t) {
         errno = EIO;
         return -1;
       };
     },
     nullptr,
     [](const TempDir& dir) { return !torva::TFileName(dir.Path("made").c_str()).CreateDir(); },
     [](const TempDir& dir) { EXPECT_FALSE(fs::exists(dir.Path("made"))); }},
    {"rmdir",
     [](posix::SystemCalls& t) {
       // The directory is empty, so nothing but the failing entry stands in the way of removing
       // it.
       t.rmdir = [](const char*) {
         errno = EIO;
         return -1;
       };
     },
     [](const TempDir& dir) { fs::create_directory(dir.Path("sub")); },
     [](const TempDir& dir) { return !torva::TFileName(dir.Path("sub").c_str()).Remove(); },
     [](const TempDir& dir) { EXPECT_TRUE(fs::is_directory(dir.Path("sub"))); }},
    {"chdir",
     [](posix::SystemCalls& t) {
       t.chdir = [](const char*) {
         errno = EIO;
         return -1;
       };
     },
     nullptr,
     [](const TempDir& dir) {
       // The working directory belongs to the whole process, so it is compared here, where the
       // earlier value is at hand, and not in a separate check.
       const fs::path before = fs::current_path();
       const bool failed = !torva::TFileName(dir.path().c_str()).ChangeDir();
       EXPECT_EQ(fs::current_path(), before);
       return failed;
     },
     nullptr},
    {"getrandom",
     [](posix::SystemCalls& t) {
       t.getrandom = [](void*, std::size_t, unsigned int) -> ssize_t {
         errno = EIO;
         return -1;
       };
     },
     PlantFile,
     [](const TempDir& dir) {
       return !torva::TFileName(dir.Path("file.txt").c_str())
                   .Copy(torva::TFileName(dir.Path("copy.txt").c_str()), false);
     },
     [](const TempDir& dir) {
       ExpectFileWhole(dir);
       // One entry means file.txt alone: neither copy.txt nor a partly written temporary file was
       // left behind.
       EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
     }},
    {"flock",
     [](posix::SystemCalls& t) {
       t.flock = [](int, int) {
         errno = EIO;
         return -1;
       };
     },
     [](const TempDir& dir) { Plant(dir, "app.ini", "[s]\nk=old\n"); },
     [](const TempDir& dir) {
       // The check compares the bytes of app.ini and does not count files, so a lock file left
       // beside it does not fail the row.
       return !torva::platform::WritePrivateProfileString("s", "k", "new",
                                                          dir.Path("app.ini").c_str());
     },
     [](const TempDir& dir) { EXPECT_EQ(FileBytes(dir.Path("app.ini")), "[s]\nk=old\n"); }},
    {"fchmod",
     [](posix::SystemCalls& t) {
       t.fchmod = [](int, mode_t) {
         errno = EIO;
         return -1;
       };
     },
     [](const TempDir& dir) { Plant(dir, "app.ini", "[s]\nk=old\n"); },
     [](const TempDir& dir) {
       return !torva::platform::WritePrivateProfileString("s", "k", "new",
                                                          dir.Path("app.ini").c_str());
     },
     [](const TempDir& dir) { EXPECT_EQ(FileBytes(dir.Path("app.ini")), "[s]\nk=old\n"); }},
};

class EntryFaults : public ::testing::TestWithParam<EntryCase> {
 protected:
  // Runs even when the body stops at a fatal assertion, so neither a failing table nor an open
  // descriptor reaches the next row. Resetting g_fd keeps a later row that opens nothing from
  // closing a number since reused.
  void TearDown() override {
    posix::ReplaceCalls(kReal);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
  }
};

TEST_P(EntryFaults, TheFamilyReportsACleanFailure) {
  const EntryCase& row = GetParam();
  TempDir dir;
  EnvGuard env;
  // Points whatever consults TMPDIR at the row's own directory. The guard is declared after the
  // directory and so is destroyed before it.
  env.Set("TMPDIR", dir.path());
  if (row.prepare) row.prepare(dir);
  ASSERT_FALSE(HasFatalFailure());

  posix::SystemCalls table = kReal;
  row.fail(table);
  posix::ReplaceCalls(table);
  // The answer is kept in a variable until the real calls are back, so that reporting and the
  // row's check run without the fault.
  const bool failed = row.reports_failure(dir);
  posix::ReplaceCalls(kReal);

  EXPECT_TRUE(failed) << row.entry << " failed, yet the operation reported success";
  if (row.check) row.check(dir);
}

INSTANTIATE_TEST_SUITE_P(EachEntry, EntryFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                           std::string name;
                           // GoogleTest allows no spaces or brackets in a test name: "fstat (file
                           // buffer)" becomes "fstatfilebuffer", distinct from the plain "fstat".
                           for (const char* c = info.param.entry; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace torva_test
