// SPDX-License-Identifier: MIT
// A stream buffer over a POSIX descriptor, with open-mode bits, a protection value and attach.
//
// One area serves both directions: while reading it is the get area, while writing the put
// area. Switching from writing to reading flushes; switching from reading to writing moves the
// descriptor back over the bytes read ahead, so the file position is always the logical one.
//
// Every system call goes through the POSIX layer (platform/posix.h), which retries interrupted
// calls and short writes, so a test can drive each step into its failure.
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix.h"

namespace torva {

namespace {

namespace posix = platform::posix;

constexpr std::size_t kDefaultArea = std::size_t{64} * 1024;
using Traits = std::char_traits<char>;

// The open(2) flags of an iostream open mode; -1 for the combinations the iostreams refuse.
int OpenFlags(std::ios_base::openmode mode) {
  using std::ios_base;
  const ios_base::openmode relevant =
      mode & (ios_base::in | ios_base::out | ios_base::trunc | ios_base::app);
  if (relevant == ios_base::out || relevant == (ios_base::out | ios_base::trunc)) {
    return O_WRONLY | O_CREAT | O_TRUNC;
  }
  if (relevant == ios_base::app || relevant == (ios_base::out | ios_base::app)) {
    return O_WRONLY | O_CREAT | O_APPEND;
  }
  if (relevant == ios_base::in) return O_RDONLY;
  if (relevant == (ios_base::in | ios_base::out)) return O_RDWR;
  if (relevant == (ios_base::in | ios_base::out | ios_base::trunc)) {
    return O_RDWR | O_CREAT | O_TRUNC;
  }
  if (relevant == (ios_base::in | ios_base::app) ||
      relevant == (ios_base::in | ios_base::out | ios_base::app)) {
    return O_RDWR | O_CREAT | O_APPEND;
  }
  return -1;
}

off_t Seek(int fd, off_t offset, int whence) { return posix::Calls().lseek(fd, offset, whence); }

}  // namespace

TFileBuf::TFileBuf() = default;

TFileBuf::~TFileBuf() {
  if (is_open()) close();
}

char* TFileBuf::area() {
  if (userSet_) return userSize_ > 0 ? userArea_ : &single_;
  if (ownArea_ == nullptr) ownArea_.reset(new (std::nothrow) char[kDefaultArea]);
  return ownArea_ != nullptr ? ownArea_.get() : &single_;
}

std::size_t TFileBuf::areaSize() const {
  if (userSet_) return userSize_ > 0 ? userSize_ : 1;
  return ownArea_ != nullptr ? kDefaultArea : 1;
}

TFileBuf* TFileBuf::open(const char* name, std::ios_base::openmode mode, int prot) {
  if (is_open() || name == nullptr) return nullptr;
  const int flags = OpenFlags(mode);
  if (flags < 0) return nullptr;
  posix::Descriptor fd = posix::Open(name, flags, static_cast<mode_t>(prot));
  if (!fd.valid()) return nullptr;
  if ((mode & std::ios_base::ate) && Seek(fd.get(), 0, SEEK_END) < 0) return nullptr;
  fd_ = fd.release();
  owned_ = true;
  readFailed_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return this;
}

// A path names the native file as given (TFileName's rule); one with no native form (the empty
// path, a backslash in it) opens nothing.
TFileBuf* TFileBuf::open(const std::filesystem::path& name, std::ios_base::openmode mode,
                         int prot) {
  const std::filesystem::path native = TFileName(name).ToPath();
  return native.empty() ? nullptr : open(native.c_str(), mode, prot);
}

TFileBuf* TFileBuf::attach(int fd) {
  struct stat info;  // fstat fails (EBADF) exactly when fd is not an open descriptor
  if (is_open() || fd < 0 || posix::Calls().fstat(fd, &info) != 0) return nullptr;
  fd_ = fd;
  owned_ = false;
  readFailed_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return this;
}

TFileBuf* TFileBuf::close() {
  if (!is_open()) return nullptr;
  // Called from the destructor, this runs TFileBuf::sync alone, never an override: that flush
  // of this buffer's own put area is the one wanted there.
  const bool flushed = sync() == 0;  // NOLINT(clang-analyzer-optin.cplusplus.VirtualCall)
  bool closed = true;
  if (owned_) closed = posix::Descriptor(fd_).Close();
  fd_ = -1;
  owned_ = false;
  readFailed_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return flushed && closed ? this : nullptr;
}

std::streambuf* TFileBuf::setbuf(char* area, std::streamsize length) {
  if (gptr() != egptr() || pptr() != pbase()) return nullptr;  // data are buffered
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  userSet_ = true;
  userArea_ = length > 0 ? area : nullptr;
  userSize_ = area != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  return this;
}

// Writes the put area out and leaves writing mode.
bool TFileBuf::flushPut() {
  if (pbase() == nullptr) return true;
  const bool ok = posix::WriteAll(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(nullptr, nullptr);
  return ok;
}

// Gives back the bytes read ahead and leaves reading mode.
bool TFileBuf::dropGet() {
  if (eback() == nullptr) return true;
  const off_t ahead = static_cast<off_t>(egptr() - gptr());
  setg(nullptr, nullptr, nullptr);
  return ahead == 0 || Seek(fd_, -ahead, SEEK_CUR) >= 0;
}

TFileBuf::int_type TFileBuf::underflow() {
  if (!is_open()) return Traits::eof();
  if (gptr() != nullptr && gptr() < egptr()) return Traits::to_int_type(*gptr());
  if (!flushPut()) return Traits::eof();
  char* base = area();
  const ssize_t got = posix::ReadSome(fd_, base, areaSize());
  readFailed_ = got < 0;
  if (got <= 0) {
    setg(nullptr, nullptr, nullptr);
    return Traits::eof();
  }
  setg(base, base, base + got);
  return Traits::to_int_type(*gptr());
}

TFileBuf::int_type TFileBuf::overflow(int_type ch) {
  if (!is_open() || !dropGet()) return Traits::eof();
  if (pbase() != nullptr && !flushPut()) return Traits::eof();
  if (Traits::eq_int_type(ch, Traits::eof())) return Traits::not_eof(ch);
  char* base = area();
  const std::size_t size = areaSize();
  if (size <= 1) {  // unbuffered: straight to the file
    const char c = Traits::to_char_type(ch);
    return posix::WriteAll(fd_, &c, 1) ? ch : Traits::eof();
  }
  setp(base, base + size);
  *pptr() = Traits::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize TFileBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize ready = egptr() - gptr();
    if (ready > 0) {
      const std::streamsize take = std::min(ready, n - done);
      std::memcpy(s + done, gptr(), static_cast<std::size_t>(take));
      gbump(static_cast<int>(take));
      done += take;
      continue;
    }
    if (!is_open()) break;
    if (static_cast<std::size_t>(n - done) >= areaSize()) {  // large: straight from the file
      if (!flushPut()) break;
      setg(nullptr, nullptr, nullptr);
      const ssize_t got = posix::ReadSome(fd_, s + done, static_cast<std::size_t>(n - done));
      readFailed_ = got < 0;
      if (got <= 0) break;
      done += got;
      continue;
    }
    if (Traits::eq_int_type(underflow(), Traits::eof())) break;
  }
  return done;
}

std::streamsize TFileBuf::xsputn(const char* s, std::streamsize n) {
  if (!is_open() || n <= 0) return 0;
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize room = epptr() - pptr();
    if (room > 0) {
      const std::streamsize put = std::min(room, n - done);
      std::memcpy(pptr(), s + done, static_cast<std::size_t>(put));
      pbump(static_cast<int>(put));
      done += put;
      continue;
    }
    if (static_cast<std::size_t>(n - done) >= areaSize()) {  // large: straight to the file
      if (!dropGet() || !flushPut()) break;
      if (!posix::WriteAll(fd_, s + done, static_cast<std::size_t>(n - done))) break;
      done = n;
      break;
    }
    if (Traits::eq_int_type(overflow(Traits::to_int_type(s[done])), Traits::eof())) break;
    ++done;
  }
  return done;
}

int TFileBuf::sync() {
  if (!is_open()) return 0;
  const bool ok = flushPut() && dropGet();
  return ok ? 0 : -1;
}

// A position query answers from the descriptor's position and what is buffered, without
// touching either; a seek first asks whether the descriptor can seek at all. So a query or seek
// that fails (a pipe, a terminal, a position before the start) leaves the buffered bytes and the
// file position as they were.
TFileBuf::pos_type TFileBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                     std::ios_base::openmode) {
  const pos_type failed = pos_type(off_type(-1));
  if (!is_open()) return failed;
  const off_t here = Seek(fd_, 0, SEEK_CUR);
  if (here < 0) return failed;
  // The logical position: the descriptor's, less what was read ahead, plus what waits to go out.
  const off_t logical =
      here - static_cast<off_t>(egptr() - gptr()) + static_cast<off_t>(pptr() - pbase());
  if (dir == std::ios_base::cur && off == 0) return pos_type(static_cast<off_type>(logical));
  if (dir == std::ios_base::beg && off < 0) return failed;
  if (dir == std::ios_base::cur && off < 0 && -off > logical) return failed;
  if (sync() != 0) return failed;
  const int whence = dir == std::ios_base::beg   ? SEEK_SET
                     : dir == std::ios_base::cur ? SEEK_CUR
                                                 : SEEK_END;
  const off_t pos = Seek(fd_, static_cast<off_t>(off), whence);
  return pos < 0 ? failed : pos_type(static_cast<off_type>(pos));
}

TFileBuf::pos_type TFileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace torva
