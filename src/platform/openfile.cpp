// SPDX-License-Identifier: MIT
#include <torva/platform/directories.h>
#include <torva/platform/openfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "platform/posix.h"

namespace torva::platform {
namespace {

// Turns a file name into an absolute path in an OFSTRUCT and reports 0 or -1; no descriptor is
// opened. OpenFile takes two styles: OF_PARSE only normalises the name, while OF_EXIST also needs
// a readable regular file there. A bare name is tried in each search directory in turn, and the
// first hit wins. Results leave through Succeed or Fail, which set nErrCode.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kBadName = 3;
constexpr std::size_t kMaxComponent = 255;

bool ComponentsFit(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > kMaxComponent) return false;
    start = end + 1;
  }
  return true;
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  return posix::Calls().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         posix::Calls().faccessat(AT_FDCWD, path.c_str(), R_OK, 0) == 0;
}

std::string ProgramDirectory() {
  std::vector<char> exe(4096);
  const ssize_t n = posix::Calls().readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return std::string();
  std::string path(exe.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// `name` inside `dir`, joined by one slash, built in one allocation.
std::string InDirectory(const std::string& dir, const std::string& name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir).append(1, '/').append(name);
  return path;
}

// Where a bare name is looked for after the current directory, in order.
std::vector<std::string> FurtherSearchDirectories() {
  std::vector<std::string> dirs = {WindowsDirectory(), SystemDirectory(), ProgramDirectory()};
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      dirs.push_back(end > start ? list.substr(start, end - start) : std::string("."));
      start = end + 1;
    }
  }
  return dirs;
}

int Fail(OFSTRUCT* info, std::uint16_t code) {
  if (info != nullptr) info->nErrCode = code;
  return -1;
}

// Copies the terminator too, with no bound of its own: callers must first check that path.size()
// is below sizeof szPathName.
int Succeed(OFSTRUCT* info, const std::string& path) {
  std::memcpy(info->szPathName, path.c_str(), path.size() + 1);
  info->nErrCode = 0;
  info->fFixedDisk = 1;
  return 0;
}

}  // namespace

int OpenFile(const char* name, OFSTRUCT* info, std::uint16_t style) {
  if (info == nullptr) return -1;
  if (name == nullptr || *name == '\0') return Fail(info, kBadName);
  const std::string text = name;

  if (style == OF_PARSE) {
    const std::string full = detail::AbsoluteLexical(text);
    if (full.empty() || full.size() >= sizeof info->szPathName || !ComponentsFit(full)) {
      return Fail(info, kBadName);
    }
    return Succeed(info, full);
  }
  if (style != OF_EXIST) return Fail(info, kBadName);

  // The name as it stands, relative to the current directory, first: for a bare name that is the
  // first place searched, and the other places (which cost a link read of the program and the
  // split of $PATH) are only listed when it is not there.
  const std::string here = detail::AbsoluteLexical(text);
  if (!here.empty() && here.size() < sizeof info->szPathName && IsReadableFile(here)) {
    return Succeed(info, here);
  }
  if (text.find_first_of("/\\") != std::string::npos) return Fail(info, kFileNotFound);
  for (const std::string& dir : FurtherSearchDirectories()) {
    if (dir.empty()) continue;
    const std::string candidate = detail::AbsoluteLexical(InDirectory(dir, text));
    if (candidate.empty() || candidate.size() >= sizeof info->szPathName) continue;
    if (IsReadableFile(candidate)) return Succeed(info, candidate);
  }
  return Fail(info, kFileNotFound);
}

}  // namespace torva::platform
