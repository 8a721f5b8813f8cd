// SPDX-License-Identifier: MIT
// TFileName to and from std::filesystem::path.
#include <torva/filename.h>

namespace torva {

TFileName::TFileName(const std::filesystem::path& native) : TFileName() {
  const std::string& text = native.native();
  // Backslashes separate parts of a TFileName, so a Linux name holding one cannot be named;
  // the empty name acts on nothing, where a split text would act on some other file.
  if (text.empty() || text.find('\\') != std::string::npos) return;
  // A colon before the first slash of a relative path would be read as a drive; "./" in front
  // keeps the name in the current directory.
  const std::size_t colon = text.find(':');
  if (text[0] != '/' && colon != std::string::npos && colon < text.find('/')) {
    Parse(("./" + text).c_str());
  } else {
    Parse(text.c_str());
  }
}

std::filesystem::path TFileName::ToPath() const {
  // The canonical form is an absolute native path exactly when the name has one; otherwise it
  // is the composed text (a drive letter or a UNC name), which is no Linux path.
  string canonical = Canonical(false);
  if (canonical.empty() || canonical[0] != '/') return std::filesystem::path();
  return std::filesystem::path(std::move(canonical));
}

}  // namespace torva
