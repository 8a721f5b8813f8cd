// TFileName: splitting, composing and editing the five parts, the special names and the forms.
#include <torva/filename.h>
#include <torva/platform/directories.h>
#include <torva/platform/files.h>

#include <unistd.h>

#include <cstring>
#include <vector>

namespace torva {
namespace {

constexpr char kBackslash = '\\';

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The first separator in [from, end), or end.
std::size_t FirstSeparator(const char* text, std::size_t from, std::size_t end) {
  for (std::size_t i = from; i < end; ++i) {
    if (IsSeparator(text[i])) return i;
  }
  return end;
}

// Index + 1 of the last character in [from, end) that `is` accepts, or 0 when there is none:
// shifting by one lets "none" compare as lying before every index.
template <typename Test>
std::size_t LastOf(const char* text, std::size_t from, std::size_t end, Test is) {
  for (std::size_t i = end; i > from; --i) {
    if (is(text[i - 1])) return i;
  }
  return 0;
}

// The text that the platform's path service makes of `text`, or `text` itself when the service
// rejects it, cut to fit `size` characters with the terminator.
string QualifyPath(const string& text, std::size_t size) {
  std::vector<char> work(platform::kMaxPath);
  const char* source = text.c_str();
  if (platform::GetFullPathName(text.c_str(), work.data(), work.size()) != 0) source = work.data();
  return string(source, strnlen(source, size - 1));
}

string ShortenPath(const string& text, std::size_t size) {
  std::vector<char> work(platform::kMaxPath);
  const char* source = text.c_str();
  if (platform::GetShortPathName(text.c_str(), work.data(), work.size()) != 0) {
    source = work.data();
  }
  return string(source, strnlen(source, size - 1));
}

// Buffers for the results of the platform services: a whole Linux path fits.
constexpr std::size_t kServiceBuffer = platform::kMaxPath;

}  // namespace

constexpr unsigned int TFileName::SqueezeMasks[4];
constexpr char TFileName::UncPrefix[];

TFileName::TFileName() : IsUnc(false) {}

TFileName::TFileName(const TFileName& src)
    : IsUnc(src.IsUnc),
      ServerText(src.ServerText),
      DeviceText(src.DeviceText),
      PathText(src.PathText),
      FileText(src.FileText),
      ExtText(src.ExtText) {}

TFileName& TFileName::operator=(const TFileName& src) {
  IsUnc = src.IsUnc;
  ServerText = src.ServerText;
  DeviceText = src.DeviceText;
  PathText = src.PathText;
  FileText = src.FileText;
  ExtText = src.ExtText;
  return *this;
}

TFileName::TFileName(const char* freeform) : IsUnc(false) { Parse(freeform); }

TFileName::TFileName(const string& freeform) : IsUnc(false) { Parse(freeform.c_str()); }

TFileName::TFileName(const char* server, const char* device, const char* path, const char* file,
                     const char* ext)
    : IsUnc(server != nullptr) {
  if (server != nullptr) {
    const char* text = server;
    if (std::strncmp(text, UncPrefix, UncPrefixLength) == 0) text += UncPrefixLength;
    const std::size_t length = std::strlen(text);
    ServerText.assign(text, FirstSeparator(text, 0, length));
  }
  if (device != nullptr) {
    const std::size_t length = std::strlen(device);
    if (IsUnc) {
      DeviceText.assign(device, FirstSeparator(device, 0, length));
    } else {
      const char* colon = std::strchr(device, ':');
      DeviceText.assign(device,
                        colon != nullptr ? static_cast<std::size_t>(colon - device) : length);
    }
  }
  if (path != nullptr) {
    const char* colon = std::strchr(path, ':');
    PathText = colon != nullptr ? colon + 1 : path;
  }
  if (file != nullptr) {
    const std::size_t length = std::strlen(file);
    const std::size_t start = LastOf(file, 0, length, IsSeparator);  // just after it
    const std::size_t dot = LastOf(file, start, length, [](char c) { return c == '.'; });
    FileText.assign(file + start, (dot != 0 ? dot - 1 : length) - start);
  }
  if (ext != nullptr) {
    const std::size_t length = std::strlen(ext);
    const std::size_t start = LastOf(ext, 0, length, IsSeparator);
    const std::size_t dot = LastOf(ext, start, length, [](char c) { return c == '.'; });
    ExtText = dot != 0 ? string(ext + dot - 1) : "." + string(ext + start);
  }
}

TFileName::TFileName(TSpecialType type) : IsUnc(false) {
  std::vector<char> buffer(kServiceBuffer, '\0');
  switch (type) {
    case TemporaryFile:
      platform::GetTempFileName(0, "TFN", 0, buffer.data(), buffer.size());
      Parse(buffer.data());
      break;
    case TemporaryDirectory:
      // The service makes a file to find its name; nobody can know that name afterwards, so the
      // file goes again at once and only its directory is kept.
      if (platform::GetTempFileName(0, "TFN", 0, buffer.data(), buffer.size()) != 0) {
        unlink(buffer.data());
      }
      Parse(buffer.data());
      FileText.clear();
      ExtText.clear();
      break;
    case CurrentDirectory:
      if (getcwd(buffer.data(), buffer.size()) == nullptr) buffer[0] = '\0';
      Parse(buffer.data());
      break;
    case WindowsDirectory:
      if (platform::GetWindowsDirectory(buffer.data(), buffer.size()) >= buffer.size()) {
        buffer[0] = '\0';
      }
      Parse(buffer.data());
      break;
    case SystemDirectory:
      if (platform::GetSystemDirectory(buffer.data(), buffer.size()) >= buffer.size()) {
        buffer[0] = '\0';
      }
      Parse(buffer.data());
      break;
    default:
      break;
  }
}

void TFileName::Parse(const char* freeform) {
  const char* text = freeform != nullptr ? freeform : "";
  std::size_t end = std::strlen(text);
  std::size_t p = 0;
  ServerText.clear();
  DeviceText.clear();

  if (UncPrefixLength > 0 && std::strncmp(text, UncPrefix, UncPrefixLength) == 0) {
    IsUnc = true;
    p = UncPrefixLength;
    std::size_t q = FirstSeparator(text, p, end);
    ServerText.assign(text + p, q - p);
    p = q == end ? end : q + 1;
    q = FirstSeparator(text, p, end);
    DeviceText.assign(text + p, q - p);
    p = q == end ? end : q + 1;
  } else {
    IsUnc = false;
    const char* colon = std::strchr(text, ':');
    if (colon != nullptr) {
      const std::size_t q = static_cast<std::size_t>(colon - text);
      DeviceText.assign(text, q);
      p = q + 1;
    }
  }

  // Both are index + 1 of what they find, 0 for none (which lies before every index).
  const std::size_t dot = LastOf(text, p, end, [](char c) { return c == '.'; });
  const std::size_t slash = LastOf(text, p, end, IsSeparator);
  if (dot != 0 && dot > slash) {
    ExtText.assign(text + dot - 1, end - (dot - 1));
    end = dot - 1;
  } else {
    ExtText.clear();
  }
  const std::size_t fileStart = slash != 0 ? slash : p;
  FileText.assign(text + fileStart, end - fileStart);
  if (slash != 0 && slash - 1 > p) {
    PathText.assign(text + p, slash - 1 - p);
  } else if (slash != 0 && slash - 1 == p && !IsUnc) {
    // A name directly in a root: the path is the root separator itself, so that the name
    // composes back into that root.
    PathText.assign(1, text[p]);
  } else {
    PathText.clear();
  }
}

string TFileName::GetParts(unsigned int mask) const {
  string result;
  if (IsUnc) {
    if ((mask & ServerPart) != 0) {
      result += UncPrefix;
      result += ServerText;
      if ((mask & DevicePart) != 0) result += kBackslash;
    }
    if ((mask & DevicePart) != 0 && !DeviceText.empty()) {
      result += DeviceText;
      if ((mask & (PathPart | FilePart)) != 0) result += kBackslash;
    }
  } else if ((mask & DevicePart) != 0 && !DeviceText.empty()) {
    result += DeviceText;
    result += ':';
  }
  if ((mask & PathPart) != 0 && !PathText.empty()) {
    result += PathText;
    // A lone root separator already ends the path.
    if (!(PathText.size() == 1 && IsSeparator(PathText[0]))) result += kBackslash;
  }
  if ((mask & FilePart) != 0) result += FileText;
  if ((mask & ExtPart) != 0) result += ExtText;
  return result;
}

bool TFileName::HasParts(unsigned int mask) const {
  return ((mask & ServerPart) != 0 && !ServerText.empty()) ||
         ((mask & DevicePart) != 0 && !DeviceText.empty()) ||
         ((mask & PathPart) != 0 && !PathText.empty()) ||
         ((mask & FilePart) != 0 && !FileText.empty()) ||
         ((mask & ExtPart) != 0 && !ExtText.empty());
}

void TFileName::SetPart(unsigned int mask, const string& text) {
  if ((mask & ServerPart) != 0) ServerText = text;
  if ((mask & DevicePart) != 0) DeviceText = text;
  if ((mask & PathPart) != 0) PathText = text;
  if ((mask & FilePart) != 0) FileText = text;
  if ((mask & ExtPart) != 0) ExtText = text;
}

void TFileName::MergeParts(unsigned int mask, const TFileName& source) {
  if ((mask & ServerPart) != 0) ServerText = source.ServerText;
  if ((mask & DevicePart) != 0) DeviceText = source.DeviceText;
  if ((mask & PathPart) != 0) PathText = source.PathText;
  if ((mask & FilePart) != 0) FileText = source.FileText;
  if ((mask & ExtPart) != 0) ExtText = source.ExtText;
}

void TFileName::StripParts(unsigned int mask) { SetPart(mask, string()); }

string TFileName::Canonical(bool forceUnc) const {
  string text;
  if (forceUnc) {
    text = UncPrefix + DeviceText + kBackslash + PathText + kBackslash + FileText + ExtText;
  } else {
    text = GetParts(AllParts);
  }
  return QualifyPath(text, kServiceBuffer);
}

string TFileName::ShortName(bool forceUnc) const {
  return ShortenPath(Canonical(forceUnc), kServiceBuffer);
}

string TFileName::Title() const {
  std::vector<char> title(kServiceBuffer, '\0');
  if (platform::GetFileTitle(Canonical(false).c_str(), title.data(), title.size()) != 0) {
    return string();
  }
  return string(title.data());
}

string TFileName::Squeezed(int maxLen) const {
  const std::size_t limit = static_cast<unsigned int>(maxLen);
  for (unsigned int mask : SqueezeMasks) {
    string form = GetParts(mask);
    if (form.size() <= limit) return form;
  }
  return string();
}

bool TFileName::NativePath(std::string& path) const {
  std::vector<char> work(platform::kMaxPath);
  const string text = GetParts(AllParts);
  if (platform::GetFullPathName(text.c_str(), work.data(), work.size()) == 0) return false;
  path = work.data();
  return true;
}

}  // namespace torva
