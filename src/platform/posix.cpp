// SPDX-License-Identifier: MIT
// The POSIX layer: the table of real calls and the operations built on it.
#include "platform/posix.h"

#include <torva/internal/forms.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace torva {
namespace platform {
namespace posix {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int RealRenameat2(const char* from, const char* to, unsigned int flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

int RealFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

void RealZone(long* offset, int* daylight) {
  *offset = ::timezone;
  *daylight = ::daylight;
}

constexpr SystemCalls kRealCalls = {
    &RealOpen,   &::read,   &::write,    &::close,     &::fsync,       &::fstat,   &RealRenameat2,
    &::link,     &::unlink, &::mmap,     &::mprotect,  &::munmap,      &::madvise, &::lseek,
    &::stat,     &::lstat,  &::fstatat,  &RealFcntl,   &::ftruncate,   &::fchmod,  &::fchown,
    &::flock,    &::pread,  &::pwrite,   &::faccessat, &::unlinkat,    &::mkdir,   &::rmdir,
    &::chdir,    &::getcwd, &::readlink, &::realpath,  &::getrandom,   &::opendir, &::readdir,
    &::closedir, &::chmod,  &::futimens, &::mkostemps, &::localtime_r, &::mktime,  &::tzset,
    &RealZone,   &::time,
};

#if defined(TORVA_SYSTEM_CALL_SEAM)
// The test build's table, which a test replaces.
SystemCalls g_calls = kRealCalls;
#endif

}  // namespace

#if defined(TORVA_SYSTEM_CALL_SEAM)
const SystemCalls& Calls() noexcept { return g_calls; }

SystemCalls RealCalls() noexcept { return kRealCalls; }

SystemCalls ReplaceCalls(const SystemCalls& calls) noexcept {
  const SystemCalls previous = g_calls;
  g_calls = calls;
  return previous;
}
#else
// The shipped library: the real calls, constant, so no program can rewire them.
const SystemCalls& Calls() noexcept { return kRealCalls; }
#endif

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool Descriptor::Close() noexcept {
  if (fd_ < 0) return true;
  // Never retried: Linux releases the descriptor even when close is interrupted, and a second
  // close could hit a descriptor another thread has opened since.
  const int result = Calls().close(release());
  return result == 0 || errno == EINTR;
}

Descriptor Open(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = Calls().open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

ssize_t ReadSome(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = Calls().read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

namespace {

// Gives `bytes` room for `capacity` bytes and no more: reserve() on a string that has some may
// double a smaller request (as libstdc++ does), while a fresh string takes the size asked for.
void ReserveExactly(std::string& bytes, std::size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  grown.assign(bytes);
  bytes.swap(grown);
}

// At the bound: one more byte tells an input that filled it from one that holds more.
bool EndsAtBound(int fd) {
  char probe;
  const ssize_t n = ReadSome(fd, &probe, 1);
  if (n < 0) return false;
  if (n == 0) return true;
  errno = EFBIG;
  return false;
}

}  // namespace

bool ReadAll(int fd, std::string& bytes, std::size_t limit, std::size_t expected) {
  bytes = std::string();
  // The input's size and a byte more, so that its end is seen without growing again.
  ReserveExactly(bytes, expected < limit ? expected + 1 : limit);
  for (;;) {
    const std::size_t have = bytes.size();
    if (have == limit) return EndsAtBound(fd);
    if (have >= bytes.capacity())
      ReserveExactly(bytes, have + wire::NextReadStep(have, limit - have));
    // A short string's capacity may pass a small bound.
    const std::size_t room = std::min(bytes.capacity(), limit) - have;
    bytes.resize(have + room);
    const ssize_t n = ReadSome(fd, &bytes[have], room);
    bytes.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) return n == 0;
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Calls().write(fd, next, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Sync(int fd) {
  int result;
  do {
    result = Calls().fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : path.substr(0, slash);
}

bool SyncDirectoryOf(const std::string& path) {
  Descriptor fd = Open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  return fd.valid() && Sync(fd.get()) && fd.Close();
}

bool Rename(const char* from, const char* to) {
  int result;
  do {
    result = Calls().renameat2(from, to, 0);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool RenameNoReplace(const char* from, const char* to) {
  int result;
  do {
    result = Calls().renameat2(from, to, RENAME_NOREPLACE);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No no-replace rename on this file system: a link fails with EEXIST where `to` exists, so
  // linking, then removing the old name, never replaces a file.
  do {
    result = Calls().link(from, to);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  do {
    result = Calls().unlink(from);
  } while (result != 0 && errno == EINTR);
  // ENOENT: an interrupted try removed the old name already, and the file lives on as `to`.
  if (result == 0 || errno == ENOENT) return true;
  // The old name still holds the file, so the new one goes again: nothing has changed.
  const int error = errno;
  while (Calls().unlink(to) != 0 && errno == EINTR) {
  }
  errno = error;
  return false;
}

}  // namespace posix
}  // namespace platform
}  // namespace torva
