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
#include <limits>
#include <string>

namespace torva::streamtool {
namespace {

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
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
  // The library's bounded read, by its rule for FIFOs, directories and the bound.
  const std::size_t bound = static_cast<std::size_t>(
      std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max()));
  const bool read = path == "-" ? platform::ReadDescriptorContents(STDIN_FILENO, &bytes, bound)
                                : platform::ReadFileContents(path.c_str(), &bytes, bound);
  return read || Fail(errno, error);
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
