// SPDX-License-Identifier: MIT
#include "files.h"

#include <torva/platform/files.h>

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

// Standard output, a FIFO or a device: written as it stands, without truncation or renaming.
bool WriteDirectly(int fd, const std::string& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(n < 0 ? errno : EIO, error);
    done += static_cast<std::size_t>(n);
  }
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
    // The library's one atomic replacement, by its rule for links and permissions.
    if (!platform::ReplaceFileContents(path.c_str(), bytes.data(), bytes.size())) {
      return Fail(errno, error);
    }
    return true;
  }
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, error);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, error);
  const bool written = WriteDirectly(fd, bytes, error);
  if (close(fd) != 0 && written) return Fail(errno, error);
  return written;
}

}  // namespace torva::streamtool
