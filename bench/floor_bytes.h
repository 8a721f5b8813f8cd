// SPDX-License-Identifier: MIT
// The hand-written floors' byte writer and reader (bench/pstream_std, bench/pstream_graph): the
// bytes of this library's streams put and taken by hand, with the least work a writer or reader
// of them needs, so that a library's time over a floor's is what its framing, checks and
// bookkeeping cost over the format itself.
#ifndef TORVA_BENCH_FLOOR_BYTES_H
#define TORVA_BENCH_FLOOR_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace floor_bytes {

// The stream header, ':' and the format version 0x101, that every output stream begins with.
inline constexpr char kStreamHeader[] = {':', 0x01, 0x01, 0x00, 0x00};
inline constexpr std::uint8_t kNullPointer = 0x00;
inline constexpr std::uint8_t kBackReference = 0x01;
inline constexpr std::uint8_t kNewObject = 0x02;
inline constexpr char kRecordStart = '[';
inline constexpr char kRecordEnd = ']';

// Writes into a std::string through a raw cursor, growing it by doubling: the put area a fast
// stream buffer gives, with no call per field (std::string::append is one out-of-line call each).
class ByteWriter {
 public:
  ByteWriter() : bytes_(1024, '\0') {}
  void Put(const void* data, std::size_t n) {
    if (bytes_.size() - used_ < n) bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
    std::memcpy(&bytes_[used_], data, n);
    used_ += n;
  }
  void Byte(std::uint8_t b) { Put(&b, 1); }
  void Word32(std::uint32_t w) { Put(&w, 4); }  // little-endian, as the stream is
  void String(const std::string& s) {
    Word32(static_cast<std::uint32_t>(s.size()));
    Put(s.data(), s.size());
  }
  std::string Finish() {
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// Reads the floor's bytes front to back; a read past the end marks the cursor failed and yields
// zeros, so that a caller checks once at the end, as the stream's callers do.
class ByteCursor {
 public:
  explicit ByteCursor(const std::string& bytes)
      : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool failed() const { return failed_; }

  const char* Take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) {
      failed_ = true;
      at_ = end_;
      return nullptr;
    }
    const char* taken = at_;
    at_ += n;
    return taken;
  }
  std::uint8_t Byte() {
    const char* b = Take(1);
    return b == nullptr ? 0 : static_cast<std::uint8_t>(*b);
  }
  std::uint32_t Word32() {
    const char* b = Take(4);
    if (b == nullptr) return 0;
    std::uint32_t w;
    std::memcpy(&w, b, 4);  // little-endian, as the stream is
    return w;
  }
  void Header() {
    const char* b = Take(sizeof kStreamHeader);
    if (b != nullptr && std::memcmp(b, kStreamHeader, sizeof kStreamHeader) != 0) failed_ = true;
  }

 private:
  const char* at_;
  const char* end_;
  bool failed_ = false;
};

}  // namespace floor_bytes

#endif  // TORVA_BENCH_FLOOR_BYTES_H
