// SPDX-License-Identifier: MIT
// The file streams: fpbase and the input, output and two-way file streams over a TFileBuf.
#include <torva/filename.h>
#include <torva/fpstream.h>
#include <torva/pstream.h>

namespace torva {

// ---- fpbase ----------------------------------------------------------------------------------

fpbase::fpbase() { init(&fileBuffer); }

fpbase::fpbase(const char* name, std::ios_base::openmode mode, int prot) {
  init(&fileBuffer);
  open(name, mode, prot);
}

fpbase::fpbase(const std::filesystem::path& name, std::ios_base::openmode mode, int prot) {
  init(&fileBuffer);
  open(name, mode, prot);
}

fpbase::fpbase(int fd) {
  init(&fileBuffer);
  attach(fd);
}

fpbase::~fpbase() = default;

void fpbase::open(const char* name, std::ios_base::openmode mode, int prot) {
  if (fileBuffer.is_open()) {
    setstate(failbit);
    return;
  }
  if (fileBuffer.open(name, mode, prot) != nullptr) {
    clearKeepingHardfail();
  } else {
    setstate(badbit);
  }
}

// The native path as given (TFileName's rule); one with no native form gives "", which no file
// has, so the stream fails as for a name that cannot be opened.
void fpbase::open(const std::filesystem::path& name, std::ios_base::openmode mode, int prot) {
  open(TFileName(name).ToPath().c_str(), mode, prot);
}

void fpbase::attach(int fd) {
  if (fileBuffer.is_open()) {
    setstate(failbit);
    return;
  }
  if (fileBuffer.attach(fd) != nullptr) {
    clearKeepingHardfail();
  } else {
    setstate(badbit);
  }
}

// Unlike open and attach, close keeps the state: a stream that failed while it was open (a
// write the file refused, a read past its end) must still report it to a caller who checks
// after closing.
void fpbase::close() {
  if (fileBuffer.close() == nullptr) state = static_cast<std::uint8_t>(state | failbit);
}

// Like close, setbuf keeps the state: a new area says nothing about the reads and writes before.
void fpbase::setbuf(char* area, std::size_t length) {
  if (fileBuffer.pubsetbuf(area, static_cast<std::streamsize>(length)) == nullptr) {
    setstate(failbit);
  }
}

// ---- input -----------------------------------------------------------------------------------

ifpstream::ifpstream() = default;

ifpstream::ifpstream(const char* name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode | std::ios_base::in, prot) {
  readVersion();
}

ifpstream::ifpstream(const std::filesystem::path& name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode | std::ios_base::in, prot) {
  readVersion();
}

ifpstream::ifpstream(int fd) : fpbase(fd) { readVersion(); }

void ifpstream::open(const char* name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode | std::ios_base::in, prot);
  if (!wasOpen && good()) readVersion();
}

void ifpstream::open(const std::filesystem::path& name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode | std::ios_base::in, prot);
  if (!wasOpen && good()) readVersion();
}

void ifpstream::attach(int fd) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::attach(fd);
  if (!wasOpen && good()) readVersion();
}

// ---- output ----------------------------------------------------------------------------------

ofpstream::ofpstream() = default;

ofpstream::ofpstream(const char* name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode | std::ios_base::out, prot) {
  if (good()) writeVersion();
}

ofpstream::ofpstream(const std::filesystem::path& name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode | std::ios_base::out, prot) {
  if (good()) writeVersion();
}

ofpstream::ofpstream(int fd) : fpbase(fd) {
  if (good()) writeVersion();
}

void ofpstream::open(const char* name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode | std::ios_base::out, prot);
  if (!wasOpen && good()) writeVersion();
}

void ofpstream::open(const std::filesystem::path& name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode | std::ios_base::out, prot);
  if (!wasOpen && good()) writeVersion();
}

void ofpstream::attach(int fd) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::attach(fd);
  if (!wasOpen && good()) writeVersion();
}

// ---- both ------------------------------------------------------------------------------------

fpstream::fpstream() = default;

fpstream::fpstream(const char* name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode, prot) {
  if (good()) startFile();
}

fpstream::fpstream(const std::filesystem::path& name, std::ios_base::openmode mode, int prot)
    : fpbase(name, mode, prot) {
  if (good()) startFile();
}

fpstream::fpstream(int fd) : fpbase(fd) {
  if (good()) startFile();
}

void fpstream::open(const char* name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode, prot);
  if (!wasOpen && good()) startFile();
}

void fpstream::open(const std::filesystem::path& name, std::ios_base::openmode mode, int prot) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::open(name, mode, prot);
  if (!wasOpen && good()) startFile();
}

void fpstream::attach(int fd) {
  const bool wasOpen = fileBuffer.is_open();
  fpbase::attach(fd);
  if (!wasOpen && good()) startFile();
}

// An empty file gets the header; then the header is read from the start, so that reads use the
// file's encodings, and the position is just after it.
void fpstream::startFile() {
  const std::streamoff end = fileBuffer.pubseekoff(0, std::ios_base::end, std::ios_base::in);
  if (end == -1) {
    setstate(failbit);
    return;
  }
  if (end == 0) {
    writeVersion();
    flush();
  }
  if (good()) seekg(0);
  if (good()) readVersion();
}

}  // namespace torva
