// SPDX-License-Identifier: MIT
// Platform layer: the six profile services over ordinary INI text files, and the INI engine
// (`ProfileText`) they are built on.
//
//   char buf[64];
//   torva::platform::WritePrivateProfileString("Window", "Width", "640", "app.ini");
//   torva::platform::GetPrivateProfileString("Window", "Width", "320", buf, sizeof buf, "app.ini");
//   int w = torva::platform::GetPrivateProfileInt("window", " WIDTH ", 320, "app.ini");  // 640
//   torva::platform::WritePrivateProfileString("Window", nullptr, nullptr, "app.ini");  // drop it
//
// Files. A name without a directory (no `/` or `\`) names a file in the windows directory
// (directories.h); any other name is taken as a path, `\` read as `/`, relative to the current
// directory. The main profile of GetProfile* / WriteProfileString is `win.ini` in the windows
// directory.
//
// The text, line by line:
//
//   file     = [ bom ] { line }          lines end at LF, CRLF or a lone CR; the last may not
//   bom      = EF BB BF                  a UTF-8 byte-order mark; skipped, and kept on a write
//   line     = section | comment | pair | other
//   section  = blanks "[" name "]" rest  the name ends at the LAST "]" of the line; rest ignored
//   comment  = blanks ";" rest
//   pair     = blanks key "=" value      key: up to the FIRST "="; value: the rest of the line
//   other    = anything else             kept byte for byte and ignored (a "[" with no "]" too)
//   blanks   = { " " | TAB | VT | FF }
//
//   e.g. `  Colour = "dark blue" ` in `[ Screen ]` is key "Colour", value `dark blue`, section
//   "Screen"; `[a]b]` is section "a]b"; `x=y=z` is key "x", value "y=z".
//
// Behaviour, one rule a line:
//   R1  section names and keys match without regard to ASCII letter case
//   R2  blanks around section names, keys and values are ignored, in the file and in the
//       caller's text
//   R3  one pair of matching quotes (" or ') around a value of two or more characters is removed
//   R4  a pair before the first section header belongs to no section and is never found
//   R5  where a section or a key (within its section) appears twice, the first is read, written
//       and deleted; the later ones are kept untouched
//   R6  read: the value, else the default (null default = ""; blanks at the default's end dropped),
//       at most size - 1 bytes and a terminating zero; returns the count copied
//   R7  read with size 0 (or a null buffer) copies nothing and returns 0
//   R8  read with a null section lists the section names; with a null key the keys of the section
//       that have a "=": each name ends in a zero, the list in a second zero (first occurrences
//       only; an empty name, as `[]` or `=v` give, is not listed)
//   R9  a list that does not fit is cut so that it still ends in two zeros; the result is size - 2
//   R10 integer read: leading blanks skipped, an optional sign, decimal digits up to the first
//       other character, wrapping modulo 2^32; a present value with no digits gives 0
//   R11 integer read gives the default only when the key (or section, or file) is absent
//   R12 write creates the file on its first write; a new section goes at the end of the file and a
//       new key after the last non-blank line of its section, as `key=value`
//   R13 write of an existing key replaces its value in place (the text up to "=" and the blanks
//       after it stay)
//   R14 write with a null value deletes the key (the section header stays); with a null key deletes
//       the section with every line up to the next section header
//   R15 write with section, key and value all null flushes: it succeeds and changes nothing
//   R16 write with a null section and a key (or value) fails and creates nothing
//   R17 write refuses with false, touching nothing, a line break (CR or LF) in section, key or
//       value, a "]" in a section name, an empty (or all blank) section name, a "=" in a key, or a
//       key that starts with "[" or ";"
//   R18 new lines take the file's line-end style (its first line end; LF for a new file)
//   R19 every byte not written (comments, unknown lines, order, NUL bytes) stays as it was
//   R20 a write is on disk when it returns: a temporary file beside the target is written, synced
//       and renamed over it, then the directory is synced; a crash leaves the old or the new file.
//       A failed directory sync fails the write (the new file may then already be in place)
//   R21 writers in every process serialise on an exclusive lock of `<file>.lock`, kept beside the
//       file; that file also carries a change counter that readers check with one read of it.
//       A writer waiting for the lock fails once 5 seconds pass in which no other writer has
//       finished a change (so a writer stopped while holding it holds the others up no longer). The
//       lock file is opened without following a link and used only when it is a regular file of one
//       name of at most the counter's 8 bytes; a link, FIFO, directory or any other file there
//       makes every write fail, untouched, and reads check the file's status instead (R22). A lock
//       file that another program has emptied or cut short is repaired by the next writer, under
//       the lock; until then reads check the file's status at every read. The counter is written
//       before the file is replaced, so a full disk makes a write fail, never a later bump
//   R22 reads come from a parsed copy, refreshed at once when a writer of this library (any
//       process) has changed a file that had a usable `<file>.lock` when it was last read, and
//       otherwise when the file's identity, size or times differ, which a read checks once 2 ms
//       have passed since the last check (on the coarse monotonic clock, which moves in steps of
//       the kernel's tick, 1 to 10 ms). So a change by another program, or the first write of
//       another process of this library to a file that had no lock file, can go unseen for
//       2 ms plus one tick at most; a write of this process is seen at once. Reads never create
//       or change the lock file
//   R23 a read of a missing or unreadable file gives the default; a write to a file that exists but
//       cannot be read fails and leaves it alone; a FIFO, device or directory in the file's place
//       is neither waited on nor replaced
//   R24 a write is refused (false, the file left alone) when the file could not be written in
//       place (no write permission bit, or not writable for this process), and also when the
//       file is writable but its directory is not: the temporary of R20 and the lock file of R21
//       are made there. A replacement keeps the permission bits of the file it replaces (and,
//       for a privileged process, its owner and group)
//   R25 a write through a symbolic link writes the file the link names (following a chain of
//       links) and keeps the link; a link whose file does not exist (dangling) is refused and
//       creates nothing, as is a loop of links
//   R26 a writer removes the temporaries `<file>.tmp.<pid>.<8 letters or digits>` of this file
//       left by writers that were killed during a write (those whose process is gone)
//   R27 a relative name (one with a directory part) is resolved against the current directory;
//       a thread reading one name again reuses the path it resolved, asking for the current
//       directory again every few milliseconds at most and at each write
//
// warning: a file name without a directory is created in the windows directory, not the current
// one.
// warning: after a change of the current directory, a read through a relative name may still
// name the old directory's file for a few milliseconds (R27), until the same thread writes
// through that name; a program that changes directory and reads at once should pass an absolute
// name.
#ifndef TORVA_PLATFORM_PROFILE_H
#define TORVA_PLATFORM_PROFILE_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva::platform {

// Copies the value of `key` in `section` of `file` (or `def`) into `buffer`; see R6 to R9.
TORVA_API int GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* buffer, std::size_t size, const char* file);
// The same on the main profile, win.ini in the windows directory.
TORVA_API int GetProfileString(const char* section, const char* key, const char* def, char* buffer,
                               std::size_t size);
// The value of `key` in `section` of `file` read as a decimal integer, or `def`; see R10, R11.
TORVA_API int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
TORVA_API int GetProfileInt(const char* section, const char* key, int def);
// Stores, replaces or deletes; see R12 to R21 and R24 to R26. True on success, false when refused,
// on an input/output failure, for a read-only file, for a file in a directory this process cannot
// write, or when the lock is held 5 seconds with no other writer finishing (the file is then as it
// was).
TORVA_API bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                                         const char* file);
TORVA_API bool WriteProfileString(const char* section, const char* key, const char* value);

// The path a profile file name stands for (see "Files" above); empty for a null or empty name or
// when the windows directory is unusable.
TORVA_API std::string ProfilePath(const char* file);

// INI text held in memory, parsed by the grammar above, edited without disturbing any byte it was
// not asked to change. The services parse files with it; it is usable on its own:
//
//   torva::platform::ProfileText ini("[a]\r\nx=1\r\n");
//   ini.Set("A", "y", "2");                  // "[a]\r\nx=1\r\ny=2\r\n"
//   const std::string* v = ini.Find("a", "X"); // "1"
class TORVA_API ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string bytes);

  // The whole text, as parsed or as edited.
  const std::string& Bytes() const { return text_; }

  // The value of `key` in `section` (R1 to R5), or null when absent. Valid until the next edit.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // True when `section` is present.
  bool HasSection(std::string_view section) const;
  // Section names in file order, first occurrences only (R8).
  std::vector<std::string> SectionNames() const;
  // Keys of `section` that have a "=", in file order, first occurrences only; empty when absent.
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Creates or replaces (R12, R13, R18). False, with nothing changed, when refused (R17).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // Deletes a key (R14). False only when refused (R17); deleting what is absent succeeds.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Deletes a section (R14). False only when refused (R17).
  bool RemoveSection(std::string_view section);

  // The refusal rules of R17, one per kind of text.
  static bool SafeSection(std::string_view section);
  static bool SafeKey(std::string_view key);
  static bool SafeValue(std::string_view value);

 private:
  struct Pair {
    std::string name;   // as written, blanks trimmed
    std::string value;  // trimmed, quotes removed
    std::size_t line;   // index into lines_
  };
  struct Section {
    std::string name;
    std::size_t header;              // line of the header
    std::size_t end;                 // one past its last line
    std::vector<Pair> pairs;         // first occurrences, file order
    std::vector<std::size_t> index;  // hash table of pairs slots (ini.cpp)
  };
  struct Line {
    std::size_t start;
    std::size_t end;     // end of the text, before the line end
    std::uint8_t eol;    // length of the line end: 0, 1 or 2
    std::size_t equals;  // position of the first "=" for a pair, else npos
  };

  void Parse();
  const Section* FindSection(std::string_view section) const;
  static const Pair* FindPair(const Section& owner, std::string_view key);
  std::string LineEnd() const;

  std::string text_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;           // first occurrences, file order
  std::vector<std::size_t> section_index_;  // hash table of sections_ slots (see ini.cpp)
};

}  // namespace torva::platform

#endif  // C++17
#endif  // TORVA_PLATFORM_PROFILE_H
