// SPDX-License-Identifier: MIT
// TFileName: splitting, composing and editing the five parts, the special names and the forms.
#include <torva/filename.h>
#include <torva/platform/directories.h>
#include <torva/platform/files.h>

#include <cstring>
#include <vector>

#include "platform/posix.h"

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

// True when `text` holds a NUL: the platform services read C strings, so they would act on the
// text before it, a name other than the one given.
bool HoldsNul(const string& text) { return text.find('\0') != string::npos; }

// The text that the platform's path service makes of `text`, or `text` itself, whole, when the
// service rejects it (no Linux path, too long, a NUL inside): a cut text would name another file.
string QualifyPath(const string& text) {
  std::vector<char> work(platform::kMaxPath);
  if (HoldsNul(text) || platform::GetFullPathName(text.c_str(), work.data(), work.size()) == 0) {
    return text;
  }
  return string(work.data());
}

string ShortenPath(const string& text) {
  std::vector<char> work(platform::kMaxPath);
  if (HoldsNul(text) || platform::GetShortPathName(text.c_str(), work.data(), work.size()) == 0) {
    return text;
  }
  return string(work.data());
}

// The stored fields of a name, for the splitting shared by Parse and the string constructor.
struct PartRefs {
  bool& unc;
  bool& deviceColon;
  string& server;
  string& device;
  string& path;
  string& file;
  string& ext;
};

// Splits text[0, end) into `out` by the grammar above TFileName::Parse. The text may hold NUL
// characters (a std::string can); they stay in the parts, which then name no file.
void SplitName(const char* text, std::size_t end, const PartRefs& out) {
  std::size_t p = 0;
  out.server.clear();
  out.device.clear();
  out.deviceColon = false;

  if (TFileName::UncPrefixLength > 0 && end >= TFileName::UncPrefixLength &&
      std::memcmp(text, TFileName::UncPrefix, TFileName::UncPrefixLength) == 0) {
    out.unc = true;
    p = TFileName::UncPrefixLength;
    std::size_t q = FirstSeparator(text, p, end);
    out.server.assign(text + p, q - p);
    p = q == end ? end : q + 1;
    q = FirstSeparator(text, p, end);
    out.device.assign(text + p, q - p);
    p = q == end ? end : q + 1;
  } else {
    out.unc = false;
    const void* colon = std::memchr(text, ':', end);
    if (colon != nullptr) {
      const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(colon) - text);
      out.device.assign(text, q);
      out.deviceColon = q == 0;
      p = q + 1;
    }
  }

  // Both are index + 1 of what they find, 0 for none (which lies before every index).
  const std::size_t dot = LastOf(text, p, end, [](char c) { return c == '.'; });
  const std::size_t slash = LastOf(text, p, end, IsSeparator);
  if (dot != 0 && dot > slash) {
    out.ext.assign(text + dot - 1, end - (dot - 1));
    end = dot - 1;
  } else {
    out.ext.clear();
  }
  const std::size_t fileStart = slash != 0 ? slash : p;
  out.file.assign(text + fileStart, end - fileStart);
  if (slash != 0 && slash - 1 > p) {
    out.path.assign(text + p, slash - 1 - p);
  } else if (slash != 0 && slash - 1 == p && !out.unc) {
    // A name directly in a root: the path is the root separator itself, so that the name
    // composes back into that root.
    out.path.assign(1, text[p]);
  } else {
    out.path.clear();
  }
}

// The text the file system acts on: the composed name, with the colon of an empty device put
// back (":x.txt" names the file ":x.txt", and ":/dir/t.txt" a file under the directory ":").
// Any other device composes with its colon already; only a single letter is then a drive.
string FileSystemText(const TFileName& name, bool deviceColon) {
  string text = name.GetParts(TFileName::AllParts);
  if (deviceColon && !name.IsUncName() && name.Device().empty()) text.insert(0, 1, ':');
  return text;
}

// Buffers for the results of the platform services: a whole Linux path fits.
constexpr std::size_t kServiceBuffer = platform::kMaxPath;

}  // namespace

// DeviceColon lives in the padding after IsUnc: the class keeps the size and the offsets that
// libtorva.so.1 was built with.
static_assert(sizeof(TFileName) == alignof(string) + 5 * sizeof(string),
              "TFileName keeps its layout");

TFileName::TFileName() : IsUnc(false), DeviceColon(false) {}

TFileName::TFileName(const TFileName& src)
    : IsUnc(src.IsUnc),
      DeviceColon(src.DeviceColon),
      ServerText(src.ServerText),
      DeviceText(src.DeviceText),
      PathText(src.PathText),
      FileText(src.FileText),
      ExtText(src.ExtText) {}

TFileName& TFileName::operator=(const TFileName& src) {
  IsUnc = src.IsUnc;
  DeviceColon = src.DeviceColon;
  ServerText = src.ServerText;
  DeviceText = src.DeviceText;
  PathText = src.PathText;
  FileText = src.FileText;
  ExtText = src.ExtText;
  return *this;
}

TFileName::TFileName(const char* freeform) : IsUnc(false), DeviceColon(false) { Parse(freeform); }

TFileName::TFileName(const string& freeform) : IsUnc(false), DeviceColon(false) {
  // The whole string is split, a NUL in it included, so that such a name names no file at all
  // rather than the file named by the text before the NUL.
  SplitName(freeform.data(), freeform.size(),
            {IsUnc, DeviceColon, ServerText, DeviceText, PathText, FileText, ExtText});
}

TFileName::TFileName(const char* server, const char* device, const char* path, const char* file,
                     const char* ext)
    : IsUnc(server != nullptr), DeviceColon(false) {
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

TFileName::TFileName(TSpecialType type) : IsUnc(false), DeviceColon(false) {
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
        platform::posix::Calls().unlink(buffer.data());
      }
      Parse(buffer.data());
      FileText.clear();
      ExtText.clear();
      break;
    case CurrentDirectory:
      if (platform::posix::Calls().getcwd(buffer.data(), buffer.size()) == nullptr)
        buffer[0] = '\0';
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
  SplitName(text, std::strlen(text),
            {IsUnc, DeviceColon, ServerText, DeviceText, PathText, FileText, ExtText});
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
    // A lone root separator already ends the path of a name in a root. A UNC path never holds
    // its leading separator (the one after the share is consumed), so there it is a component
    // and gets its backslash.
    if (IsUnc || !(PathText.size() == 1 && IsSeparator(PathText[0]))) result += kBackslash;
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
  if ((mask & DevicePart) != 0) {
    DeviceText = text;
    DeviceColon = false;
  }
  if ((mask & PathPart) != 0) PathText = text;
  if ((mask & FilePart) != 0) FileText = text;
  if ((mask & ExtPart) != 0) ExtText = text;
}

void TFileName::MergeParts(unsigned int mask, const TFileName& source) {
  if ((mask & ServerPart) != 0) ServerText = source.ServerText;
  if ((mask & DevicePart) != 0) {
    DeviceText = source.DeviceText;
    DeviceColon = source.DeviceColon;
  }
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
    text = FileSystemText(*this, DeviceColon);
  }
  return QualifyPath(text);
}

string TFileName::ShortName(bool forceUnc) const { return ShortenPath(Canonical(forceUnc)); }

string TFileName::Title() const {
  // A root, a directory name ending in a separator and the empty name have no title; so has a
  // name with a NUL in it, which names no file.
  if ((FileText.empty() && ExtText.empty()) || HoldsNul(GetParts(AllParts))) return string();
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
  for (const string* part : {&ServerText, &DeviceText, &PathText, &FileText, &ExtText}) {
    if (HoldsNul(*part)) return false;
  }
  std::vector<char> work(platform::kMaxPath);
  const string text = FileSystemText(*this, DeviceColon);
  if (platform::GetFullPathName(text.c_str(), work.data(), work.size()) == 0) return false;
  path = work.data();
  return true;
}

}  // namespace torva
