// SPDX-License-Identifier: MIT
// TFile, TFileStatus and the packed file times.
#include <fcntl.h>
#include <sys/stat.h>

#include <torva/file.h>
#include <torva/filename.h>
#include <torva/platform/files.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

#include "platform/posix.h"

namespace torva {
namespace {

namespace posix = platform::posix;

// The POSIX flags for `mode`, or -1 for an access combination that means nothing.
int PosixFlags(std::uint16_t mode) {
  int flags = 0;
  // The low three bits must name exactly one access. Zero, no access named, counts as read-only,
  // and any other combination makes Open fail before it touches the file system.
  switch (mode & 0x0007) {
    case 0:
    case TFile::ReadOnly:
      flags = O_RDONLY;
      break;
    case TFile::WriteOnly:
      flags = O_WRONLY;
      break;
    case TFile::ReadWrite:
      flags = O_RDWR;
      break;
    default:
      return -1;
  }
  if ((mode & TFile::Create) != 0) flags |= O_CREAT;
  if ((mode & TFile::Truncate) != 0) flags |= O_TRUNC;
  if ((mode & TFile::Exclusive) != 0) flags |= O_EXCL;
  if ((mode & TFile::Append) != 0) flags |= O_APPEND;
  return flags | O_NOCTTY;  // the layer's open adds O_CLOEXEC
}

// Everyone may read whatever `permission` says; PermWrite turns 0444 into 0666. The process umask
// still applies when the file is created.
mode_t PosixPermission(std::uint16_t permission) {
  return 0444 | ((permission & TFile::PermWrite) != 0 ? 0222 : 0);
}

// A length of 3000000000 becomes 2147483647, while the -1 of a failed Length() passes through
// unchanged.
std::int32_t ClampLength(long length) {
  return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

}  // namespace

// The date holds the day in bits 0-4, the month in 5-8 and the years since 1980 in 9-15; the time
// holds two-second units in 0-4, minutes in 5-10 and the hour in 11-15. So 0x5A21 and 0x6C2F give
// 1 January 2025, 13:33:30, read as local time.
TTime UnpackFileTime(std::uint16_t date, std::uint16_t time) {
  const TDate day(date & 0x1F, (date >> 5) & 0x0F, 1980 + (date >> 9));
  return TTime(day, time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F));
}

// Inverse of UnpackFileTime, also in local time. Seconds are halved, so 13:33:31 is stored as 15
// units and comes back as 13:33:30.
void PackFileTime(const TTime& t, std::uint16_t& date, std::uint16_t& time) {
  time = static_cast<std::uint16_t>(((t.Second() / 2) & 0x1F) | ((t.Minute() & 0x3F) << 5) |
                                    ((t.Hour() & 0x1F) << 11));
  const TDate d(t);
  date = static_cast<std::uint16_t>((d.DayOfMonth() & 0x1F) | ((d.Month() & 0x0F) << 5) |
                                    (((d.Year() - 1980) & 0x7F) << 9));
}

std::ostream& operator<<(std::ostream& os, const TFileStatus& status) {
  os << "File Status: " << status.FullPath << '\n';
  os << "    created: " << status.Created << '\n';
  os << "   modified: " << status.Modified << '\n';
  os << "   accessed: " << status.Accessed << '\n';
  os << "       size: " << static_cast<long>(status.Size) << '\n';
  os << " attributes: " << static_cast<long>(status.Attributes) << '\n';
  return os;
}

TFile::TFile() : Handle(-1), CloseOnDestroy(1) {}

TFile::~TFile() {
  // Clearing CloseOnDestroy leaves the descriptor open for whoever else holds it.
  if (Handle >= 0 && CloseOnDestroy != 0) posix::Calls().close(Handle);
}

TFile::TFile(TFile&& other) noexcept : Handle(other.Handle), CloseOnDestroy(other.CloseOnDestroy) {
  // Exactly one object may own the descriptor; with -1 here the source's destructor closes
  // nothing.
  other.Handle = -1;
}

TFile& TFile::operator=(TFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then forget it.
  if (this != &other) {
    if (Handle >= 0 && CloseOnDestroy != 0) posix::Calls().close(Handle);
    Handle = other.Handle;
    CloseOnDestroy = other.CloseOnDestroy;
    other.Handle = -1;
  }
  return *this;
}

bool TFile::Open(const char* name, std::uint16_t mode, std::uint16_t permission) {
  // An open object must be closed first; replacing Handle here would leak the descriptor it holds.
  if (Handle >= 0) return false;
  std::vector<char> path(platform::kMaxPath);
  const int flags = PosixFlags(mode);
  if (name == nullptr || flags < 0 ||
      platform::GetFullPathName(name, path.data(), path.size()) == 0) {
    return false;
  }
  // The permission matters only when the call may create the file.
  const mode_t permissions = (mode & Create) != 0 ? PosixPermission(permission) : 0;
  // release() hands the descriptor over to this object, which must now close it.
  Handle = posix::Open(path.data(), flags, permissions).release();
  return Handle >= 0;
}

// A path names the native file as given; one that no TFileName can name (the empty path, one
// holding a backslash) has no native form and opens nothing, where "" would name the current
// directory.
bool TFile::Open(const std::filesystem::path& name, std::uint16_t mode, std::uint16_t permission) {
  const std::filesystem::path native = TFileName(name).ToPath();
  return !native.empty() && Open(native.c_str(), mode, permission);
}

bool TFile::Close() {
  if (Handle < 0) return false;
  // Linux releases the descriptor whatever close reports (EIO from a delayed write, EINTR), and
  // may hand its number to the next open: a handle kept here would later close that file.
  const bool closed = posix::Calls().close(Handle) == 0;
  Handle = -1;
  return closed;
}

// Asks the descriptor itself, so the file position does not move. A closed file and a failed query
// both give -1.
long TFile::Length() const {
  struct stat info {};
  if (Handle < 0 || posix::Calls().fstat(Handle, &info) != 0) return -1;
  return static_cast<long>(info.st_size);
}

bool TFile::GetStatus(TFileStatus& status) const {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  if (Handle < 0 || !platform::GetFileDateTime(Handle, &date, &time)) return false;
  const TTime when = UnpackFileTime(date, time);
  // Just one packed time is available, so all three fields receive it, at two-second resolution.
  status.Created = when;
  status.Modified = when;
  status.Accessed = when;
  status.Size = ClampLength(Length());
  status.Attributes = 0;
  // A descriptor carries no name, so the path is left empty rather than stale.
  status.FullPath[0] = '\0';
  return true;
}

bool TFile::GetStatus(const char* name, TFileStatus& status) {
  if (name == nullptr ||
      platform::GetFullPathName(name, status.FullPath, sizeof status.FullPath) == 0) {
    status.FullPath[0] = '\0';
    return false;
  }
  // The search reads the name as a pattern, and a Linux name may hold `*` or `?` or end in a
  // dot, which match other entries too: step on to the entry of exactly this name.
  const char* slash = std::strrchr(status.FullPath, '/');
  // The search reports bare entry names, so only the part after the last slash can be compared.
  const char* entry = slash != nullptr ? slash + 1 : status.FullPath;
  TFindData found{};
  int result = platform::FindFirst(status.FullPath, platform::kAllEntries, &found);
  while (result == 0 && std::strcmp(found.Name, entry) != 0) result = platform::FindNext(&found);
  // Runs before the result is tested, so the search is ended whether or not the name was found.
  platform::FindClose(&found);
  // On this failure FullPath already holds the qualified name, but the other fields keep their
  // previous values.
  if (result != 0) return false;
  const TTime when = UnpackFileTime(found.Date, found.Time);
  status.Created = when;
  status.Modified = when;
  status.Accessed = when;
  status.Size = found.Size;
  status.Attributes = found.Attributes;
  return true;
}

bool TFile::GetStatus(const std::filesystem::path& name, TFileStatus& status) {
  const std::filesystem::path native = TFileName(name).ToPath();
  if (native.empty()) {
    status.FullPath[0] = '\0';
    return false;
  }
  return GetStatus(native.c_str(), status);
}

bool TFile::SetStatus(const std::filesystem::path& name, const TFileStatus& status) {
  const std::filesystem::path native = TFileName(name).ToPath();
  return !native.empty() && SetStatus(native.c_str(), status);
}

bool TFile::SetStatus(const char* name, const TFileStatus& status) {
  if (name == nullptr) return false;
  const int attributes = platform::GetFileAttributes(name);
  // Nothing has been changed yet when the attributes cannot be read or bit 0 is set.
  if (attributes < 0 || (attributes & 0x01) != 0) return false;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  // Created alone supplies the new file time; Modified and Accessed are not used.
  PackFileTime(status.Created, date, time);
  // The local object closes the descriptor on every return below.
  TFile file;
  file.Open(name, ReadWrite | DenyWrite, PermRead | PermWrite);
  if (!platform::SetFileDateTime(file.Handle, date, time)) return false;
  // The file is cut or extended to exactly Size bytes. A failure here does not undo the time
  // already set above, so false can mean a partly applied status.
  if (status.Size < 0 || posix::Calls().ftruncate(file.Handle, status.Size) != 0) return false;
  // Linux stamps a truncated file with the time of the truncation; put the requested one back.
  if (!platform::SetFileDateTime(file.Handle, date, time)) return false;
  // Attributes are set last and by name, after the size and times have been written through the
  // descriptor.
  return platform::SetFileAttributes(name, status.Attributes) != -1;
}

}  // namespace torva
