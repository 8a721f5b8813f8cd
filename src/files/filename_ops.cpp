// TFileName's file-system operations and TFileNameIterator. Each operation acts on the native
// path of the name's canonical form; a name without one (an unmapped drive, a UNC name) fails
// here before any file is touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <torva/filename.h>
#include <torva/platform/files.h>
#include <torva/platform/openfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace torva {
namespace {

bool OpenFileSucceeds(const std::string& path, std::uint16_t style) {
  platform::OFSTRUCT info{};
  info.cBytes = 136;
  return platform::OpenFile(path.c_str(), &info, style) != -1;
}

// rename(2) without ever replacing an existing target.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: test, then rename (the best it offers).
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies `in` to `out` up to the first NUL byte or the end of `in`.
bool CopyUpToNul(int in, int out) {
  std::vector<char> block(64 * 1024);
  for (;;) {
    const ssize_t n = read(in, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    const std::size_t count = static_cast<std::size_t>(n);
    const void* nul = std::memchr(block.data(), '\0', count);
    const std::size_t keep =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - block.data())
                       : count;
    if (!WriteAll(out, block.data(), keep)) return false;
    if (nul != nullptr) return true;
  }
}

}  // namespace

bool TFileName::IsValid() const {
  std::string path;
  return NativePath(path) && OpenFileSucceeds(path, platform::OF_PARSE);
}

bool TFileName::Exists() const {
  std::string path;
  return NativePath(path) && OpenFileSucceeds(path, platform::OF_EXIST);
}

bool TFileName::Remove() const {
  std::string path;
  if (!NativePath(path)) return false;
  if (unlink(path.c_str()) == 0) return true;
  return NativePath(path) && rmdir(path.c_str()) == 0;
}

bool TFileName::Move(const TFileName& newName, unsigned long /*how*/) {
  std::string from;
  std::string to;
  return NativePath(from) && newName.NativePath(to) && RenameNoReplace(from, to);
}

bool TFileName::Copy(const TFileName& target, bool onlyExisting) const {
  std::string from;
  std::string to;
  if (!NativePath(from) || !target.NativePath(to)) return false;
  if (onlyExisting) {
    std::FILE* probe = std::fopen(to.c_str(), "r");
    if (probe == nullptr) return false;
    std::fclose(probe);
  }
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat source {};
  if (fstat(in, &source) != 0 || S_ISDIR(source.st_mode)) {
    close(in);
    return false;
  }
  // Opened without O_TRUNC so that copying a file onto itself can be refused before anything of
  // it is lost.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  struct stat existing {};
  bool ok = fstat(out, &existing) == 0 &&
            !(existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) &&
            ftruncate(out, 0) == 0 && CopyUpToNul(in, out);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

bool TFileName::CreateDir() const {
  std::string path;
  return NativePath(path) && mkdir(path.c_str(), 0777) == 0;
}

bool TFileName::ChangeDir() const {
  std::string path;
  return NativePath(path) && chdir(path.c_str()) == 0;
}

TFileNameIterator::TFileNameIterator(const string& pattern) : Find(), Done(false) {
  if (platform::FindFirst(pattern.c_str(), platform::kAllEntries, &Find) != 0) Done = true;
}

TFileNameIterator::~TFileNameIterator() { platform::FindClose(&Find); }

TFileNameIterator& TFileNameIterator::operator++() {
  if (platform::FindNext(&Find) != 0) Done = true;
  return *this;
}

}  // namespace torva
