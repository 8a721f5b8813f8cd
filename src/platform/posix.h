// SPDX-License-Identifier: MIT
// The library's one seam to POSIX for its own file work: a descriptor owner and the few
// operations every family needs, each written once with its retries and its failure rules.
//
//   posix::Descriptor fd = posix::Open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
//   if (!fd.valid() || !posix::WriteAll(fd.get(), bytes.data(), bytes.size()) ||
//       !posix::Sync(fd.get()) || !fd.Close()) {
//     return false;  // errno tells why
//   }
//   return posix::RenameNoReplace(temp, path) && posix::SyncDirectoryOf(path);
//
// Every operation returns false (or an invalid descriptor) on failure with errno set by the call
// that failed; an interrupted call (EINTR) is retried, except close, which Linux completes anyway.
// Every system call of the library goes through one table, SystemCalls. In the library as shipped
// the table holds the real calls and nothing can change it. In the build of the sources made for
// the tests (TORVA_SYSTEM_CALL_SEAM, see tests/CMakeLists.txt) a test replaces it to provoke short
// writes, interruptions and errors at any step.
//
// Internal: not installed and not exported; the families under src/ include it, and the tests
// that drive it link the test build of the library.
//
// warning: the table is read without a lock; a test replaces it only while no other thread uses
// the library.
#ifndef TORVA_PLATFORM_POSIX_H
#define TORVA_PLATFORM_POSIX_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

namespace torva {
namespace platform {
namespace posix {

// The system calls of the layer, one pointer each, with the signatures of POSIX (open always takes
// its mode; renameat2 works relative to the current directory).
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*close)(int fd);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*renameat2)(const char* from, const char* to, unsigned int flags);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  void* (*mmap)(void* address, std::size_t size, int protection, int flags, int fd, off_t offset);
  int (*mprotect)(void* address, std::size_t size, int protection);
  int (*munmap)(void* address, std::size_t size);
  int (*madvise)(void* address, std::size_t size, int advice);
  off_t (*lseek)(int fd, off_t offset, int whence);
  // The file-name and profile families' further calls.
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fstatat)(int directory, const char* name, struct stat* info, int flags);
  int (*fcntl)(int fd, int command, int argument);
  int (*ftruncate)(int fd, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*flock)(int fd, int operation);
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  int (*unlinkat)(int directory, const char* name, int flags);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*chdir)(const char* path);
  char* (*getcwd)(char* buffer, std::size_t size);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  char* (*realpath)(const char* path, char* resolved);
  ssize_t (*getrandom)(void* data, std::size_t size, unsigned int flags);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  // The platform's file services' further calls.
  int (*chmod)(const char* path, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*mkostemps)(char* pattern, int suffix_length, int flags);
  // The C library's time zone (local_time.h uses them): tzset, the local-time conversions, and a
  // read of the zone offset and daylight flag that tzset sets (timezone and daylight).
  struct tm* (*localtime_r)(const time_t* when, struct tm* local);
  time_t (*mktime)(struct tm* local);
  void (*tzset)();
  void (*read_zone)(long* offset, int* daylight);
  // The clock that TDate() and TTime() read (local_time.h's Now).
  time_t (*time)(time_t* now);
};

// The table in use: the real calls, or in the test build whatever a test put in place.
const SystemCalls& Calls() noexcept;

#if defined(TORVA_SYSTEM_CALL_SEAM)
// The table of the real calls, for a test to start from.
SystemCalls RealCalls() noexcept;

// Puts `calls` in use and returns the table it replaces.
SystemCalls ReplaceCalls(const SystemCalls& calls) noexcept;
#endif

// Owns one open descriptor and closes it when it goes. Move-only.
class Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  bool valid() const noexcept { return fd_ >= 0; }
  int get() const noexcept { return fd_; }
  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes the descriptor now. False when close reports an error (EIO from a delayed write, say),
  // which a writer must treat as a failed write; the descriptor is gone either way.
  bool Close() noexcept;

 private:
  int fd_ = -1;
};

// Opens `path` with `flags` and O_CLOEXEC, retrying an interrupted open. Invalid on failure.
Descriptor Open(const char* path, int flags, mode_t mode = 0);

// One read of at most `size` bytes, retried when interrupted: the count read, 0 at the end of the
// file, -1 on error.
ssize_t ReadSome(int fd, void* data, std::size_t size);

// Reads from `fd` to the end of the file into `bytes` (replacing its content), by the growth
// rule of a bounded read (torva/internal/forms.h): the buffer starts at `expected` bytes and
// one more (the input's size, where the caller knows it) and grows in steps up to `limit`,
// never past it. Fails with EFBIG when there are more than `limit` bytes; `bytes` then holds
// the first `limit`.
bool ReadAll(int fd, std::string& bytes, std::size_t limit, std::size_t expected = 0);

// Writes all `size` bytes, continuing after short writes and interruptions. Writing zero bytes
// succeeds without a call. A write that reports no progress fails with EIO rather than looping.
bool WriteAll(int fd, const void* data, std::size_t size);

// Flushes the file's data and metadata to the device, retrying when interrupted.
bool Sync(int fd);

// The directory that holds `path`: the part before its last `/`, "/" for a name in the root, "."
// for a name without one.
std::string DirectoryOf(const std::string& path);

// Flushes the directory that holds `path` (its last `/`; the current directory when it has
// none), so that a name just created, renamed or removed in it survives a crash.
bool SyncDirectoryOf(const std::string& path);

// Renames `from` to `to`, replacing an existing `to` atomically; retried when interrupted.
bool Rename(const char* from, const char* to);

// Renames `from` to `to` and never replaces an existing `to` (EEXIST then). Where the file system
// lacks the no-replace rename, a hard link to the new name and the removal of the old one stand
// in; if the old name cannot be removed, the new one is removed again, so either the file has
// moved or nothing has changed. A file system without hard links (EPERM) and a directory moved
// there fail rather than risk replacing a file.
bool RenameNoReplace(const char* from, const char* to);

}  // namespace posix
}  // namespace platform
}  // namespace torva

#endif  // TORVA_PLATFORM_POSIX_H
