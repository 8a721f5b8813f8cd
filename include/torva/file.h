// SPDX-License-Identifier: MIT
// File handles and file status: TFile, TFileStatus, TFindData.
//
// TFile owns one Linux file descriptor. TFileStatus is a plain record of a file's times, size,
// attribute byte and full path; its output operator prints a six-line report.
//
//   torva::TFile file;
//   if (file.Open("notes.txt", torva::TFile::ReadWrite | torva::TFile::Create,
//                 torva::TFile::PermRead | torva::TFile::PermWrite)) {
//     torva::TFileStatus status;
//     if (file.GetStatus(status)) std::cout << status;   // "File Status: \n    created: ..."
//   }
//
// On Linux (see torva/platform/files.h for the details):
//   - Times are the file's modification time, as local time to two seconds in the packed date
//     and time words, so Created, Modified and Accessed always hold the same value.
//   - The attribute byte: 0x01 read-only (no owner write permission), 0x02 hidden (a name
//     starting with `.`), 0x04 system (not a regular file or directory), 0x10 directory, 0x20
//     archive (a regular file); 0x08 is never set. Only the read-only bit can be set.
//   - Names are resolved like TFileName's canonical forms: `\` or `/`, drives through
//     TORVA_DRIVE_<X>, the current directory for relative names.
//   - A std::filesystem::path names the native file as given (see TFileName's constructor from
//     a path): no drive, `\` an ordinary character that no name can hold, so such a path fails.
#ifndef TORVA_FILE_H
#define TORVA_FILE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/platform/files.h>
#include <torva/time.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>

namespace torva {

// The find-first and find-next record (the old layout with a whole Linux name).
using TFindData = platform::FindData;

struct TORVA_API TFileStatus {
  TTime Created;
  TTime Modified;
  TTime Accessed;
  std::int32_t Size;        // bytes; larger files report 2,147,483,647
  std::uint8_t Attributes;  // the attribute byte (see above)
  char FullPath[80];        // NUL-terminated; empty when not filled in
};
// warning: FullPath holds at most 79 characters; GetStatus by name fails for a longer full path.

// The report: six lines, each ending in '\n', labelled "File Status: ", "    created: ",
// "   modified: ", "   accessed: ", "       size: " and " attributes: " (the times through the
// TTime printer, the numbers in the stream's integer format). Returns `os`.
TORVA_API std::ostream& operator<<(std::ostream& os, const TFileStatus& status);

// The local time that packed file date and time words stand for:
// TTime(TDate(day, month, 1980 + year field), hours, minutes, 2 * seconds field).
TORVA_API TTime UnpackFileTime(std::uint16_t date, std::uint16_t time);
// `t` as packed words. Every field is masked to its width: a year before 1980 or after 2107 keeps
// only the low seven bits of year - 1980, and seconds lose their lowest bit.
TORVA_API void PackFileTime(const TTime& t, std::uint16_t& date, std::uint16_t& time);

class TORVA_API TFile {
 public:
  // Open flags. Access: exactly one of the three (none means read-only).
  static constexpr std::uint16_t ReadOnly = 0x0001;
  static constexpr std::uint16_t WriteOnly = 0x0002;
  static constexpr std::uint16_t ReadWrite = 0x0004;
  // Sharing bits (mask 0x00F0). Linux has no sharing modes: they are accepted and have no effect.
  static constexpr std::uint16_t ShareMask = 0x00F0;
  static constexpr std::uint16_t DenyAll = 0x0010;
  static constexpr std::uint16_t DenyWrite = 0x0020;
  static constexpr std::uint16_t DenyRead = 0x0030;
  static constexpr std::uint16_t DenyNone = 0x0040;
  static constexpr std::uint16_t Create = 0x0100;     // O_CREAT; the permission is used
  static constexpr std::uint16_t Truncate = 0x0200;   // O_TRUNC
  static constexpr std::uint16_t Exclusive = 0x0400;  // O_EXCL
  static constexpr std::uint16_t Append = 0x0800;     // O_APPEND
  static constexpr std::uint16_t Text = 0x4000;       // no translation on Linux
  static constexpr std::uint16_t Binary = 0x8000;
  // Permissions of a created file: a created file is always readable (0444); PermWrite adds 0222.
  // The process umask applies as usual.
  static constexpr std::uint16_t PermRead = 0x0100;
  static constexpr std::uint16_t PermWrite = 0x0080;

  // No file open; destroying the object will close what it opens.
  TFile();
  // Closes the file when one is open and CloseOnDestroy is set; the result is ignored.
  ~TFile();
  // A TFile is the one owner of its descriptor: it moves and is not copied.
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens `name` with `mode` (the flags above); `permission` is used only with Create. False,
  // and nothing changes, when a file is open already; false, with no file open, when the open
  // fails (a name that does not resolve, a bad access combination, the system's refusal).
  bool Open(const char* name, std::uint16_t mode, std::uint16_t permission);
  // The same for a native path, read as TFileName's constructor from a path reads it.
  bool Open(const std::filesystem::path& name, std::uint16_t mode, std::uint16_t permission);
  // Closes the file: true on success, false when none is open or the close reports an error (a
  // delayed write that failed, say). The handle is released in either case, as the system has
  // released the descriptor.
  bool Close();
  // The file's length in bytes, -1 when no file is open.
  long Length() const;
  // Date, time and size of the open file; Attributes 0 and FullPath empty. False, with `status`
  // untouched, when no file is open.
  bool GetStatus(TFileStatus& status) const;

  // Full path, date, time, size and attributes of the named file or directory. False when the
  // full path does not resolve or needs 80 characters or more (FullPath is then empty), or when
  // no such entry exists (FullPath then holds the path, the rest is untouched).
  static bool GetStatus(const char* name, TFileStatus& status);
  // The same for a native path, read as TFileName's constructor from a path reads it.
  static bool GetStatus(const std::filesystem::path& name, TFileStatus& status);
  // Sets the named file's modification time from Created (to two seconds), its size from Size
  // (cut or extended) and its read-only bit from Attributes, in that order, stopping at the
  // first failure with the earlier changes kept. A read-only or missing file is refused before
  // anything changes.
  static bool SetStatus(const char* name, const TFileStatus& status);
  // The same for a native path, read as TFileName's constructor from a path reads it.
  static bool SetStatus(const std::filesystem::path& name, const TFileStatus& status);

  // The descriptor, negative when no file is open.
  int GetHandle() const { return Handle; }
  bool IsOpen() const { return Handle >= 0; }

 protected:
  int Handle;                   // -1 when no file is open; every negative value counts as closed
  std::int16_t CloseOnDestroy;  // nonzero: the destructor closes an open handle
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_FILE_H
