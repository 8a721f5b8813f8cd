// SPDX-License-Identifier: MIT
#include "files.h"

#include "platform/posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace torva::streamtool {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
}

// Gives `bytes` room for `capacity` bytes, exactly: reserve() may double a smaller request (as
// libstdc++ does), while a fresh string takes the size it is asked for.
void GrowTo(std::string& bytes, std::size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  grown.assign(bytes);
  bytes.swap(grown);
}

// True when `fd` has at least one more byte to give, which it then loses: what tells an input
// that filled the bound from one that holds more.
bool HasMore(int fd, bool& more) {
  for (;;) {
    char probe;
    const ssize_t n = read(fd, &probe, 1);
    if (n >= 0) {
      more = n > 0;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

// Reads `fd` to its end, at most `limit` bytes. `expected` is the input's size where it has one
// (a regular file): the buffer starts at that size and a byte more, so that reading it to its end
// takes one allocation. Otherwise it doubles, but never past `limit`: memory stays near what the
// input holds, and near the bound for an endless one.
bool ReadAll(int fd, std::uint64_t limit, std::uint64_t expected, std::string& bytes,
             std::string& error) {
  bytes = std::string();
  GrowTo(bytes, static_cast<std::size_t>(std::min(expected + 1, limit)));
  for (;;) {
    const std::size_t have = bytes.size();
    if (have == limit) {
      bool more = false;
      if (!HasMore(fd, more)) return Fail(errno, error);
      if (!more) return true;
      bytes = std::string();
      return Fail(EFBIG, error);
    }
    if (have == bytes.capacity()) {
      GrowTo(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(
                        std::max<std::size_t>(2 * have, kReadChunk), limit)));
    }
    const std::size_t room = bytes.capacity() - have;
    bytes.resize(bytes.capacity());
    const ssize_t n = read(fd, &bytes[have], room);
    const int err = errno;
    bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n == 0) return true;
    if (n < 0 && err != EINTR) {
      bytes = std::string();
      return Fail(err, error);
    }
  }
}

// Opening a FIFO waits for its writer, as every reader of a FIFO does: one that came a moment
// later than the tool would otherwise find the FIFO empty and then block for good.
int OpenForReading(const std::string& path) {
  for (;;) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The one step that puts a finished file in place: a temporary beside `path`, written, synced,
// then renamed over it and the directory synced, so that `path` holds either its old content or
// the new, never a part. The platform layer's own replacement will stand in for this when it has
// one.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) {
  namespace posix = platform::posix;
  struct stat old;
  const bool replaces = stat(path.c_str(), &old) == 0;
  std::string temp;
  posix::Descriptor fd;
  for (int attempt = 0; !fd.valid() && attempt < 100; ++attempt) {
    temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = posix::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return Fail(errno, error);
  // The new file keeps the permissions of the one it replaces, as writing into it would.
  bool ok = (!replaces || fchmod(fd.get(), old.st_mode & 07777) == 0) &&
            posix::WriteAll(fd.get(), bytes.data(), bytes.size()) && posix::Sync(fd.get()) &&
            fd.Close();
  if (ok) {
    ok = replaces ? rename(temp.c_str(), path.c_str()) == 0
                  : posix::RenameNoReplace(temp.c_str(), path.c_str());
  }
  if (!ok) {
    const int err = errno;
    unlink(temp.c_str());
    return Fail(err, error);
  }
  if (!posix::SyncDirectoryOf(path)) return Fail(errno, error);
  return true;
}

// Standard output, a FIFO or a device: written as it stands, without truncation or renaming.
bool WriteDirectly(int fd, const std::string& bytes, std::string& error) {
  if (!platform::posix::WriteAll(fd, bytes.data(), bytes.size())) return Fail(errno, error);
  return true;
}

}  // namespace

bool ReadInput(const std::string& path, std::uint64_t limit, std::string& bytes,
               std::string& error) {
  if (path == "-") {
    struct stat info;
    const bool sized = fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    return ReadAll(STDIN_FILENO, limit, sized ? static_cast<std::uint64_t>(info.st_size) : 0, bytes,
                   error);
  }
  const int fd = OpenForReading(path);
  if (fd < 0) return Fail(errno, error);
  struct stat info;
  bool ok = true;
  if (fstat(fd, &info) != 0) {
    ok = Fail(errno, error);
  } else if (S_ISDIR(info.st_mode)) {
    ok = Fail(EISDIR, error);
  } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
    ok = Fail(EFBIG, error);
  } else {
    const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    ok = ReadAll(fd, limit, size, bytes, error);
  }
  close(fd);
  return ok;
}

bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error) {
  if (path == "-") return WriteDirectly(STDOUT_FILENO, bytes, error);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return ReplaceFile(path, bytes, error);
  }
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, error);
  platform::posix::Descriptor fd = platform::posix::Open(path.c_str(), O_WRONLY);
  if (!fd.valid()) return Fail(errno, error);
  if (!WriteDirectly(fd.get(), bytes, error)) return false;
  if (!fd.Close()) return Fail(errno, error);
  return true;
}

}  // namespace torva::streamtool
