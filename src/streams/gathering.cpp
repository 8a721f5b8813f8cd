// SPDX-License-Identifier: MIT
// The output stream's gathering block (gathering.h).
#include "gathering.h"

#include <cstring>

namespace torva {
namespace detail {

void OutputGathering::Begin(std::streambuf** slot) {
  slot_ = slot;
  sink_ = *slot;
  refused_ = false;
  setp(block_, block_ + kBlock);
  *slot_ = this;
}

bool OutputGathering::End() {
  *slot_ = sink_;  // first: whatever the sink does now, the stream no longer writes here
  slot_ = nullptr;
  return HandOver();
}

bool OutputGathering::HandOver() {
  const std::streamsize n = pptr() - pbase();
  setp(block_, block_ + kBlock);
  if (!refused_ && n > 0 && sink_->sputn(block_, n) != n) refused_ = true;
  if (refused_) setp(block_, block_);  // no room: every later put comes here, and is refused
  return !refused_;
}

OutputGathering::int_type OutputGathering::overflow(int_type c) {
  if (!HandOver()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize OutputGathering::xsputn(const char* s, std::streamsize n) {
  if (n <= epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (!HandOver()) return 0;
  if (n < static_cast<std::streamsize>(kBlock)) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // A block or more: straight to the sink, the gathered bytes having gone before it.
  const std::streamsize taken = sink_->sputn(s, n);
  if (taken != n) {
    refused_ = true;
    setp(block_, block_);
  }
  return taken;
}

int OutputGathering::sync() {
  if (!HandOver()) return -1;
  return sink_->pubsync();
}

OutputGathering::pos_type OutputGathering::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  if (!HandOver()) return pos_type(off_type(-1));
  return sink_->pubseekoff(off, dir, which);
}

OutputGathering::pos_type OutputGathering::seekpos(pos_type pos, std::ios_base::openmode which) {
  if (!HandOver()) return pos_type(off_type(-1));
  return sink_->pubseekpos(pos, which);
}

OutputGathering::int_type OutputGathering::underflow() {
  HandOver();
  return sink_->sgetc();
}

OutputGathering::int_type OutputGathering::uflow() {
  HandOver();
  return sink_->sbumpc();
}

std::streamsize OutputGathering::xsgetn(char* s, std::streamsize n) {
  HandOver();
  return sink_->sgetn(s, n);
}

}  // namespace detail
}  // namespace torva
