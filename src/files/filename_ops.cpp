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
#include <vector>

#include "platform/posix.h"
#include "platform/replace.h"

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

  // Written beside the target and renamed over it only when complete and on disk, so that a
  // failure (a full disk, say) leaves an old target whole and nothing else behind. The target
  // follows the library's replacement rule (platform/replace.h): a link to a file replaces that
  // file and keeps the link; a dangling link, a read-only file or one that is no regular file is
  // refused.
  platform::FileReplacement out;
  if (!out.Begin(to, 0666, onlyExisting) || out.TargetIs(source)) return false;
  return CopyAll(in.get(), out.descriptor()) && out.Commit();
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
