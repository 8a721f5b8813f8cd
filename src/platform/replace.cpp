// SPDX-License-Identifier: MIT
// The atomic file replacement of replace.h: link rule, checks of the existing file, the
// exclusive temporary, removal of stale temporaries, sync, rename and directory sync.
#include "platform/replace.h"

#include <torva/platform/files.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace torva {
namespace platform {
namespace {

using posix::Calls;

constexpr const char kTemporaryTag[] = ".tmp.";
constexpr std::size_t kRandomLetters = 8;
constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A file name component has at most 255 bytes; the base keeps room for the tag, a pid of at
// most 10 digits, a dot and the random letters.
constexpr std::size_t kMaxBase = 255 - (sizeof kTemporaryTag - 1) - 10 - 1 - kRandomLetters;

std::string BaseOf(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1).substr(0, kMaxBase);
}

// True for `name` = `<base>.tmp.<pid>.<random letters>`, a temporary of the file `base`.
bool IsTemporaryOf(const std::string& base, const char* name, pid_t* pid) {
  const std::string prefix = base + kTemporaryTag;
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* p = name + prefix.size();
  unsigned long long number = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9' && number <= INT_MAX; ++p) number = number * 10 + (*p - '0');
  if (p == digits || *p != '.' || number == 0 || number > INT_MAX) return false;
  const char* random = ++p;
  while (*p != '\0' && std::strchr(kLetters, *p) != nullptr) ++p;
  if (*p != '\0' || static_cast<std::size_t>(p - random) != kRandomLetters) return false;
  *pid = static_cast<pid_t>(number);
  return true;
}

// Removes the temporaries of `path` whose writer's process is gone: it can no longer rename
// them, so nobody needs them. One whose pid a new process has taken is kept, to be safe.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string base = BaseOf(path);
  const posix::SystemCalls& calls = Calls();
  DIR* listing = calls.opendir(posix::DirectoryOf(path).c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = calls.readdir(listing)) {
    pid_t pid = 0;
    if (!IsTemporaryOf(base, entry->d_name, &pid) || pid == getpid()) continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (calls.fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      calls.unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  calls.closedir(listing);
}

// Creates the temporary of `target` exclusively, never through a link; its name in `made`.
posix::Descriptor CreateTemporary(const std::string& target, mode_t mode, std::string* made) {
  const std::string prefix = posix::DirectoryOf(target) + "/" + BaseOf(target) + kTemporaryTag +
                             std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomLetters] = {};
    if (Calls().getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
    std::string name = prefix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    posix::Descriptor fd =
        posix::Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd.valid()) {
      *made = std::move(name);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return posix::Descriptor();
}

}  // namespace

std::string ReplacementTarget(const std::string& path) {
  struct stat info {};
  const posix::SystemCalls& calls = Calls();
  if (calls.lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? path : std::string();
  }
  if (!S_ISLNK(info.st_mode)) return path;
  char* real = calls.realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();  // dangling (ENOENT) or a loop (ELOOP)
  std::string target = real;
  std::free(real);
  return target;
}

bool Replaceable(const std::string& target) {
  struct stat info {};
  const posix::SystemCalls& calls = Calls();
  if (calls.lstat(target.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // Rename needs only the directory's permission: a file its owner made read-only is refused
  // here, and for root, whom the access check always passes, by the bits themselves.
  if ((info.st_mode & 0222) == 0 ||
      calls.faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : out_(std::move(other.out_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      existing_(other.existing_),
      existed_(other.existed_),
      failed_(other.failed_) {
  other.temporary_.clear();
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Abort();
    out_ = std::move(other.out_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    existing_ = other.existing_;
    existed_ = other.existed_;
    failed_ = other.failed_;
    other.temporary_.clear();
  }
  return *this;
}

bool FileReplacement::Begin(const std::string& path, mode_t newMode, bool onlyExisting) {
  Abort();
  failed_ = false;
  existed_ = false;
  target_ = ReplacementTarget(path);
  if (target_.empty()) return false;
  if (!Replaceable(target_)) return false;
  existed_ = Calls().lstat(target_.c_str(), &existing_) == 0;
  if (!existed_ && (errno != ENOENT || onlyExisting)) return false;
  RemoveStaleTemporaries(target_);
  out_ = CreateTemporary(target_, existed_ ? 0600 : newMode, &temporary_);
  if (!out_.valid()) return false;
  if (existed_) {
    // Owner first: a change of owner clears the set-id bits that fchmod then puts back. Only a
    // privileged process may give a file away; for the others the owner stays this process.
    const posix::SystemCalls& calls = Calls();
    const bool ok =
        (calls.fchown(out_.get(), existing_.st_uid, existing_.st_gid) == 0 || errno == EPERM) &&
        calls.fchmod(out_.get(), existing_.st_mode & 07777) == 0;
    if (!ok) {
      const int error = errno;
      Abort();
      errno = error;
      return false;
    }
  }
  return true;
}

bool FileReplacement::Write(const void* data, std::size_t size) {
  if (!out_.valid() || failed_) {
    if (!out_.valid()) errno = EBADF;
    return false;
  }
  if (!posix::WriteAll(out_.get(), data, size)) failed_ = true;
  return !failed_;
}

bool FileReplacement::TargetIs(const struct stat& info) const {
  return existed_ && existing_.st_dev == info.st_dev && existing_.st_ino == info.st_ino;
}

bool FileReplacement::Commit() {
  if (!out_.valid()) {
    errno = EBADF;
    return false;
  }
  bool ok = !failed_ && posix::Sync(out_.get());
  ok = out_.Close() && ok;
  // A new target must not replace a file that someone made meanwhile.
  ok = ok && (existed_ ? posix::Rename(temporary_.c_str(), target_.c_str())
                       : posix::RenameNoReplace(temporary_.c_str(), target_.c_str()));
  if (!ok) {
    const int error = errno;
    Abort();
    errno = error;
    return false;
  }
  temporary_.clear();
  return posix::SyncDirectoryOf(target_);
}

void FileReplacement::Abort() noexcept {
  const int error = errno;
  out_.Close();
  if (!temporary_.empty()) Calls().unlink(temporary_.c_str());
  temporary_.clear();
  errno = error;
}

bool ReplaceFileContents(const char* path, const void* bytes, std::size_t size) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return false;
  }
  FileReplacement out;
  return out.Begin(path) && out.Write(bytes, size) && out.Commit();
}

}  // namespace platform
}  // namespace torva
