// SPDX-License-Identifier: MIT
// Profile (INI) files: TProfile, one section of one profile file.
//
// A thin layer over the profile services of the platform layer (torva/platform/profile.h, where
// the file format and every rule of reading and writing are set out). With a file name it works
// on that file; with none, on the main profile, win.ini in the windows directory.
//
//   torva::TProfile prefs("Window", "app.ini");
//   prefs.WriteInt("Width", 640);
//   int width = prefs.GetInt("Width", 320);            // 640
//   char title[64];
//   prefs.GetString("Title", title, sizeof title, "Untitled");
//
// A file name is looked for once, at construction, by the platform's existence search (OpenFile
// with OF_EXIST: a bare name in the current, windows and system directories, the program's
// directory and $PATH); when found, the full path is kept, otherwise the name as given, which
// then names a file in the windows directory when it has no directory part.
//
// Reads come from a parsed copy of the file. A change made through this library (any process) to
// a file that has its `<file>.lock` is seen by the next read. A change by another program, or the
// first write of this library to a file that had no lock file when it was read, can go unseen
// for 2 ms plus one tick of the kernel's coarse clock (1 to 10 ms) at most: until then reads
// check the file's identity, size and times no more than once every 2 ms. Where the file
// system's times move in coarser steps than that check, a rewrite in place that keeps the size,
// made within one step of the version last read, is seen only at the next change that moves them.
#ifndef TORVA_PROFILE_H
#define TORVA_PROFILE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <filesystem>
#include <string>

namespace torva {

class TORVA_API TProfile {
 public:
  // Copies `section` (null stays null) and the file name: the full path found by the existence
  // search, or `fileName` unchanged when nothing is found (null selects the main profile).
  TProfile(const char* section, const char* fileName = nullptr);
  // The same for a native path, read as TFileName's constructor from a path reads it (relative
  // to the current directory, never searched for); a path no TFileName can name (the empty path,
  // one holding `\`) keeps the empty file name, on which reads give their defaults and writes fail.
  TProfile(const char* section, const std::filesystem::path& fileName);
  TProfile(const TProfile&) = delete;
  TProfile& operator=(const TProfile&) = delete;
  ~TProfile();

  // The integer stored under `key`, or `defaultInt` when the key is absent. A value that holds no
  // digits reads as 0; the value wraps modulo 2^32.
  int GetInt(const char* key, int defaultInt = 0);
  // Copies the value under `key` (or `defaultString`) into `buff`, at most buffSize - 1 characters
  // and a terminating zero. True when at least one character was copied. A null key lists the
  // section's keys, each ended by a zero (see the platform header).
  bool GetString(const char* key, char* buff, unsigned int buffSize,
                 const char* defaultString = nullptr);
  // The whole value under `key`, however long, or `defaultString` (blanks at its end dropped)
  // when the key is absent; a null key gives `defaultString` as it is.
  //
  //   std::string title = prefs.GetString("Title", "Untitled");
  std::string GetString(const char* key, const std::string& defaultString = std::string());
  // Stores `value` under `key`, creating the section and the file as needed; a null value deletes
  // the key, a null key the section. False when refused (a line break, a "=" in the key, an
  // empty section name...), when the file cannot be written (a full disk, a read-only file, a
  // writable file in a directory this process cannot write: the new file is made beside it) or
  // when another process holds its lock for 5 seconds without finishing a write; the file is then
  // as it was.
  bool WriteString(const char* key, const char* value);
  // Stores `value` in decimal through WriteString.
  bool WriteInt(const char* key, int value);
  // Asks the service to flush the held file; with no file name it does nothing. Every write is
  // already on disk when it returns, so this is kept for old callers.
  void Flush();

  // The owned copies, as the constructor made them (either may be null).
  const char* SectionName() const { return Section; }
  const char* FilePath() const { return FileName; }

 protected:
  char* Section;
  char* FileName;
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_PROFILE_H
