// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace torva_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* root = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes are dropped, so "/var/tmp//" gives
  // "/var/tmp/torva-test-XXXXXX".
  std::string pattern = root != nullptr && *root != '\0' ? root : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/torva-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then names the real directory. On failure path_
  // stays empty, which the destructor and Holds test for.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    return;
  }
  std::error_code error;
  // Links are resolved here because Holds compares path_ with a resolved path; a linked root would
  // otherwise never match.
  const fs::path canonical = fs::canonical(pattern, error);
  path_ = error ? pattern : canonical.string();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

::testing::AssertionResult TempDir::Holds(const std::string& path) const {
  if (path_.empty()) return ::testing::AssertionFailure() << "no temporary directory";
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
  if (error) return ::testing::AssertionFailure() << path << ": " << error.message();
  const fs::path root(path_);
  auto part = resolved.begin();
  // Whole components are compared, not characters: "/tmp/ab" does not hold "/tmp/abc/f". The
  // directory itself passes.
  for (const fs::path& root_part : root) {
    if (part == resolved.end() || *part != root_part) {
      return ::testing::AssertionFailure()
             << path << " resolves to " << resolved.string() << ", outside " << path_;
    }
    ++part;
  }
  return ::testing::AssertionSuccess();
}

EnvGuard::~EnvGuard() {
  // Newest first, so a variable touched twice ends with the value from before the first touch.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.has_value()) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void EnvGuard::Remember(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // The value is copied before the caller changes the variable, and nullopt keeps unset distinct
  // from set but empty.
  saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

void EnvGuard::Set(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::Unset(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, just like an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace torva_test
