// Shared helpers of the stream tests: byte strings, buffers that fail on demand.
#ifndef TORVA_TESTS_PSTREAM_STREAM_HELPERS_H
#define TORVA_TESTS_PSTREAM_STREAM_HELPERS_H

#include <torva/pstream.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace torva_test {

using Bytes = std::string;

inline Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline const Bytes kHeader = B({0x3A, 0x01, 0x01, 0x00, 0x00});
inline const Bytes kHeader100 = B({0x3A, 0x00, 0x01, 0x00, 0x00});

inline std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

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
