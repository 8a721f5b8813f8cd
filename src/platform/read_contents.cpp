// SPDX-License-Identifier: MIT
// The bounded read of a whole file or descriptor (torva/platform/files.h), on the POSIX layer's
// ReadAll.
#include <torva/platform/files.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix.h"

namespace torva {
namespace platform {

bool ReadDescriptorContents(int fd, std::string* bytes, std::size_t limit) {
  if (bytes == nullptr) {
    errno = EINVAL;
    return false;
  }
  bytes->clear();
  struct stat info {};
  if (posix::Calls().fstat(fd, &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
  const std::size_t size = sized ? static_cast<std::size_t>(info.st_size) : 0;
  if (size > limit) {
    errno = EFBIG;
    return false;
  }
  if (posix::ReadAll(fd, *bytes, limit, size)) return true;
  const int error = errno;
  *bytes = std::string();
  errno = error;
  return false;
}

bool ReadFileContents(const char* path, std::string* bytes, std::size_t limit) {
  if (path == nullptr || bytes == nullptr) {
    errno = EINVAL;
    return false;
  }
  bytes->clear();
  // Blocking: a FIFO is opened as any reader opens it, waiting for its writer.
  const posix::Descriptor fd = posix::Open(path, O_RDONLY);
  if (!fd.valid()) return false;
  return ReadDescriptorContents(fd.get(), bytes, limit);
}

}  // namespace platform
}  // namespace torva
