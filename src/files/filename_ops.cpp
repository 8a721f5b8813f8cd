// SPDX-License-Identifier: MIT
// TFileName's file-system operations and TFileNameIterator. Each operation acts on the native
// path of the name's canonical form; a name without one (an unmapped drive, a UNC name) fails
// here before any file is touched.
#include <fcntl.h>
#include <sys/stat.h>

#include <torva/filename.h>
#include <torva/platform/files.h>
#include <torva/platform/openfile.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/posix.h"

namespace torva {
namespace {

namespace posix = platform::posix;

bool OpenFileSucceeds(const std::string& path, std::uint16_t style) {
  platform::OFSTRUCT info{};
  info.cBytes = 136;
  return platform::OpenFile(path.c_str(), &info, style) != -1;
}

// Copies every byte of `in` to `out`.
bool CopyAll(int in, int out) {
  std::vector<char> block(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = posix::ReadSome(in, block.data(), block.size());
    if (n <= 0) return n == 0;
    if (!posix::WriteAll(out, block.data(), static_cast<std::size_t>(n))) return false;
  }
}

// Opens `path` for `access` only when it is a regular file, its status in `info`. The open does
// not wait: on a FIFO without a peer (or a device that waits for a carrier) a plain open() would
// block for ever, so it is made non-blocking and, once fstat has shown a regular file, switched
// back to blocking I/O.
posix::Descriptor OpenRegularFile(const std::string& path, int access, struct stat& info) {
  posix::Descriptor file = posix::Open(path.c_str(), access | O_NONBLOCK | O_NOCTTY);
  if (!file.valid()) return file;
  const posix::SystemCalls& calls = posix::Calls();
  const int flags = calls.fcntl(file.get(), F_GETFL, 0);
  if (calls.fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      calls.fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    file.Close();
  }
  return file;
}

// Creates a new file beside `path` exclusively, under a random name that nobody else can have
// made first; returns its descriptor and leaves its path in `made`.
posix::Descriptor CreateTemporaryBeside(const std::string& path, mode_t mode, std::string& made) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = path.substr(0, slash + 1);
  // Cut the base so that the temporary's own component fits the 255-byte limit.
  const std::string base = "." + path.substr(slash + 1, 200) + ".tmp-";
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8] = {};
    if (posix::Calls().getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      break;
    }
    std::string name = dir + base;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    posix::Descriptor fd =
        posix::Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd.valid()) {
      made = name;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return posix::Descriptor();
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
  if (posix::Calls().unlink(path.c_str()) == 0) return true;
  return NativePath(path) && posix::Calls().rmdir(path.c_str()) == 0;
}

bool TFileName::Move(const TFileName& newName, unsigned long /*how*/) {
  std::string from;
  std::string to;
  return NativePath(from) && newName.NativePath(to) &&
         posix::RenameNoReplace(from.c_str(), to.c_str());
}

bool TFileName::Copy(const TFileName& target, bool onlyExisting) const {
  std::string from;
  std::string to;
  if (!NativePath(from) || !target.NativePath(to)) return false;

  struct stat source {};
  posix::Descriptor in = OpenRegularFile(from, O_RDONLY, source);
  if (!in.valid()) return false;

  // The file that ends up holding the copy: the target, or the file that a target link names
  // (the link itself stays). An existing one must be a regular file that this process could
  // write in place, and not the source itself.
  const posix::SystemCalls& calls = posix::Calls();
  struct stat entry {};
  bool exists = calls.lstat(to.c_str(), &entry) == 0;
  if (!exists && errno != ENOENT) return false;
  if (!exists && onlyExisting) return false;
  std::string dest = to;
  if (exists && S_ISLNK(entry.st_mode)) {
    std::vector<char> resolved(PATH_MAX + 1);
    if (calls.realpath(to.c_str(), resolved.data()) == nullptr) return false;  // dangling or a loop
    dest = resolved.data();
  }
  struct stat existing {};
  if (exists) {
    posix::Descriptor out = OpenRegularFile(dest, O_WRONLY, existing);
    if (!out.valid()) return false;
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return false;
  }

  // Written beside the target and renamed over it only when complete and on disk, so that a
  // failure (a full disk, say) leaves an old target whole and nothing else behind.
  std::string temporary;
  posix::Descriptor out = CreateTemporaryBeside(dest, exists ? 0600 : 0666, temporary);
  if (!out.valid()) return false;
  bool ok = true;
  if (exists) {
    // Owner first: a change of owner clears the set-id bits that fchmod then puts back. Only a
    // privileged process may give a file away; for the others the owner stays this process.
    ok = (calls.fchown(out.get(), existing.st_uid, existing.st_gid) == 0 || errno == EPERM) &&
         calls.fchmod(out.get(), existing.st_mode & 07777) == 0;
  }
  ok = ok && CopyAll(in.get(), out.get()) && posix::Sync(out.get());
  ok = out.Close() && ok;
  // A new target must not replace a file that someone made meanwhile.
  ok = ok && (exists ? posix::Rename(temporary.c_str(), dest.c_str())
                     : posix::RenameNoReplace(temporary.c_str(), dest.c_str()));
  if (!ok) {
    calls.unlink(temporary.c_str());
    return false;
  }
  // Makes the rename durable; a file system that cannot sync a directory has nothing more to do,
  // and the copy is complete either way.
  posix::SyncDirectoryOf(dest);
  return true;
}

bool TFileName::CreateDir() const {
  std::string path;
  return NativePath(path) && posix::Calls().mkdir(path.c_str(), 0777) == 0;
}

bool TFileName::ChangeDir() const {
  std::string path;
  return NativePath(path) && posix::Calls().chdir(path.c_str()) == 0;
}

TFileNameIterator::TFileNameIterator(const string& pattern) : Find(), Done(false) {
  // The search reads a C string: a NUL inside would cut the pattern to another one.
  if (pattern.find('\0') != string::npos ||
      platform::FindFirst(pattern.c_str(), platform::kAllEntries, &Find) != 0) {
    Done = true;
  }
}

TFileNameIterator::~TFileNameIterator() { platform::FindClose(&Find); }

TFileNameIterator& TFileNameIterator::operator++() {
  if (platform::FindNext(&Find) != 0) Done = true;
  return *this;
}

}  // namespace torva
