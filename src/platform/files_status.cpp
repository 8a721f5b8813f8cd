// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <torva/platform/files.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/files_paths.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/posix.h"

namespace torva::platform {
namespace detail {

bool StatEntry(const std::string& path, struct stat& info) {
  return posix::Calls().stat(path.c_str(), &info) == 0 ||
         posix::Calls().lstat(path.c_str(), &info) == 0;
}

std::uint8_t AttributesOf(const struct stat& info, const std::string& name) {
  std::uint8_t attributes = 0;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= 0x01;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= 0x02;
  // Exactly one of these three bits is set, whatever the two tests above added.
  if (S_ISDIR(info.st_mode)) {
    attributes |= 0x10;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= 0x20;
  } else {
    attributes |= 0x04;
  }
  return attributes;
}

void PackTime(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
  detail::LocalReading local{};
  if (!detail::FileTimeView().toLocal(when, local) || local.year < 1980) {
    local = detail::LocalReading{1980, 1, 1, 0, 0, 0};
  } else if (local.year > 2107) {
    local = detail::LocalReading{2107, 12, 31, 23, 59, 58};
  }
  // A leap second (60) would not fit; the field holds at most 29 (58 seconds).
  const int seconds = local.second > 59 ? 59 : local.second;
  time = static_cast<std::uint16_t>((local.hour << 11) | (local.minute << 5) | (seconds / 2));
  date = static_cast<std::uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
}

std::int32_t ClampSize(off_t size) {
  if (size < 0) return 0;
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

}  // namespace detail

namespace {

std::string TemporaryDirectory() {
  const char* setting = std::getenv("TMPDIR");
  if (setting != nullptr && setting[0] == '/') {
    std::string dir = detail::AbsoluteLexical(setting);
    struct stat info {};
    if (posix::Calls().stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dir;
  }
  return "/tmp";
}

bool DaysFit(int day, int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table below.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

unsigned int GetTempFileName(std::uint8_t /*drive*/, const char* prefix, unsigned int unique,
                             char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (buffer == nullptr) return 0;
  std::string lead = prefix != nullptr ? std::string(prefix).substr(0, 3) : std::string();
  if (lead.find_first_of("/\\") != std::string::npos) return 0;
  const std::string dir = TemporaryDirectory();
  const std::string base = (dir == "/" ? std::string() : dir) + "/" + lead;

  if (unique != 0) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%04X.TMP", unique & 0xFFFFu);
    const std::string name = base + tail;
    if (name.size() + 1 > size) return 0;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return unique;
  }

  std::string name = base + "XXXXXX.TMP";
  if (name.size() + 1 > size) return 0;
  // mkostemps creates the file with O_EXCL and mode 0600: nobody can slip in a file or a link.
  const int fd = posix::Calls().mkostemps(&name[0], 4, O_CLOEXEC);
  if (fd < 0) return 0;
  posix::Calls().close(fd);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  unsigned int number = 0;
  for (std::size_t i = base.size(); i < base.size() + 6; ++i) {
    number = number * 31u + static_cast<unsigned char>(name[i]);
  }
  number &= 0xFFFFu;
  return number != 0 ? number : 1u;
}

bool GetFileDateTime(int handle, std::uint16_t* date, std::uint16_t* time) {
  struct stat info {};
  if (date == nullptr || time == nullptr || posix::Calls().fstat(handle, &info) != 0) return false;
  detail::PackTime(info.st_mtim.tv_sec, *date, *time);
  return true;
}

bool SetFileDateTime(int handle, std::uint16_t date, std::uint16_t time) {
  const int day = date & 0x1F;
  const int month = (date >> 5) & 0x0F;
  const int year = 1980 + (date >> 9);
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  const int second = (time & 0x1F) * 2;
  if (!DaysFit(day, month, year) || hour > 23 || minute > 59 || second > 59) return false;
  std::int64_t when = 0;
  if (!detail::FileTimeView().fromLocal(
          detail::LocalReading{year, month, day, hour, minute, second}, when)) {
    return false;
  }
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<std::time_t>(when);
  return posix::Calls().futimens(handle, times) == 0;
}

int GetFileAttributes(const char* name) {
  std::string path;
  struct stat info {};
  if (name == nullptr || !detail::Resolve(name, path) || !detail::StatEntry(path, info)) return -1;
  return detail::AttributesOf(info, path.substr(path.find_last_of('/') + 1));
}

int SetFileAttributes(const char* name, std::uint8_t attributes) {
  std::string path;
  struct stat info {};
  if (name == nullptr || !detail::Resolve(name, path) ||
      posix::Calls().stat(path.c_str(), &info) != 0) {
    return -1;
  }
  const mode_t current = info.st_mode & 07777;
  const mode_t wanted = (attributes & 0x01) != 0 ? (current & ~mode_t{0222}) : (current | S_IWUSR);
  if (wanted == current) return 0;
  return posix::Calls().chmod(path.c_str(), wanted) == 0 ? 0 : -1;
}

}  // namespace torva::platform
