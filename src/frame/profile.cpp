// SPDX-License-Identifier: MIT
#include <torva/filename.h>
#include <torva/frame.h>
#include <torva/platform/openfile.h>
#include <torva/platform/profile.h>
#include <torva/profile.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace torva {
namespace {

// The length byte old callers put in the file-information record before the existence search.
constexpr std::uint8_t kRecordLength = 136;

}  // namespace

// The object is the two owned strings and nothing else.
static_assert(sizeof(TProfile) == 2 * sizeof(char*), "TProfile holds only its two strings");
static_assert(!std::is_polymorphic<TProfile>::value, "TProfile has no virtual functions");

TProfile::TProfile(const char* section, const char* fileName)
    : Section(section != nullptr ? strnewdup(section) : nullptr), FileName(nullptr) {
  if (fileName == nullptr) return;
  platform::OFSTRUCT record{};
  record.cBytes = kRecordLength;
  if (platform::OpenFile(fileName, &record, platform::OF_EXIST) != -1) {
    FileName = strnewdup(record.szPathName);
  } else {
    FileName = strnewdup(fileName);
  }
}

// The native path as given (TFileName's rule), made absolute, so the existence search only
// confirms it; a path with no native form keeps the empty name, never the main profile.
TProfile::TProfile(const char* section, const std::filesystem::path& fileName)
    : TProfile(section, TFileName(fileName).ToPath().c_str()) {}

TProfile::~TProfile() {
  delete[] Section;
  delete[] FileName;
}

int TProfile::GetInt(const char* key, int defaultInt) {
  if (FileName != nullptr) {
    return platform::GetPrivateProfileInt(Section, key, defaultInt, FileName);
  }
  return platform::GetProfileInt(Section, key, defaultInt);
}

bool TProfile::GetString(const char* key, char* buff, unsigned int buffSize,
                         const char* defaultString) {
  const int copied =
      FileName != nullptr
          ? platform::GetPrivateProfileString(Section, key, defaultString, buff, buffSize, FileName)
          : platform::GetProfileString(Section, key, defaultString, buff, buffSize);
  return copied > 0;
}

std::string TProfile::GetString(const char* key, const std::string& defaultString) {
  if (key == nullptr) return defaultString;
  // The services cut a value to fit the buffer: a value that fills it may have been cut, so the
  // read is repeated with twice the buffer until the value leaves room.
  std::vector<char> buffer(256);
  for (;;) {
    const int copied =
        FileName != nullptr
            ? platform::GetPrivateProfileString(Section, key, defaultString.c_str(), buffer.data(),
                                                buffer.size(), FileName)
            : platform::GetProfileString(Section, key, defaultString.c_str(), buffer.data(),
                                         buffer.size());
    const std::size_t length = copied > 0 ? static_cast<std::size_t>(copied) : 0;
    if (length + 1 < buffer.size() || buffer.size() >= (std::size_t{1} << 31)) {
      return std::string(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool TProfile::WriteString(const char* key, const char* value) {
  if (FileName != nullptr)
    return platform::WritePrivateProfileString(Section, key, value, FileName);
  return platform::WriteProfileString(Section, key, value);
}

bool TProfile::WriteInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WriteString(key, text);
}

void TProfile::Flush() {
  if (FileName != nullptr) platform::WritePrivateProfileString(nullptr, nullptr, nullptr, FileName);
}

}  // namespace torva
