// SPDX-License-Identifier: MIT
// File names, their forms and operations: TFileName, TFileNameIterator.
//
// A TFileName keeps a name split into five parts (server, device, path, file, extension) and a
// flag telling whether it is a network (UNC) name, `\\server\share\...`. Texts are split by
// Parse and composed again by GetParts, which always writes backslashes between parts; every
// file-system operation acts on the canonical form, which on Linux is the native absolute path.
//
//   torva::TFileName name("C:\\dir\\name.txt");
//   name.GetParts(torva::TFileName::FilePart | torva::TFileName::ExtPart);  // "name.txt"
//   torva::TFileName here("notes/today.txt");
//   here.Canonical(false);            // "/home/u/notes/today.txt" (the current directory applied)
//   if (here.Exists()) here.Copy(torva::TFileName("backup.txt"), false);
//
// How names reach Linux files (the canonical form):
//   - `\` and `/` are both separators; a native path such as /home/u/a.txt or /tmp composes back
//     to itself and acts on that file. A Linux file whose name holds a backslash cannot be named.
//   - A drive letter (`X:` at the very start) maps through the drive table: the setting
//     TORVA_DRIVE_X (X the letter in capitals) holds the absolute directory that stands for the
//     drive's root. `..` never climbs above that root. A name on an unmapped drive, and any UNC
//     name, has no canonical path: Canonical returns its composed text unchanged and every
//     file-system operation on it fails without touching a file. A colon anywhere else is an
//     ordinary character of a Linux name: when the device part is anything but a single letter,
//     the name acts on its text as written, so "mail:inbox" and ":x.txt" name those files (an
//     empty device before a colon leaves the parts as Parse splits them, ":x.txt" giving file "x"
//     and extension ".txt", yet the colon is kept for the file system).
//   - A name with a NUL character in any part (possible in a std::string) names no file: Canonical
//     returns its text unchanged and every file-system operation fails, touching nothing.
//   - A relative name is taken from the current directory; `.` and `..` are resolved by text.
//   - A name directly in a root (\a.txt, C:\a.txt, /tmp) keeps the root separator as its whole
//     path part, so it composes back into that root: GetParts(PathPart) of "/tmp" is "/".
#ifndef TORVA_FILENAME_H
#define TORVA_FILENAME_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/platform/files.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <type_traits>

namespace torva {

using std::string;

class TORVA_API TFileName {
 public:
  // Part flags for the part operations; bits above 0x10 are ignored.
  static constexpr unsigned int ServerPart = 0x01;
  static constexpr unsigned int DevicePart = 0x02;
  static constexpr unsigned int PathPart = 0x04;
  static constexpr unsigned int FilePart = 0x08;
  static constexpr unsigned int ExtPart = 0x10;
  static constexpr unsigned int AllParts = 0x1F;

  // The masks Squeezed tries, longest form first.
  static constexpr unsigned int SqueezeMasks[4] = {0x1F, 0x1B, 0x18, 0x08};

  // The text that opens a UNC name, and its length (set when the library loads).
  static constexpr char UncPrefix[] = "\\\\";
  static std::uint16_t UncPrefixLength;

  enum TSpecialType : int {
    TemporaryFile = 0,       // a new, empty temporary file made for the caller (owner-only)
    TemporaryDirectory = 1,  // the directory where temporary files are made ($TMPDIR or /tmp)
    CurrentDirectory = 2,
    Reserved3 = 3,
    Reserved4 = 4,
    WindowsDirectory = 5,  // see torva/platform/directories.h
    Reserved6 = 6,
    SystemDirectory = 7,
  };

  // The empty name: five empty parts, not UNC.
  TFileName();
  TFileName(const TFileName& src);
  TFileName& operator=(const TFileName& src);
  // The name split from free-form text; a null text is the empty text. The string form splits
  // every character of the string: a NUL in it stays in the parts, and the name then names no
  // file (see the top of this file).
  TFileName(const char* freeform);
  TFileName(const string& freeform);
  // A name from separately given parts; each may be null (an empty part). A non-null server,
  // even an empty one, makes a UNC name. The path is kept verbatim after any `X:`; the file is
  // the text after the last separator up to its last full stop; an extension given without a
  // full stop gains one, so an empty (non-null) extension is a lone ".".
  TFileName(const char* server, const char* device, const char* path, const char* file,
            const char* ext);
  // One of the special names; a value outside 0 to 7, or a reserved one, gives the empty name.
  // When a service fails (no temporary file can be made, say) the name is empty.
  TFileName(TSpecialType type);

  // Replaces the UNC flag and every part from `freeform` (null: the empty text).
  //
  // Grammar, `sep` being `\` or `/`:
  //   unc   := `\\` server [sep share [sep rest]]     server, share: any text without sep
  //   other := [device `:`] rest                      device: all text before the first colon
  //   rest  := [path sep] file [ext]                  sep: the last separator of rest
  //   ext   := `.` text-without-dot-or-sep            the last full stop after that separator
  // Example: "C:\dir\sub\name.txt" gives device "C", path "\dir\sub", file "name", ext ".txt";
  // "\\srv\share\dir\name.txt" gives server "srv", share "share", path "dir" (the separator
  // after the share is consumed). Nothing is rejected: validity is IsValid's question.
  void Parse(const char* freeform);

  // The composed text of the selected parts. Inserted separators are backslashes: `\\` before
  // a server, `\` after a server or share, `:` after a drive, `\` after the path (none after a
  // path that is a lone root separator of a name other than UNC); separators stored inside the
  // path stay as written. The colon of an empty device (":x.txt") is not composed.
  string GetParts(unsigned int mask) const;
  // True when at least one selected part is not empty.
  bool HasParts(unsigned int mask) const;
  // Every selected part becomes `text`, stored unchanged; the UNC flag stays. Setting the device
  // part drops the colon that Parse kept for an empty device.
  void SetPart(unsigned int mask, const string& text);
  // Every selected part becomes the same stored part of `source`; the UNC flag stays.
  void MergeParts(unsigned int mask, const TFileName& source);
  // Every selected part becomes empty; the UNC flag stays.
  void StripParts(unsigned int mask);

  // The native absolute path of the composed name (see the top of this file), or the composed
  // text unchanged, whole, when it has none (no Linux path, longer than the platform's limit, a
  // NUL inside). With `forceUnc` the text qualified is
  // `\\` device `\` path `\` file ext, which is a UNC name and so stays as composed.
  string Canonical(bool forceUnc) const;
  // The short form of the canonical form; Linux has no separate short names, so this is the
  // canonical form itself.
  string ShortName(bool forceUnc) const;
  // The display title: the last component of the canonical form (file and extension). Empty
  // when the name has neither a file nor an extension part (a root such as "C:\" or "/", a
  // directory name ending in a separator such as "dir\", the empty name) and for a name with a
  // NUL inside.
  string Title() const;
  // The longest of GetParts(0x1F), (0x1B), (0x18), (0x08) whose length is at most `maxLen`,
  // compared as unsigned numbers (so a negative limit takes the whole name); empty when none fits.
  string Squeezed(int maxLen) const;

  // The canonical form names something Linux accepts as a path: it resolves (see above), fits
  // the platform's path limit and has no component longer than 255 bytes. No file is touched.
  bool IsValid() const;
  // A readable regular file of the canonical name exists (directories do not count).
  bool Exists() const;
  // Deletes the file of the canonical name, or else removes an empty directory of that name.
  // True when one of the two succeeded. A FIFO, a device or a link is an entry like any other:
  // the entry goes (never opened), what a link names stays.
  bool Remove() const;
  // Renames the file or directory to `newName`. `how` is not used: it is there for callers
  // written against the old interface, which passed rename flags the platform ignored; pass 0.
  // An existing file of the new name is never replaced: the move then fails. A FIFO or a device is
  // renamed as an entry, never opened. This name itself keeps its text.
  bool Move(const TFileName& newName, unsigned long how);
  // Copies every byte of this file into `target`. With `onlyExisting` a missing target is not
  // created (nothing happens). The copy is written into a new temporary file beside the target,
  // synced and renamed over it, so that on failure (a full disk, say) an old target stays whole
  // and no temporary is left; a replaced target keeps its permission bits (and, where this
  // process may set them, its owner and group), a new one gets 0666 less the umask. A target
  // that is a symbolic link is written through: the file it names is replaced, the link stays.
  // True when every byte was copied. Refuses (false, nothing changed) when the source cannot be
  // read, when the target cannot be written in place (no write permission bit, or not writable
  // for this process), when the target's directory is not writable (the temporary goes there,
  // even when the target itself is writable), when either is anything but a regular file (a
  // FIFO, a device, a directory; neither is waited for), when the target is a dangling link, and
  // when both names are the same file. False also when only the final sync of the directory
  // failed: the copy is then in place, but not known to be on disk.
  //
  // warning: a target with several hard links is replaced under this name only; the other
  // names keep the old contents.
  bool Copy(const TFileName& target, bool onlyExisting) const;
  // Creates a directory of the canonical name (permissions 0777 less the umask).
  bool CreateDir() const;
  // Makes the directory of the canonical name the current directory.
  bool ChangeDir() const;

  // The stored parts, as Parse and the part operations left them.
  bool IsUncName() const { return IsUnc; }
  const string& Server() const { return ServerText; }
  const string& Device() const { return DeviceText; }
  const string& Path() const { return PathText; }
  const string& File() const { return FileText; }
  const string& Ext() const { return ExtText; }

  // ---- std::filesystem ----
  // The name of a native path, so that it acts on that very file: a relative path stays
  // relative to the current directory, and a colon in it is an ordinary character (a first
  // component such as "a:b" is read as "./a:b", never as a drive). A path holding a backslash
  // names a file that no TFileName can name, and gives the empty name, on which every
  // operation fails without touching a file; so does the empty path. Implicit, like the
  // constructors from text, so a path is accepted wherever a TFileName is (Move, Copy).
  TFileName(const std::filesystem::path& native);  // NOLINT: a path converts like a text
  // The native path that the file-system operations act on (the canonical form), or the empty
  // path when the name has none (an unmapped drive, a UNC name, the empty name).
  std::filesystem::path ToPath() const;

 protected:
  bool IsUnc;
  // Parse met a colon with nothing before it (":x.txt"): the device part is empty, but the colon
  // belongs to the file's name. Held in the padding after IsUnc, so the layout is unchanged.
  bool DeviceColon;
  string ServerText;
  string DeviceText;
  string PathText;
  string FileText;
  string ExtText;

 private:
  // The native path that every file-system operation acts on; false when there is none.
  TORVA_LOCAL bool NativePath(std::string& path) const;
};

// Lists the directory entries that match a pattern, one per step:
//
//   for (torva::TFileNameIterator it("logs/*.txt"); !it.IsDone(); ++it)
//     std::cout << it.Name() << ' ' << it.Size() << '\n';
//
// or, the same walk as a range (each element is the search itself, at its current entry):
//
//   for (const torva::TFileNameIterator& entry : torva::TFileNameIterator("logs/*.txt"))
//     std::cout << entry.Name() << ' ' << entry.Size() << '\n';
//
// The pattern is a directory (resolved like a TFileName: drives, `\`, the current directory)
// and a last component with the wildcards of torva/platform/files.h (`*`, `?`, and `*.*` for
// every name), matched case-sensitively. A pattern with a NUL inside matches nothing. Every kind
// of entry is reported, directories and the `.` and `..` entries included, in byte order of their
// names.
class TORVA_API TFileNameIterator {
 public:
  // Starts the search; IsDone() is true at once when nothing matches or the pattern is bad.
  explicit TFileNameIterator(const string& pattern);
  TFileNameIterator(const TFileNameIterator&) = delete;
  TFileNameIterator& operator=(const TFileNameIterator&) = delete;
  // The same with the pattern's text taken from a path. A template that matches only a path,
  // so that a pattern given as a C string still goes to the constructor above unambiguously.
  template <class Path, std::enable_if_t<std::is_same<Path, std::filesystem::path>::value, int> = 0>
  explicit TFileNameIterator(const Path& pattern) : TFileNameIterator(pattern.string()) {}
  // Ends the search, releasing its listing if it was left before the end.
  ~TFileNameIterator();

  // Steps to the next entry; once there is none, IsDone() is true (stepping again stays done).
  TFileNameIterator& operator++();

  bool IsDone() const { return Done; }
  // The current entry (meaningful while !IsDone()). UnpackFileTime (torva/file.h) turns the
  // packed date and time into a TTime.
  const platform::FindData& Data() const { return Find; }
  const char* Name() const { return Find.Name; }
  std::uint8_t Attributes() const { return Find.Attributes; }
  std::int32_t Size() const { return Find.Size; }
  std::uint16_t PackedTime() const { return Find.Time; }
  std::uint16_t PackedDate() const { return Find.Date; }

  // A single-pass input iterator over the search: dereferencing gives the search at its current
  // entry, stepping steps the search. All iterators of one search share its one position, so
  // only one walk at a time makes sense.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TFileNameIterator;
    using difference_type = std::ptrdiff_t;
    using pointer = const TFileNameIterator*;
    using reference = const TFileNameIterator&;

    iterator() = default;
    explicit iterator(TFileNameIterator* search) : search_(search) {}
    reference operator*() const { return *search_; }
    pointer operator->() const { return search_; }
    iterator& operator++() {
      ++*search_;
      return *this;
    }
    void operator++(int) { ++*search_; }
    // Equal when both are at the end (a done search counts as the end), or are the same search.
    bool operator==(const iterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    bool AtEnd() const { return search_ == nullptr || search_->IsDone(); }
    TFileNameIterator* search_ = nullptr;
  };
  // The walk from the current entry to the end of the search.
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  platform::FindData Find;
  bool Done;
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_FILENAME_H
