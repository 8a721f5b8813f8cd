// A fresh temporary directory per test, removed afterwards, that also serves as the parent of the
// windows directory (TORVA_WINDIR) while it lives.
#ifndef TORVA_TESTS_PROFILE_TEMP_DIR_H
#define TORVA_TESTS_PROFILE_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace torva::test {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torva-profile-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
    if (const char* old = std::getenv("TORVA_WINDIR")) saved_ = old, had_ = true;
    setenv("TORVA_WINDIR", (path_ + "/windows").c_str(), 1);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (had_) {
      setenv("TORVA_WINDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TORVA_WINDIR");
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string saved_;
  bool had_ = false;
};

}  // namespace torva::test

#endif  // TORVA_TESTS_PROFILE_TEMP_DIR_H
