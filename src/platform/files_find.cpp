// SPDX-License-Identifier: MIT
// Find-first and find-next over Linux directories.
//
// FindFirst reads the matching names of the directory at once, sorts them and keeps the list in
// a table under a token; the record's reserved bytes hold a mark and that token, never a
// pointer, so a stale, copied or garbage record can only make FindNext fail.
#include <dirent.h>
#include <sys/stat.h>

#include <torva/platform/files.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files_paths.h"
#include "platform/posix.h"

namespace torva::platform {
namespace {

constexpr char kMark[4] = {'T', 'F', 'N', 'D'};

struct Search {
  std::string dir;
  std::vector<std::string> names;
  std::size_t next = 0;
  std::uint8_t mask = 0;
};

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::uint64_t, Search>& Table() {
  static std::map<std::uint64_t, Search> table;
  return table;
}

std::uint64_t NextToken() {
  static std::uint64_t counter = 0;
  return ++counter;
}

void StoreToken(FindData* data, std::uint64_t token) {
  std::memset(data->Reserved, 0, sizeof data->Reserved);
  if (token == 0) return;
  std::memcpy(data->Reserved, kMark, sizeof kMark);
  std::memcpy(data->Reserved + sizeof kMark, &token, sizeof token);
}

std::uint64_t LoadToken(const FindData* data) {
  if (std::memcmp(data->Reserved, kMark, sizeof kMark) != 0) return 0;
  std::uint64_t token = 0;
  std::memcpy(&token, data->Reserved + sizeof kMark, sizeof token);
  return token;
}

bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// `*` any run, `?` one character; backtracks only to the last star, so it runs in O(n * m).
bool Glob(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool Matches(const std::string& pattern, const std::string& name) {
  if (Glob(pattern.c_str(), name.c_str())) return true;
  // The old rules for a name without any dot: a trailing ".*" or "." also matches it, as an
  // empty extension.
  if (name.find('.') != std::string::npos) return false;
  const std::size_t n = pattern.size();
  if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0) {
    return Glob(pattern.substr(0, n - 2).c_str(), name.c_str());
  }
  if (n >= 1 && pattern[n - 1] == '.') return Glob(pattern.substr(0, n - 1).c_str(), name.c_str());
  return false;
}

// Fills `data` with the entry `name` of `dir` when it exists and `mask` admits it.
bool Fill(const std::string& dir, const std::string& name, std::uint8_t mask, FindData* data) {
  if (name.size() >= sizeof data->Name) return false;
  const std::string path = (dir == "/" ? std::string() : dir) + "/" + name;
  struct stat info {};
  if (!detail::StatEntry(path, info)) return false;
  const std::uint8_t attributes = detail::AttributesOf(info, name);
  if ((attributes & 0x16 & ~mask) != 0) return false;
  data->Attributes = attributes;
  detail::PackTime(info.st_mtim.tv_sec, data->Date, data->Time);
  data->Size = S_ISREG(info.st_mode) ? detail::ClampSize(info.st_size) : 0;
  std::memcpy(data->Name, name.c_str(), name.size() + 1);
  return true;
}

// Hands out the next admissible entry of `search`; false when none is left.
bool Advance(Search& search, FindData* data) {
  while (search.next < search.names.size()) {
    const std::string& name = search.names[search.next++];
    if (Fill(search.dir, name, search.mask, data)) return true;
  }
  return false;
}

}  // namespace

int FindFirst(const char* pattern, std::uint8_t mask, FindData* data) {
  if (data == nullptr) return -1;
  StoreToken(data, 0);
  if (pattern == nullptr) return -1;
  const std::string text = pattern;
  std::size_t split = text.find_last_of("/\\");
  std::string dirText;
  std::string last;
  if (split != std::string::npos) {
    dirText = text.substr(0, split + 1);
    last = text.substr(split + 1);
  } else if (text.size() >= 2 && text[1] == ':') {
    dirText = text.substr(0, 2);
    last = text.substr(2);
  } else {
    dirText = ".";
    last = text;
  }
  std::string dir;
  if (last.empty() || HasWildcards(dirText) || !detail::Resolve(dirText, dir)) return -1;

  // A plain name is looked up directly; one ending in a dot may also stand for a dotless name.
  if (!HasWildcards(last) && last.back() != '.') return Fill(dir, last, mask, data) ? 0 : -1;

  Search search;
  search.dir = dir;
  search.mask = mask;
  DIR* stream = posix::Calls().opendir(dir.c_str());
  if (stream == nullptr) return -1;
  // readdir gives null at the end and on an error, which only errno tells apart: a listing cut
  // short by an error is no listing.
  errno = 0;
  while (const dirent* entry = posix::Calls().readdir(stream)) {
    if (Matches(last, entry->d_name)) search.names.emplace_back(entry->d_name);
  }
  const int listing_error = errno;
  posix::Calls().closedir(stream);
  if (listing_error != 0) {
    errno = listing_error;
    return -1;
  }
  std::sort(search.names.begin(), search.names.end());
  if (!Advance(search, data)) return -1;
  if (search.next < search.names.size()) {
    std::lock_guard<std::mutex> hold(TableLock());
    const std::uint64_t token = NextToken();
    Table().emplace(token, std::move(search));
    StoreToken(data, token);
  }
  return 0;
}

int FindNext(FindData* data) {
  if (data == nullptr) return -1;
  const std::uint64_t token = LoadToken(data);
  if (token == 0) return -1;
  std::lock_guard<std::mutex> hold(TableLock());
  auto found = Table().find(token);
  if (found == Table().end()) {
    StoreToken(data, 0);
    return -1;
  }
  const bool more = Advance(found->second, data);
  if (!more || found->second.next >= found->second.names.size()) {
    Table().erase(found);
    StoreToken(data, 0);
  }
  return more ? 0 : -1;
}

void FindClose(FindData* data) {
  if (data == nullptr) return;
  const std::uint64_t token = LoadToken(data);
  if (token == 0) return;
  std::lock_guard<std::mutex> hold(TableLock());
  Table().erase(token);
  StoreToken(data, 0);
}

}  // namespace torva::platform
