// SPDX-License-Identifier: MIT
// The input stream's look-ahead: before a container builds n elements of at least k bytes each
// from a buffer that cannot tell how much is left (a pipe, a buffer of the program's own), the
// stream makes sure that n * k more bytes really follow by reading them ahead into this buffer.
// While it holds bytes not yet read, the stream reads through it (it is the stream's buffer):
// its get area is the staged bytes, so the inline primitives take them in place, and once they
// are drained it hands the stream back to the buffer attached (`source`) and passes the read on.
// Staging grows in steps no larger than what has already arrived (after the first), so that a
// count the input cannot hold costs at most about twice the bytes that are really there; bytes
// staged for an outer container are not staged again for the inner ones.
#ifndef TORVA_SRC_STREAMS_STAGING_H
#define TORVA_SRC_STREAMS_STAGING_H

#include <cstdint>
#include <streambuf>
#include <vector>

namespace torva {
namespace detail {

class InputStaging : public std::streambuf {
 public:
  // Makes the get area hold at least `n` bytes for the stream whose buffer member is `*slot`,
  // which from now on reads through this buffer. false when the input ends (or fails) first:
  // what did arrive stays staged, to be read after clear().
  bool Hold(std::streambuf** slot, std::uint64_t n);
  // Hands the stream back to its own buffer when every staged byte has been read.
  void ReleaseIfDrained();
  // The buffer attached to the stream, which this one reads from.
  std::streambuf* Source() const { return source_; }

 protected:
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  // A stream of both directions writes through its one buffer member: writes pass on.
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Staged bytes gone: the stream reads its own buffer again.
  void Release();

  std::streambuf** slot_ = nullptr;
  std::streambuf* source_ = nullptr;
  std::vector<char> bytes_;
};

}  // namespace detail
}  // namespace torva

#endif  // TORVA_SRC_STREAMS_STAGING_H
