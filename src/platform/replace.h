// SPDX-License-Identifier: MIT
// The library's one way to replace a file: the new content goes into an exclusive temporary
// beside the target and takes the target's name only once it is whole and on disk, so that a
// reader, a crash, a kill or a full disk sees the old file whole or the new one whole.
//
//   platform::FileReplacement out;
//   if (!out.Begin(path) || !out.Write(bytes.data(), bytes.size()) || !out.Commit()) {
//     return false;  // the old file is as it was; errno tells why (out aborts when it goes)
//   }
//
// The rule, for every writer of the library (profile writes, TFileName::Copy, safe saves, the
// inspector's output):
//   links        a symbolic link at the target is followed to the file it names, which is replaced
//                while the link stays. A link whose file does not exist (dangling) or a loop of
//                links is refused: the library never creates a file where a planted link points.
//   what exists  an existing target must be a regular file that this process could write in place
//                (a write permission bit set, and writable for it: root gets no pass); a read-only
//                file, a directory, a FIFO or a device is refused and left alone.
//   permissions  a replacement keeps the permission bits of the file it replaces (set-id and sticky
//                bits included) and, for a privileged process, its owner and group; a new file is
//                created with `newMode` less the umask.
//   temporaries  `<name>.tmp.<pid>.<8 random letters or digits>` in the target's directory, created
//                with O_EXCL|O_NOFOLLOW (never through a link); so the directory must be writable,
//                even when the target itself is. A long name is cut so the temporary's name fits.
//   stale ones   Begin removes the temporaries of the same target left by writers that were
//                killed: those whose process is gone. One of a live writer is kept.
//   commit       flushes and syncs the temporary, renames it over the target (onto a new target
//                only if no file took that name meanwhile) and syncs the directory. A failed
//                directory sync is a failure: the new file may already be in place, but its name
//                is not known to be on disk.
//   abort        an abort, a failed write or commit, or destruction before Commit removes the
//                temporary and leaves the target untouched.
//
// Internal: not installed; the families under src/ and the tools include it.
#ifndef TORVA_PLATFORM_REPLACE_H
#define TORVA_PLATFORM_REPLACE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/posix.h"

namespace torva {
namespace platform {

// The file a write to `path` goes to under the link rule above: `path` itself when it is no
// link (or does not exist), else the real path of the file it names. Empty, with errno set, for
// a dangling link or a loop.
std::string ReplacementTarget(const std::string& path);

// Whether the rule above lets `target` (a name ReplacementTarget gave) be replaced: true when it
// does not exist or is a regular file this process could write in place; errno tells why not.
bool Replaceable(const std::string& target);

// One replacement of one file. Move-only; destruction before Commit aborts.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement() { Abort(); }

  // Checks the target under the rule above, removes its stale temporaries and creates the
  // temporary. False, with nothing created, when the target is refused or the temporary cannot
  // be made; with `onlyExisting`, also when the target does not exist (ENOENT).
  bool Begin(const std::string& path, mode_t newMode = 0666, bool onlyExisting = false);

  // Appends `size` bytes to the temporary. A failure is kept: Commit then fails.
  bool Write(const void* data, std::size_t size);

  // The temporary's descriptor, for a writer that writes through it itself (-1 when none).
  int descriptor() const { return out_.get(); }
  // The file that Commit replaces (the link rule applied), and whether it existed at Begin.
  const std::string& target() const { return target_; }
  bool replacesExisting() const { return existed_; }
  // Whether the existing target is the file `info` describes (same device and inode).
  bool TargetIs(const struct stat& info) const;

  // Syncs the temporary, renames it over the target and syncs the directory. True only when all
  // of it succeeded; on a failure before the rename the temporary is removed.
  bool Commit();

  // Removes the temporary; the target is untouched. Harmless when nothing was begun.
  void Abort() noexcept;

 private:
  posix::Descriptor out_;
  std::string target_;
  std::string temporary_;
  struct stat existing_ {};
  bool existed_ = false;
  bool failed_ = false;
};

}  // namespace platform
}  // namespace torva

#endif  // TORVA_PLATFORM_REPLACE_H
