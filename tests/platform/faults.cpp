// SPDX-License-Identifier: MIT
#include "platform/faults.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

namespace torva_test {

namespace posix = torva::platform::posix;

// One object for the whole process, made on first use. Callers assign through the reference to
// install new faults, which also sets the counters back. The counters are plain integers without a
// lock.
Faults& ActiveFaults() {
  static Faults faults;
  return faults;
}

namespace {

// The wrappers forward through this copy, so they reach the real calls and not themselves while
// the faulty table is in place.
const posix::SystemCalls kReal = posix::RealCalls();

// Whether this call of kind `call` fails, with errno set.
bool Fails(Call call) {
  Faults& f = ActiveFaults();
  const int k = static_cast<int>(call);
  // With both counters at 0 the first attempt is interrupted and makes them 1 and 0. The retry
  // goes through and makes them 1 and 1, so the next call is interrupted again. Interrupted
  // attempts do not add to calls.
  if (f.interrupt_each && f.interrupted[k] == f.calls[k]) {
    ++f.interrupted[k];
    errno = EINTR;
    return true;
  }
  // Counted before the rules are tried, so a call that fails has a number too, and the first one
  // is 1.
  const int number = ++f.calls[k];
  // An unused rule holds kCount, which no wrapper passes, so it matches nothing. The first
  // matching rule decides the error.
  for (const Faults::Rule& rule : f.rules) {
    if (call == rule.call && (rule.at == 0 || rule.at == number)) {
      errno = rule.error;
      return true;
    }
  }
  return false;
}

int Open(const char* path, int flags, mode_t mode) {
  if (Fails(Call::kOpen)) return -1;
  const int fd = kReal.open(path, flags, mode);
  if (fd >= 0) ++ActiveFaults().opened;
  return fd;
}
ssize_t Read(int fd, void* data, std::size_t size) {
  return Fails(Call::kRead) ? -1 : kReal.read(fd, data, size);
}
ssize_t Write(int fd, const void* data, std::size_t size) {
  return Fails(Call::kWrite) ? -1 : kReal.write(fd, data, std::min(size, ActiveFaults().write_cap));
}
int Close(int fd) {
  Faults& f = ActiveFaults();
  const int k = static_cast<int>(Call::kClose);
  // Does not go through Fails: the close is counted and carried out at once, since a retry could
  // hit a descriptor number already reused. Rules for kClose have no effect in this mode.
  if (f.interrupt_each) {
    // An interrupted close still releases the descriptor.
    ++f.calls[k];
    kReal.close(fd);
    errno = EINTR;
    return -1;
  }
  if (Fails(Call::kClose)) {
    // The real close may change errno, so the injected error is kept and put back. The descriptor
    // is released even though the caller sees a failure.
    const int error = errno;
    kReal.close(fd);
    errno = error;
    return -1;
  }
  return kReal.close(fd);
}
int Fsync(int fd) { return Fails(Call::kFsync) ? -1 : kReal.fsync(fd); }
int Renameat2(const char* from, const char* to, unsigned int flags) {
  return Fails(Call::kRename) ? -1 : kReal.renameat2(from, to, flags);
}
int Link(const char* from, const char* to) {
  return Fails(Call::kLink) ? -1 : kReal.link(from, to);
}
int Unlink(const char* path) { return Fails(Call::kUnlink) ? -1 : kReal.unlink(path); }
void* Mmap(void* address, std::size_t size, int protection, int flags, int fd, off_t offset) {
  return Fails(Call::kMmap) ? MAP_FAILED : kReal.mmap(address, size, protection, flags, fd, offset);
}
int Mprotect(void* address, std::size_t size, int protection) {
  return Fails(Call::kMprotect) ? -1 : kReal.mprotect(address, size, protection);
}
int Munmap(void* address, std::size_t size) {
  // Unmapping is counted but never made to fail.
  ++ActiveFaults().calls[static_cast<int>(Call::kMunmap)];
  return kReal.munmap(address, size);
}

}  // namespace

void RunOnThread(const std::function<void()>& body, std::size_t stack_size) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&body));
  // The attributes are not needed once the thread exists, and destroying them before the check
  // covers a failed creation as well.
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  // The thread uses `body` through its address, so this function must not return before the thread
  // has ended.
  pthread_join(thread, nullptr);
}

posix::SystemCalls FaultyTable() {
  // Starting from the real table keeps each entry that is not replaced below working as usual.
  posix::SystemCalls table = kReal;
  table.open = &Open;
  table.read = &Read;
  table.write = &Write;
  table.close = &Close;
  table.fsync = &Fsync;
  table.renameat2 = &Renameat2;
  table.link = &Link;
  table.unlink = &Unlink;
  table.mmap = &Mmap;
  table.mprotect = &Mprotect;
  table.munmap = &Munmap;
  return table;
}

}  // namespace torva_test
