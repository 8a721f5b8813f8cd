// SPDX-License-Identifier: MIT
// Shared helpers of the stream tests: a buffer that fails on demand. The byte strings and
// persistent-form helpers come from support/persist.h.
#ifndef TORVA_TESTS_PSTREAM_STREAM_HELPERS_H
#define TORVA_TESTS_PSTREAM_STREAM_HELPERS_H

#include <torva/pstream.h>

#include <cstddef>
#include <sstream>
#include <string>

#include "support/persist.h"  // Bytes, B, kHeader, kHeader100, Hex

namespace torva_test {

// Accepts at most `room` bytes, then reports every put as failed; its sync can be made to fail.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(std::size_t room) : room_(room) {}
  const std::string& bytes() const { return bytes_; }
  bool failSync = false;
  int syncCalls = 0;

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (bytes_.size() >= room_) return traits_type::eof();
    bytes_.push_back(traits_type::to_char_type(ch));
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n && bytes_.size() < room_) bytes_.push_back(s[done++]);
    return done;
  }
  int sync() override {
    ++syncCalls;
    return failSync ? -1 : 0;
  }

 private:
  std::size_t room_;
  std::string bytes_;
};

}  // namespace torva_test

#endif  // TORVA_TESTS_PSTREAM_STREAM_HELPERS_H
