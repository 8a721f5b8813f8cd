// SPDX-License-Identifier: MIT
// File streams: persistent streams over a file, and the file buffer they use.
//
// `ofpstream` writes a file, `ifpstream` reads one, `fpstream` does both, and `safe_ofpstream`
// writes a file that replaces the old one only once the whole new one is written. Each is an
// opstream or ipstream of <torva/pstream.h> (included here) whose buffer is a `TFileBuf`, a stream
// buffer over a POSIX descriptor that opens with a protection value and attaches to a descriptor
// already open. Names are C strings or std::filesystem::path values.
//
//   torva::safe_ofpstream out("shapes.dat");
//   out << root;
//   out.close();
//   if (!out) ...;                      // shapes.dat is as it was
//   torva::ifpstream in("shapes.dat");  // reads the header
//   Shape* back = nullptr;  in >> back;
//
// Failures set the stream's state bits, as for every persistent stream: badbit when a file cannot
// be opened or a read fails with an error, failbit at the end of the file.
#ifndef TORVA_FPSTREAM_H
#define TORVA_FPSTREAM_H

// Below C++17 export.h stops the build with its one message, and this body is skipped.
#include <torva/export.h>
#if defined(__cplusplus) && __cplusplus >= 201703L
#include <torva/pstream.h>

#include <cstddef>
#include <filesystem>
#include <ios>
#include <memory>
#include <streambuf>

namespace torva {

// A stream buffer over a POSIX file descriptor: one buffer area, used for reading or for writing
// at a time, so one descriptor serves both directions with a single file position. Unlike
// std::filebuf it opens with a protection value and attaches to a descriptor already open.
class TORVA_API TFileBuf : public std::streambuf {
 public:
  // The protection of files created without one (subject to the process's umask).
  static constexpr int openprot = 0666;

  TFileBuf();
  // Flushes and closes the file.
  ~TFileBuf() override;
  TFileBuf(const TFileBuf&) = delete;
  TFileBuf& operator=(const TFileBuf&) = delete;

  // Opens `name` with the iostream open-mode bits (in, out, app, trunc, ate; binary changes
  // nothing), creating it with protection `prot` where the mode creates. Returns this, or null
  // when the buffer is already open, the mode is not one the iostreams accept, or the system
  // refuses.
  TFileBuf* open(const char* name, std::ios_base::openmode mode, int prot = openprot);
  // The same for a native path, read as TFileName's constructor from a path reads it.
  TFileBuf* open(const std::filesystem::path& name, std::ios_base::openmode mode,
                 int prot = openprot);
  // Uses the open descriptor `fd`, which stays the caller's: close() and the destructor flush
  // and let go of it without closing it. Returns this, or null when already open or fd is bad.
  TFileBuf* attach(int fd);
  // Flushes, then closes the file (or lets go of an attached descriptor). Returns this, or null
  // when the buffer was not open or the flush or the close failed.
  TFileBuf* close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether the last read from the file failed with an error (a directory, a failing device),
  // rather than delivering bytes or meeting the end of the file. The streams read it to tell a
  // read error (badbit) from the end of the input.
  bool readFailed() const { return readFailed_; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type ch) override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  // Uses the caller's area (not owned) from now on; null and length 0 mean unbuffered. Refused
  // (null result) while data are buffered.
  std::streambuf* setbuf(char* area, std::streamsize length) override;

 private:
  TORVA_LOCAL bool flushPut();
  TORVA_LOCAL bool dropGet();
  TORVA_LOCAL char* area();
  TORVA_LOCAL std::size_t areaSize() const;

  int fd_ = -1;
  bool owned_ = false;
  bool readFailed_ = false;
  char* userArea_ = nullptr;
  std::size_t userSize_ = 0;
  bool userSet_ = false;
  std::unique_ptr<char[]> ownArea_;
  char single_ = 0;
};

// The common part of the file streams: the file buffer, which is the stream's buffer. open and
// attach report in the state: success clears it (keeping hardfail), whatever it was before.
// setbuf and close() keep the state and add failbit when they fail, so check the stream after
// close(), as with the iostreams: still good means every read and write succeeded and the
// buffered bytes reached the file. Every file stream also takes a std::filesystem::path where it
// takes a name, read as TFileName's constructor from a path reads it (the native file as given).
//
//   torva::ofpstream out("shapes.dat");
//   out << root;
//   out.close();
//   if (!out) ...;  // a write failed (a full disk, too many objects) or closing did
class TORVA_API fpbase : virtual public pstream {
 public:
  fpbase();
  fpbase(const char* name, std::ios_base::openmode mode, int prot = TFileBuf::openprot);
  fpbase(const std::filesystem::path& name, std::ios_base::openmode mode,
         int prot = TFileBuf::openprot);
  explicit fpbase(int fd);
  ~fpbase() override;

  // failbit if a file is already open (it stays in use); badbit if the file cannot be opened.
  void open(const char* name, std::ios_base::openmode mode, int prot = TFileBuf::openprot);
  void open(const std::filesystem::path& name, std::ios_base::openmode mode,
            int prot = TFileBuf::openprot);
  // failbit if a file is already open; badbit if the descriptor cannot be used.
  void attach(int fd);
  // Flushes and closes; keeps the state as it was (an earlier failure stays) and adds failbit if
  // flushing or closing fails or no file was open.
  void close();
  // failbit if the file buffer refuses the area (data are buffered); keeps the state otherwise.
  void setbuf(char* area, std::size_t length);
  TFileBuf& fileBuf() { return fileBuffer; }

 protected:
  void clearKeepingHardfail() { state = static_cast<std::uint8_t>(state & hardfail); }

  TFileBuf fileBuffer;
};

// The file streams read the header as soon as a file is open, and write it as soon as a file is
// open for output: the output part is constructed before the file buffer is attached, so that
// nothing is written before the file is there.

// Reads a file written by an output stream; reads its header as soon as the file is open. A read
// that fails with an error (a directory, a failing device) sets badbit, where the end of the file
// sets failbit (eofbit for an empty file), so `if (!in)` tells both apart from good data.
class TORVA_API ifpstream : public fpbase, public ipstream {
 public:
  ifpstream();
  explicit ifpstream(const char* name, std::ios_base::openmode mode = std::ios_base::in,
                     int prot = TFileBuf::openprot);
  explicit ifpstream(const std::filesystem::path& name,
                     std::ios_base::openmode mode = std::ios_base::in,
                     int prot = TFileBuf::openprot);
  explicit ifpstream(int fd);
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::in,
            int prot = TFileBuf::openprot);
  void open(const std::filesystem::path& name, std::ios_base::openmode mode = std::ios_base::in,
            int prot = TFileBuf::openprot);
  void attach(int fd);
};

// Writes a file; writes the version header as soon as the file is open. The default mode
// replaces the file's contents.
class TORVA_API ofpstream : public opstream, public fpbase {
 public:
  ofpstream();
  explicit ofpstream(const char* name, std::ios_base::openmode mode = std::ios_base::out,
                     int prot = TFileBuf::openprot);
  explicit ofpstream(const std::filesystem::path& name,
                     std::ios_base::openmode mode = std::ios_base::out,
                     int prot = TFileBuf::openprot);
  explicit ofpstream(int fd);
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::out,
            int prot = TFileBuf::openprot);
  void open(const std::filesystem::path& name, std::ios_base::openmode mode = std::ios_base::out,
            int prot = TFileBuf::openprot);
  void attach(int fd);
};

// Writes a file that replaces the old one only when the whole new one is written (a safe save).
// The stream writes into an exclusive temporary beside the target; a successful close() syncs
// it, renames it over the target and syncs the directory. On any failure (a write the disk
// refused, a failed sync), on destruction without close(), on abort() and when the process is
// killed, the old file stays whole; a killed writer's temporary is removed by the next safe save
// of that file. A replaced file keeps its permission bits; a new one gets `prot` less the umask.
//
//   torva::safe_ofpstream out("shapes.dat");
//   out << root;
//   out.close();
//   if (!out) ...;  // shapes.dat is as it was (or, if only the directory sync failed, the new one)
//
// The target follows the library's replacement rule: a link to a file replaces that file and
// keeps the link; a dangling link, a read-only file, a directory, a FIFO or a device is refused
// (badbit at open). The directory must be writable, even when the file itself is.
// warning: only safe_ofpstream::close() commits: closing through a pointer to fpbase, or
// attaching a descriptor, writes no replacement, and the old file stays.
class TORVA_API safe_ofpstream : public ofpstream {
 public:
  safe_ofpstream();
  explicit safe_ofpstream(const char* name, int prot = TFileBuf::openprot);
  explicit safe_ofpstream(const std::filesystem::path& name, int prot = TFileBuf::openprot);
  // Without close(): the new content is dropped and the old file stays.
  ~safe_ofpstream() override;
  safe_ofpstream(const safe_ofpstream&) = delete;
  safe_ofpstream& operator=(const safe_ofpstream&) = delete;

  // Starts a safe save of `name` and writes the version header. failbit if a file is open
  // already; badbit if the target is refused or the temporary cannot be made.
  void open(const char* name, int prot = TFileBuf::openprot);
  void open(const std::filesystem::path& name, int prot = TFileBuf::openprot);
  // Commits when the stream is good: flush, sync, rename, directory sync. Adds failbit (keeping
  // the state) when a step fails or the stream had failed, and then the old file stays (unless
  // only the final directory sync failed). With no save in progress, as fpbase::close().
  void close();
  // Drops the new content: the temporary goes, the old file stays. Harmless with none begun.
  void abort();

 private:
  struct Save;
  std::unique_ptr<Save> save_;
};

// Reads and writes one file. Opening an empty file writes the header; opening one with content
// reads its header. Reads and writes share one position.
class TORVA_API fpstream : public opstream, public ipstream, public fpbase {
 public:
  fpstream();
  explicit fpstream(const char* name,
                    std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out,
                    int prot = TFileBuf::openprot);
  explicit fpstream(const std::filesystem::path& name,
                    std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out,
                    int prot = TFileBuf::openprot);
  explicit fpstream(int fd);
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out,
            int prot = TFileBuf::openprot);
  void open(const std::filesystem::path& name,
            std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out,
            int prot = TFileBuf::openprot);
  void attach(int fd);

 private:
  TORVA_LOCAL void startFile();
};

}  // namespace torva

#endif  // C++17
#endif  // TORVA_FPSTREAM_H
