// The six profile services: a cache of parsed files, refreshed by a shared change counter and by
// the files' status; writes that replace the file atomically under a lock shared by every process.
#include <torva/platform/directories.h>
#include <torva/platform/profile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/paths.h"

namespace torva::platform {
namespace {

constexpr const char* kMainProfile = "win.ini";
constexpr const char* kLockSuffix = ".lock";
constexpr std::size_t kCounterBytes = sizeof(std::uint64_t);
// How stale a parsed copy may get before the file's status is checked again, for changes made by
// programs other than this library (whose writers bump the counter instead).
constexpr long kStatusIntervalNs = 2'000'000;
constexpr std::size_t kMaxCachedFiles = 64;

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
  return stat(path.c_str(), &info) == 0 ? StampOf(info) : Stamp{};
}

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole content of `path`. False when the file exists but cannot be read; a missing file
// reads as empty with `stamp.exists` false.
bool ReadWhole(const std::string& path, std::string* bytes, Stamp* stamp, mode_t* mode) {
  bytes->clear();
  *stamp = Stamp{};
  FileDescriptor fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return errno == ENOENT;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (mode != nullptr) *mode = info.st_mode & 07777;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
  *stamp = StampOf(info);
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  FileDescriptor fd(OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY));
  return fd.get() >= 0 && fsync(fd.get()) == 0;
}

// The change counter in `<file>.lock`, mapped shared so that every process sees every writer's
// increment at once.
class Counter {
 public:
  Counter() = default;
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;
  ~Counter() {
    if (word_ != nullptr) munmap(word_, kCounterBytes);
  }

  bool attached() const { return word_ != nullptr; }
  bool writable() const { return writable_; }

  // Maps the counter of an open lock file, growing the file to hold it when `fd` may write.
  void Attach(int fd, bool canWrite) {
    if (word_ != nullptr) return;
    struct stat info {};
    if (fstat(fd, &info) != 0) return;
    if (static_cast<std::size_t>(info.st_size) < kCounterBytes) {
      if (!canWrite || ftruncate(fd, kCounterBytes) != 0) return;
    }
    void* map = mmap(nullptr, kCounterBytes, canWrite ? PROT_READ | PROT_WRITE : PROT_READ,
                     MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return;
    word_ = static_cast<std::uint64_t*>(map);
    writable_ = canWrite;
  }

  // Maps the counter of `lockPath` when that file exists; never creates it.
  void AttachExisting(const std::string& lockPath) {
    if (word_ != nullptr) return;
    FileDescriptor fd(OpenRetrying(lockPath.c_str(), O_RDWR));
    if (fd.get() >= 0) {
      Attach(fd.get(), true);
      return;
    }
    FileDescriptor readOnly(OpenRetrying(lockPath.c_str(), O_RDONLY));
    if (readOnly.get() >= 0) Attach(readOnly.get(), false);
  }

  std::uint64_t Load() const { return __atomic_load_n(word_, __ATOMIC_ACQUIRE); }
  std::uint64_t Bump() { return __atomic_add_fetch(word_, 1, __ATOMIC_ACQ_REL); }

 private:
  std::uint64_t* word_ = nullptr;
  bool writable_ = false;
};

// The file a write goes to: the target of a symbolic link, so that the link itself stays.
std::string WriteTarget(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return path;
}

struct CachedFile {
  std::string path;
  ProfileText text;
  Stamp stamp;
  Counter counter;
  std::uint64_t generation = 0;
  long long checkedNs = 0;

  void Reload() {
    counter.AttachExisting(WriteTarget(path) + kLockSuffix);
    generation = counter.attached() ? counter.Load() : 0;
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
  void Refresh() {
    if (counter.attached() && counter.Load() != generation) {
      Reload();
      return;
    }
    const long long now = NowNs();
    if (counter.attached() && now - checkedNs < kStatusIntervalNs) return;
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
// fresh descriptor per write keeps a forked child from sharing the parent's lock.
class WriteLock {
 public:
  explicit WriteLock(const std::string& lockPath) {
    fd_ = OpenRetrying(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd_ < 0) fd_ = OpenRetrying(lockPath.c_str(), O_RDONLY);
    if (fd_ < 0) return;
    int rc;
    do {
      rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the lock
  }

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes `bytes` to a new file beside `path`, syncs it and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool existed, mode_t mode) {
  // Shared by writers of different files, which hold different locks and run together.
  static std::atomic<unsigned> sequence{0};
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp =
        path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(sequence.fetch_add(1) + 1);
    raw = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, existed ? (mode & 0666) : 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  bool ok = (!existed || fchmod(raw, mode) == 0) && WriteAll(raw, bytes) && fsync(raw) == 0;
  ok = (close(raw) == 0) && ok;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return SyncDirectoryOf(path);
}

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

// The path of `file` for a read: `file` itself when clean, else resolved into `storage`.
// The last clean name of this thread is remembered, as programs read one file many times.
std::string_view ReadPath(const char* file, std::string* storage) {
  thread_local std::string lastClean;
  if (file != nullptr && !lastClean.empty() && lastClean == file) return lastClean;
  if (file != nullptr && IsCleanAbsolute(file)) {
    lastClean = file;
    return lastClean;
  }
  *storage = ProfilePath(file);
  return *storage;
}

}  // namespace

std::string ProfilePath(const char* file) {
  if (file == nullptr || *file == '\0') return std::string();
  if (std::strpbrk(file, "/\\") == nullptr) {
    const std::string dir = WindowsDirectory();
    return dir.empty() ? std::string() : dir + "/" + file;
  }
  return paths::AbsoluteLexical(file);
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
  const std::string target = WriteTarget(path);

  WriteLock lock(target + kLockSuffix);
  if (!lock.held()) return false;

  std::string before;
  Stamp stamp;
  mode_t mode = 0666;
  if (!ReadWhole(target, &before, &stamp, &mode)) return false;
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
  if (changed && !ReplaceFile(target, text.Bytes(), stamp.exists, mode)) return false;

  Cache& cache = TheCache();
  std::lock_guard<std::mutex> hold(cache.mutex);
  CachedFile& entry = cache.Entry(path);
  // Mapped from a descriptor of its own: a mapping keeps its file description open, and the lock
  // must go with the lock's descriptor.
  entry.counter.AttachExisting(target + kLockSuffix);
  if (changed && entry.counter.attached() && entry.counter.writable()) entry.counter.Bump();
  entry.generation = entry.counter.attached() ? entry.counter.Load() : 0;
  entry.text = std::move(text);
  entry.stamp = StampOfPath(path);
  entry.checkedNs = NowNs();
  return true;
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
  return WritePrivateProfileString(section, key, value, MainProfilePath().c_str());
}

}  // namespace torva::platform
