// SPDX-License-Identifier: MIT
// The output stream's gathering block. An object's record goes out in many small puts (a
// pointer's tag, a prefix, a word, a label); a buffer with no put area takes each of them in a
// virtual call, and one with a put area of a few bytes in a virtual call every few bytes. For
// the length of one outermost object write (opstream::writeObjectPointer, writeObject) the
// stream writes into this block instead, whose put area the inline primitives fill in place,
// and hands the bytes to the buffer attached (`sink`) a block at a time, the rest before that
// write returns.
//
// While it is in use it is the stream's buffer: rdbuf() gives it, so a streamer that writes
// through rdbuf() keeps its bytes in order with the stream's. A seek, a position query or a sync
// hands the gathered bytes over first and then passes on to the sink, and so does a read (a
// stream of both directions has one buffer). The sink sees exactly the bytes it would see
// without the block, only in larger pieces: when it takes fewer than it is handed, the block
// drops what it holds and refuses every later byte of that write, so the stream fails (failbit)
// and the sink holds the same bytes as when it refuses a put of the stream's own.
//
// An object graph wrote to a buffer with no put area in 0.50 to 0.56 of the time it took put by
// put (bench/pstream_graph, NoPutArea). The threshold and the block's size were not tuned.
#ifndef TORVA_SRC_STREAMS_GATHERING_H
#define TORVA_SRC_STREAMS_GATHERING_H

#include <cstddef>
#include <ios>
#include <streambuf>

namespace torva {
namespace detail {

class OutputGathering : public std::streambuf {
 public:
  // A sink whose put area has less room than this when an object write starts gets the block.
  static constexpr std::ptrdiff_t kRoomBelow = 256;
  // The block's size: the piece a sink is handed.
  static constexpr std::size_t kBlock = 8192;

  // From now on the stream whose buffer member is `*slot` writes into this block.
  void Begin(std::streambuf** slot);
  // Hands the stream back to its own buffer, then the bytes gathered over to it. False when the
  // sink refused any byte of this write.
  bool End();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

 private:
  // The bytes gathered to the sink, the block emptied; false (and every later byte refused) when
  // the sink takes fewer, now or earlier in this write.
  bool HandOver();

  std::streambuf** slot_ = nullptr;
  std::streambuf* sink_ = nullptr;
  bool refused_ = false;
  char block_[kBlock];
};

}  // namespace detail
}  // namespace torva

#endif  // TORVA_SRC_STREAMS_GATHERING_H
