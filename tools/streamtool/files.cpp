// SPDX-License-Identifier: MIT
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torva::streamtool {
namespace {

// Reads a whole input into a string and writes one out, through POSIX descriptors. ReadInput opens
// the path, refuses directories and oversized regular files from their fstat data, and leaves the
// reading to ReadAll, which checks the limit again for inputs whose size is not known beforehand.
// Failures go through Fail, which turns an errno value into text; interrupted opens, reads and
// writes are retried.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
}

// Reads `fd` to its end, at most `limit` bytes; one byte past the limit is enough to refuse it.
bool ReadAll(int fd, std::uint64_t limit, std::string& bytes, std::string& error) {
  bytes.clear();
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kReadChunk);
    const ssize_t n = read(fd, &bytes[have], kReadChunk);
    if (n < 0) {
      bytes.resize(have);
      if (errno == EINTR) continue;
      // Saved before clear(), so that nothing in between can change it.
      const int err = errno;
      bytes.clear();
      return Fail(err, error);
    }
    // Cut back to the bytes that arrived; a read may return less than a full chunk.
    bytes.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return true;
    // Checked after each read that brought data, so bytes grows at most one chunk past the limit.
    if (bytes.size() > limit) {
      bytes.clear();
      return Fail(EFBIG, error);
    }
  }
}

int OpenForReading(const std::string& path) {
  for (;;) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, without limit.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool WriteAll(int fd, const std::string& bytes, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, error);
    }
    // write() may take fewer bytes than it was given; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadInput(const std::string& path, std::uint64_t limit, std::string& bytes,
               std::string& error) {
  if (path == "-") return ReadAll(STDIN_FILENO, limit, bytes, error);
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
    // Reads wait for data again from here on: a pipe's writer may be slower than we are.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ok = Fail(errno, error);
    } else {
      ok = ReadAll(fd, limit, bytes, error);
    }
  }
  close(fd);
  return ok;
}

bool WriteOutput(const std::string& path, const std::string& bytes, std::string& error) {
  if (path == "-") return WriteAll(STDOUT_FILENO, bytes, error);
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno, error);
  bool ok = WriteAll(fd, bytes, error);
  // A failed close can be the first sign of a lost write, but an earlier error keeps its own
  // reason.
  if (close(fd) != 0 && ok) ok = Fail(errno, error);
  return ok;
}

}  // namespace torva::streamtool
