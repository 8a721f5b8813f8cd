// SPDX-License-Identifier: MIT
// Platform layer: the file services (full and short paths, temporary names, file times,
// attributes, find-first and find-next, titles, and the drive table behind them; the atomic
// replacement and the bounded read of a whole file).
//
//   char full[4096];
//   if (torva::platform::GetFullPathName("C:\\data\\a.txt", full, sizeof full) != 0)
//     std::puts(full);                     // e.g. "/srv/c/data/a.txt" with TORVA_DRIVE_C=/srv/c
//   torva::platform::FindData found;
//   for (int rc = FindFirst("logs/*.txt", 0x3F, &found); rc == 0; rc = FindNext(&found))
//     std::puts(found.Name);
//
// Names. Every service that takes a name resolves it the same way into a native absolute path:
//   - `\` and `/` are separators; a relative name is taken from the current directory; `.` and
//     `..` are resolved by text (`..` at a root stays at the root).
//   - `X:` at the start (X a letter, either case) is a drive: the setting TORVA_DRIVE_X (the
//     letter in capitals) holds the absolute directory that stands for its root; the rest of the
//     name, rooted or not, lies inside that directory. Without the setting (or with a relative
//     one) the drive is unmapped and the name does not resolve. No drive is mapped by default.
//   - A name that opens with two backslashes is a network (UNC) name and does not resolve.
//   - A colon anywhere else is an ordinary character.
// A name that does not resolve makes the service fail; it never acts on another file.
//
// Attributes (the old attribute byte) on Linux:
//   0x01 read-only   the owner has no write permission (the mode's 0200 bit is clear)
//   0x02 hidden      the name starts with `.` (but is not `.` or `..`)
//   0x04 system      neither a regular file nor a directory (device, FIFO, socket)
//   0x08 volume      never set
//   0x10 directory   a directory
//   0x20 archive     a regular file
// Symbolic links are followed (a dangling link reports as a system entry of size 0).
//
// Times. Linux keeps a modification, an access and a status-change time; the packed date and time
// (below) stand for the modification time, in local time as TTime reads it (its built-in daylight
// rule, or the zone database when TTime::UseZoneDatabase is on; times beyond TTime's range by the
// zone database), to two seconds, so that UnpackFileTime gives back the file's instant (in the
// hour that occurs twice when daylight saving ends, the later one). A time before 1980 reads
// as 1 January 1980 00:00:00 and one after 2107 as 31 December 2107 23:59:58, the range the packed
// words can hold.
//   time word: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
//   date word: bits 0-4 day, 5-8 month, 9-15 year - 1980
#ifndef TORVA_PLATFORM_FILES_H
#define TORVA_PLATFORM_FILES_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <cstdint>
#include <string>

namespace torva::platform {

// The longest path the services produce, terminator included.
constexpr std::size_t kMaxPath = 4096;

// The directory that stands for drive `letter` (either case), from TORVA_DRIVE_<LETTER>; empty
// when the drive is unmapped. A trailing separator is dropped; "/" stays "/".
TORVA_API std::string DriveRoot(char letter);

// The native absolute path of `name` (see "Names" above) into `buffer`; returns its length, or 0
// when the name does not resolve or the path does not fit `size` (nothing usable is written).
TORVA_API std::size_t GetFullPathName(const char* name, char* buffer, std::size_t size);

// The short form of `name`. Linux has no separate short names, so this is GetFullPathName.
TORVA_API std::size_t GetShortPathName(const char* name, char* buffer, std::size_t size);

// The display title of `name`: its last component (after the last `\` or `/`, or after a
// leading drive `X:`; any other colon is part of the name), copied with its terminator. Returns
// 0 on success; when `size` is too small, the size needed (nothing copied); -1 when the name has
// no last component (empty, or ending in a separator).
TORVA_API int GetFileTitle(const char* name, char* title, std::size_t size);

// Creates a new, empty file with a unique name in the temporary directory ($TMPDIR when set to an
// absolute directory, else /tmp) and writes its absolute path into `buffer`. The file is made
// exclusively (O_EXCL) with owner-only permissions 0600, so no other process can have it first.
// The name is `<dir>/<prefix, at most 3 characters>XXXXXX.TMP` with six random characters.
// `drive` is ignored. With `unique` non-zero no file is made: the name then ends in `unique` as
// four hexadecimal digits (`<dir>/<prefix>1A2B.TMP`), which the caller must create safely itself.
// Returns a non-zero number on success; 0 when the prefix holds a separator, the name does not
// fit `size`, or the file cannot be made (then `buffer` holds the empty text when size > 0).
TORVA_API unsigned int GetTempFileName(std::uint8_t drive, const char* prefix, unsigned int unique,
                                       char* buffer, std::size_t size);

// The packed date and time (see "Times") of the file open as `handle`. False on failure; the
// words are then not touched.
TORVA_API bool GetFileDateTime(int handle, std::uint16_t* date, std::uint16_t* time);
// Sets the modification time of the file open as `handle` from the packed words (the access time
// is left alone). False when the handle is bad or the words hold no valid date and time.
TORVA_API bool SetFileDateTime(int handle, std::uint16_t date, std::uint16_t time);

// The attribute byte (see "Attributes") of the named file, or -1 when it does not exist.
TORVA_API int GetFileAttributes(const char* name);
// Applies the read-only bit to the named file: set, every write permission is removed; clear, the
// owner's write permission is given back. The other bits cannot be set on Linux and are ignored.
// Returns 0, or -1 when the file does not exist or its permissions cannot be changed.
TORVA_API int SetFileAttributes(const char* name, std::uint8_t attributes);

// The record that FindFirst and FindNext fill: the old 43-byte layout, except that the name
// field holds a whole Linux file name (255 bytes and a terminator) instead of 8.3 characters.
#pragma pack(push, 1)
struct FindData {
  char Reserved[21];        // the search's own state; leave it alone
  std::uint8_t Attributes;  // attribute byte of the entry
  std::uint16_t Time;       // packed time word
  std::uint16_t Date;       // packed date word
  std::int32_t Size;        // size in bytes; larger files report 2,147,483,647
  char Name[256];           // the entry's name, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 30 + 256, "FindData keeps the old layout with a wide name");

// Attribute mask that reports entries of every kind.
constexpr std::uint8_t kAllEntries = 0x3F;

// Starts a search for `pattern`: a directory part (resolved as under "Names") and a last
// component that may hold wildcards: `*` matches any run of characters (dots included), `?`
// exactly one, and a pattern ending in `.*` or `.` also matches names with no dot at all (an
// empty extension), so `*.*` matches every name and `*.` every name without an extension. Matching
// is case-sensitive, as Linux names are. Wildcards in the directory part make the search fail.
// Entries are reported in byte order of their names; a plain file is always eligible, an entry that
// is hidden (0x02), system (0x04) or a directory (0x10) only when `mask` holds that bit. Returns 0
// with the first match in `data`, or -1 when there is none.
//
// warning: a search keeps its listing until FindNext has reported the end or FindClose is called;
// a caller that stops early must call FindClose.
TORVA_API int FindFirst(const char* pattern, std::uint8_t mask, FindData* data);
// The next match of the search in `data`: 0, or -1 at the end (the search is then released).
TORVA_API int FindNext(FindData* data);
// Releases the search held in `data`; harmless on a finished or never-started search.
TORVA_API void FindClose(FindData* data);

// Replaces the file `path` with the `size` bytes at `bytes`, atomically: they go into an exclusive
// temporary beside it, which is synced and renamed over it, and the directory is synced, so that a
// reader, a crash or a full disk sees the old file whole or the new one whole. Profile writes,
// TFileName::Copy and safe_ofpstream replace files by the same rule: a link to a file is followed
// and stays; a dangling link, a read-only file, a directory, a FIFO or a device is refused; the
// permission bits of the file replaced are kept; the directory must be writable. False, with
// errno set, on any failure; the old file is then as it was, unless only the final directory sync
// failed (the new file may then be in place).
TORVA_API bool ReplaceFileContents(const char* path, const void* bytes, std::size_t size);

// Reads the whole file `path` into `*bytes`, at most `limit` bytes, so that /dev/zero or an
// endless pipe ends in a reported failure rather than in exhausted memory. A regular file is
// read into a buffer of its own size; an input without one (a pipe, a FIFO, a device) into one
// that grows by the steps of the streams' bounded read, up to `limit` and never past it. A FIFO
// is opened as any reader opens it: the call waits for its writer, then reads to its end. False,
// with errno set and `*bytes` empty, when the file cannot be opened or read, is a directory
// (EISDIR), or holds more than `limit` bytes (EFBIG).
//
//   std::string text;
//   if (!torva::platform::ReadFileContents("shapes.dat", &text, std::size_t{1} << 30))
//     std::perror("shapes.dat");
TORVA_API bool ReadFileContents(const char* path, std::string* bytes, std::size_t limit);
// The same for the open descriptor `fd` (standard input, say), read from its current position;
// the descriptor stays open.
TORVA_API bool ReadDescriptorContents(int fd, std::string* bytes, std::size_t limit);

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_FILES_H
