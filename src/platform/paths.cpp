// SPDX-License-Identifier: MIT
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix.h"

namespace torva::platform::detail {

std::string AbsoluteLexical(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text[0] != '/') {
    std::vector<char> cwd(4096);
    // A buffer that is too small fails with ERANGE and is doubled, from 4096 bytes up to a last
    // try at 2 MiB; any other error gives the empty result at once.
    while (posix::Calls().getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE || cwd.size() > (1u << 20)) return std::string();
      cwd.resize(cwd.size() * 2);
    }
    text = std::string(cwd.data()) + "/" + text;
  }
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    if (part == "..") {
      // With no component left, `..` is dropped, so "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? std::string("/") : result;
}

bool MakeDirectories(const std::string& dir) {
  struct stat info {};
  if (posix::Calls().stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = dir.find_last_of('/');
  // Parents come first, since mkdir makes one level only; the recursion ends at an existing
  // ancestor, at a name without a slash or just below the root.
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash))) {
    return false;
  }
  // EEXIST can mean that another process made the name since the first stat; the second stat tells
  // a directory from a file.
  if (posix::Calls().mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    return posix::Calls().stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

}  // namespace torva::platform::detail
