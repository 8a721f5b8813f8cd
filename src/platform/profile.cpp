// SPDX-License-Identifier: MIT
// The six profile services: a cache of parsed files, refreshed by a shared change counter and by
// the files' status; writes that replace the file atomically under a lock shared by every process.
#include <torva/platform/directories.h>
#include <torva/platform/profile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "platform/posix.h"
#include "platform/replace.h"

namespace torva::platform {
namespace {

using posix::Calls;
using posix::Descriptor;

constexpr const char* kMainProfile = "win.ini";
constexpr const char* kLockSuffix = ".lock";
constexpr std::size_t kCounterBytes = sizeof(std::uint64_t);
// How stale a parsed copy may get before the file's status is checked again, for changes made by
// programs other than this library (whose writers bump the counter instead), and for the first
// write of this library to a file that had no lock file when it was read.
constexpr long kStatusIntervalNs = 2'000'000;
constexpr std::size_t kMaxCachedFiles = 64;
// How long a writer waits for another process's lock before it gives up (stated in profile.h).
constexpr long long kLockWaitNs = 5'000'000'000LL;

// What identifies one version of a file on disk. A write by rename always gives a new inode.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
  bool operator!=(const Stamp& other) const { return !(*this == other); }
};

Stamp StampOf(const struct stat& info) {
  Stamp stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  stamp.changed = info.st_ctim;
  return stamp;
}

Stamp StampOfPath(const std::string& path) {
  struct stat info {};
  return Calls().stat(path.c_str(), &info) == 0 ? StampOf(info) : Stamp{};
}

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// The whole content of `path`. False when the file exists but cannot be read; a missing file
// reads as empty with `stamp.exists` false.
bool ReadWhole(const std::string& path, std::string* bytes, Stamp* stamp, mode_t* mode) {
  bytes->clear();
  *stamp = Stamp{};
  // Without blocking, so that a FIFO in the file's place is refused instead of waited on.
  const Descriptor fd = posix::Open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (!fd.valid()) return errno == ENOENT;
  struct stat info {};
  if (Calls().fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (mode != nullptr) *mode = info.st_mode & 07777;
  if (!posix::ReadAll(fd.get(), *bytes, bytes->max_size(), static_cast<std::size_t>(info.st_size)))
    return false;
  *stamp = StampOf(info);
  return true;
}

// Opens `lockPath` as this library's own lock file, or gives none: never through a link, never
// blocking on a FIFO, and only a regular file of one name of at most the counter's size (0 for a
// writer that has not yet written the counter, or for one that something else has truncated; a
// writer repairs it under the lock). Anything else is not ours to write.
Descriptor OpenLockFile(const std::string& lockPath, int flags, struct stat* info) {
  Descriptor fd = posix::Open(lockPath.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (!fd.valid()) return fd;
  if (Calls().fstat(fd.get(), info) != 0 || !S_ISREG(info->st_mode) || info->st_nlink != 1 ||
      static_cast<std::size_t>(info->st_size) > kCounterBytes) {
    fd.Close();
    errno = EINVAL;
  }
  return fd;
}

// Reads the change counter of an open lock file; false when the file is shorter than the
// counter. pread, not a mapping: another program may truncate the file at any moment, and a
// mapped page beyond the end of a file raises SIGBUS on the next access.
bool ReadCounter(int fd, std::uint64_t* value) {
  return Calls().pread(fd, value, sizeof *value, 0) == static_cast<ssize_t>(sizeof *value);
}

// The change counter in `<file>.lock`, which every writer of the library (any process) bumps
// under the lock; a reader holds the file open and reads the counter at each read.
class Counter {
 public:
  bool attached() const { return fd_.valid(); }

  // Opens the counter of `lockPath` for reading when that file exists and is ours; never
  // creates or changes it. When it is not attached, readers check the file's status instead.
  void AttachExisting(const std::string& lockPath) {
    if (fd_.valid() || lockPath.empty()) return;
    struct stat info {};
    fd_ = OpenLockFile(lockPath, O_RDONLY, &info);
  }

  // The counter, or false when it cannot be read (a lock file truncated meanwhile).
  bool Load(std::uint64_t* value) const { return ReadCounter(fd_.get(), value); }

 private:
  Descriptor fd_;
};

struct CachedFile {
  std::string path;
  ProfileText text;
  Stamp stamp;
  Counter counter;
  std::uint64_t generation = 0;
  long long checkedNs = 0;

  void Reload() {
    const std::string target = ReplacementTarget(path);
    if (!target.empty()) counter.AttachExisting(target + kLockSuffix);
    if (!counter.attached() || !counter.Load(&generation)) generation = 0;
    std::string bytes;
    Stamp fresh;
    if (!ReadWhole(path, &bytes, &fresh, nullptr)) {
      bytes.clear();
      fresh =
          StampOfPath(path);  // present but unreadable: remember it so as not to retry each time
    }
    text = ProfileText(std::move(bytes));
    stamp = fresh;
    checkedNs = NowNs();
  }

  // Brings the parsed copy up to date with the file on disk.
  // A file without a readable counter (none of this library's writers has touched it, or its lock
  // file was cut short) is checked by its status, once an interval.
  void Refresh() {
    std::uint64_t current = 0;
    const bool counted = counter.attached() && counter.Load(&current);
    if (counted && current != generation) {
      Reload();
      return;
    }
    const long long now = NowNs();
    // A stat on every read cost 25 times a read from a counted file.
    if (now - checkedNs < kStatusIntervalNs) return;
    checkedNs = now;
    if (StampOfPath(path) != stamp) Reload();
  }
};

class Cache {
 public:
  // The entry for `path`, up to date. Call with `mutex` held.
  CachedFile& Fresh(std::string_view path) {
    CachedFile& entry = Entry(path);
    entry.Refresh();
    return entry;
  }

  // The entry for `path` without reading it; the caller fills it.
  CachedFile& Entry(std::string_view path) {
    if (last_ != nullptr && last_->path == path) return *last_;
    auto found = files_.find(std::string(path));
    if (found == files_.end()) {
      if (files_.size() >= kMaxCachedFiles) files_.clear();
      auto entry = std::make_unique<CachedFile>();
      entry->path = std::string(path);
      entry->Reload();
      found = files_.emplace(entry->path, std::move(entry)).first;
    }
    last_ = found->second.get();
    return *last_;
  }

  std::mutex mutex;

 private:
  std::unordered_map<std::string, std::unique_ptr<CachedFile>> files_;
  CachedFile* last_ = nullptr;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: a service may run during exit processing
  return *cache;
}

// Held while a process rewrites a file; released (with the descriptor closed) on destruction. A
// fresh descriptor per write keeps a forked child from sharing the parent's lock. A writer stopped
// while it holds the lock holds up the others for kLockWaitNs at most.
// Once held, a lock file without a whole counter (new, truncated by another program, or cut
// short) gets one written, so that a later bump needs no new blocks on a full disk; a counter left
// as a hole by an older writer is written over with its own value.
class WriteLock {
 public:
  explicit WriteLock(const std::string& lockPath) {
    struct stat info {};
    canWrite_ = true;
    fd_ = OpenLockFile(lockPath, O_RDWR | O_CREAT, &info);
    if (!fd_.valid() && (errno == EACCES || errno == EROFS)) {
      canWrite_ = false;
      fd_ = OpenLockFile(lockPath, O_RDONLY, &info);
    }
    if (!fd_.valid()) return;
    if (!Acquire() || (canWrite_ && !RepairCounter())) fd_.Close();
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool held() const { return fd_.valid(); }

  // Adds one to the counter, so that every reader sees the change at its next read; the new
  // value in `value`. False when the lock file could not be written (the change is then seen by
  // the readers' status checks).
  bool Bump(std::uint64_t* value) {
    if (!canWrite_ || !ReadCounter(fd_.get(), value)) return false;
    ++*value;
    return Calls().pwrite(fd_.get(), value, sizeof *value, 0) ==
           static_cast<ssize_t>(sizeof *value);
  }

 private:
  // Waits for the lock by polling, so that the wait can end. Writers that finish meanwhile bump
  // the counter: while they do, the holder is not stuck and the wait goes on, which keeps busy
  // writers from failing; only kLockWaitNs without any finished write gives up.
  bool Acquire() {
    std::uint64_t seen = Counted();
    long long deadline = NowNs() + kLockWaitNs;
    useconds_t pause = 50;
    for (;;) {
      if (Calls().flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      const long long now = NowNs();
      if (now >= deadline) {
        const std::uint64_t current = Counted();
        if (current == seen) return false;
        seen = current;
        deadline = now + kLockWaitNs;
      }
      usleep(pause);
      if (pause < 1000) pause *= 2;
    }
  }

  // The counter's value as a plain read sees it; 0 when it has not been written.
  std::uint64_t Counted() const {
    std::uint64_t word = 0;
    return ReadCounter(fd_.get(), &word) ? word : 0;
  }

  // Makes the counter whole, with blocks of its own; fails on a full file system, or when the
  // file has another name meanwhile. A counter that is missing or cut short starts again from the
  // clock, not from 0, so that a reader whose copy carries a small count does not take the new
  // count for the one it has seen.
  bool RepairCounter() {
    const posix::SystemCalls& calls = Calls();
    struct stat info {};
    if (calls.fstat(fd_.get(), &info) != 0 || info.st_nlink != 1) return false;
    const bool whole = static_cast<std::size_t>(info.st_size) == kCounterBytes;
    if (whole && info.st_blocks != 0) return true;
    std::uint64_t word = 0;
    if (whole) {
      if (!ReadCounter(fd_.get(), &word)) return false;
    } else if (static_cast<std::size_t>(info.st_size) < kCounterBytes) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      word = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
             static_cast<std::uint64_t>(now.tv_nsec);
    } else {
      return false;
    }
    if (calls.pwrite(fd_.get(), &word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) {
      return false;
    }
    return calls.fstat(fd_.get(), &info) == 0 &&
           static_cast<std::size_t>(info.st_size) == kCounterBytes;
  }

  // Closing the only descriptor (when the lock goes) releases the lock.
  Descriptor fd_;
  bool canWrite_ = true;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int CopyText(const char* text, std::size_t length, char* buffer, std::size_t size) {
  const std::size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n > INT_MAX ? INT_MAX : n);
}

// Names each ended by a zero, the list by a second zero, cut to fit (R8, R9).
int CopyList(const std::vector<std::string>& names, char* buffer, std::size_t size) {
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t used = 0;
  for (const std::string& name : names) {
    if (used + name.size() + 1 + 1 > size) {
      // `used` is at most size - 1 here: the previous name fitted with room for the final zero.
      const std::size_t room = used < size - 2 ? size - 2 - used : 0;
      std::memcpy(buffer + used, name.data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return static_cast<int>(size - 2 > INT_MAX ? INT_MAX : size - 2);
    }
    std::memcpy(buffer + used, name.data(), name.size());
    used += name.size();
    buffer[used++] = '\0';
  }
  buffer[used] = '\0';
  if (used == 0 && size > 1) buffer[1] = '\0';
  return static_cast<int>(used > INT_MAX ? INT_MAX : used);
}

// Leading blanks, an optional sign, decimal digits, wrapping modulo 2^32 (R10).
int ParseInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(static_cast<std::int32_t>(value));
}

std::string MainProfilePath() { return ProfilePath(kMainProfile); }

// A name that is already an absolute path with nothing to resolve stands for itself, which
// spares a read building a new string.
bool IsCleanAbsolute(std::string_view name) {
  if (name.size() < 2 || name.front() != '/' || name.back() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  std::size_t pos = 1;
  while (pos <= name.size()) {
    std::size_t end = name.find('/', pos);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = end + 1;
  }
  return true;
}

// A relative name (one with a directory part, not starting at the root) as this thread last
// resolved it against the current directory.
struct ResolvedRelative {
  std::string name;
  std::string path;
  long long checkedNs = 0;
};

ResolvedRelative& LastRelative() {
  thread_local ResolvedRelative last;
  return last;
}

bool IsRelativeWithDirectory(const char* file) {
  return file != nullptr && file[0] != '/' && file[0] != '\\' &&
         std::strpbrk(file, "/\\") != nullptr;
}

// The path of `file` for a read: `file` itself when clean, else resolved into `storage`.
// The last clean name of this thread is remembered, as programs read one file many times, and
// so is the last relative name with the path it resolved to. The current directory is asked for
// again (getcwd) when that path is older than kStatusIntervalNs, the interval at which a cached
// file's status is checked: a relative read costs no system call in between, and a change of
// directory is seen by the reads that start that interval after it at the latest, and at once
// by a read after a write of this thread (which resolves the name afresh).
std::string_view ReadPath(const char* file, std::string* storage) {
  thread_local std::string lastClean;
  if (file != nullptr && !lastClean.empty() && lastClean == file) return lastClean;
  if (file != nullptr && IsCleanAbsolute(file)) {
    lastClean = file;
    return lastClean;
  }
  if (!IsRelativeWithDirectory(file)) {
    *storage = ProfilePath(file);
    return *storage;
  }
  ResolvedRelative& lastRelative = LastRelative();
  const long long now = NowNs();
  if (lastRelative.name != file || now - lastRelative.checkedNs >= kStatusIntervalNs) {
    lastRelative.path = ProfilePath(file);
    lastRelative.name = file;
    lastRelative.checkedNs = now;
  }
  return lastRelative.path;
}

}  // namespace

std::string ProfilePath(const char* file) {
  if (file == nullptr || *file == '\0') return std::string();
  if (std::strpbrk(file, "/\\") == nullptr) {
    const std::string dir = WindowsDirectory();
    return dir.empty() ? std::string() : dir + "/" + file;
  }
  return detail::AbsoluteLexical(file);
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                            std::size_t size, const char* file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string storage;
  const std::string_view path = ReadPath(file, &storage);
  Cache& cache = TheCache();
  if (!path.empty()) {
    std::lock_guard<std::mutex> hold(cache.mutex);
    const ProfileText& text = cache.Fresh(path).text;
    if (section == nullptr) return CopyList(text.SectionNames(), buffer, size);
    if (key == nullptr) return CopyList(text.KeyNames(section), buffer, size);
    if (const std::string* value = text.Find(section, key)) {
      return CopyText(value->data(), value->size(), buffer, size);
    }
  } else if (section == nullptr || key == nullptr) {
    return CopyList({}, buffer, size);
  }
  if (def == nullptr) def = "";
  std::size_t length = std::strlen(def);
  while (length > 0 && IsBlank(def[length - 1])) --length;
  return CopyText(def, length, buffer, size);
}

int GetProfileString(const char* section, const char* key, const char* def, char* buffer,
                     std::size_t size) {
  return GetPrivateProfileString(section, key, def, buffer, size, MainProfilePath().c_str());
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
  if (section == nullptr || key == nullptr) return def;
  std::string storage;
  const std::string_view path = ReadPath(file, &storage);
  if (path.empty()) return def;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  const std::string* value = cache.Fresh(path).text.Find(section, key);
  return value == nullptr ? def : ParseInteger(*value);
}

int GetProfileInt(const char* section, const char* key, int def) {
  return GetPrivateProfileInt(section, key, def, MainProfilePath().c_str());
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  // Every write is on disk before it returns, so there is never anything left to flush.
  if (section == nullptr && key == nullptr && value == nullptr) return true;
  if (section == nullptr) return false;
  if (!ProfileText::SafeSection(section) || (key != nullptr && !ProfileText::SafeKey(key)) ||
      (key != nullptr && value != nullptr && !ProfileText::SafeValue(value))) {
    return false;
  }
  const std::string path = ProfilePath(file);
  if (path.empty()) return false;
  if (IsRelativeWithDirectory(file)) {
    ResolvedRelative& lastRelative = LastRelative();
    lastRelative.name = file;
    lastRelative.path = path;
    lastRelative.checkedNs = NowNs();
  }
  const std::string target = ReplacementTarget(path);
  if (target.empty()) return false;

  WriteLock lock(target + kLockSuffix);
  if (!lock.held()) return false;

  std::string before;
  Stamp stamp;
  if (!ReadWhole(target, &before, &stamp, nullptr)) return false;
  // Also when nothing changes: a write to a file that could not be replaced is refused.
  if (stamp.exists && !Replaceable(target)) return false;
  ProfileText text(before);
  if (key == nullptr) {
    text.RemoveSection(section);
  } else if (value == nullptr) {
    text.RemoveKey(section, key);
  } else {
    text.Set(section, key, value);
  }
  const bool changed =
      text.Bytes() != before || (!stamp.exists && key != nullptr && value != nullptr);
  if (changed) {
    FileReplacement replacement;
    if (!replacement.Begin(target) ||
        !replacement.Write(text.Bytes().data(), text.Bytes().size()) || !replacement.Commit()) {
      return false;
    }
  }
  std::uint64_t count = 0;
  const bool bumped = changed && lock.Bump(&count);

  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  CachedFile& entry = cache.Entry(path);
  // Read from a descriptor of its own: the lock must go with the lock's descriptor.
  entry.counter.AttachExisting(target + kLockSuffix);
  if (!bumped && !(entry.counter.attached() && entry.counter.Load(&count))) count = 0;
  entry.generation = count;
  entry.text = std::move(text);
  entry.stamp = StampOfPath(path);
  entry.checkedNs = NowNs();
  return true;
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
  return WritePrivateProfileString(section, key, value, MainProfilePath().c_str());
}

}  // namespace torva::platform
