// SPDX-License-Identifier: MIT
// torva-inspect: text out through one buffer of its own rather than an insertion per piece; the
// outline, the JSON and the graph writers share it.
#ifndef TORVA_TOOLS_STREAMTOOL_PRINTER_H
#define TORVA_TOOLS_STREAMTOOL_PRINTER_H

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace torva::streamtool {

class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out), buffer_(new char[kSize]) {}
  ~Printer() { Flush(); }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  Printer& operator<<(std::string_view text) {
    if (text.size() > kSize - used_) {
      Flush();
      if (text.size() > kSize) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return *this;
      }
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  Printer& operator<<(const std::string& text) { return *this << std::string_view(text); }
  Printer& operator<<(const char* text) { return *this << std::string_view(text); }
  Printer& operator<<(char c) {
    if (used_ == kSize) Flush();
    buffer_[used_++] = c;
    return *this;
  }
  // Straight into the buffer: through a copy of its digits, the outline of a file of numbers took
  // 16.9 ms, so 13.5 (BM_InspectOutline/Numbers).
  template <typename N, typename = std::enable_if_t<std::is_integral<N>::value>>
  Printer& operator<<(N n) {
    constexpr std::size_t kDigits = 24;  // more than the 20 characters of any 64-bit integer
    if (kSize - used_ < kDigits) Flush();
    char* const start = buffer_.get() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(start, start + kDigits, n).ptr - start);
    return *this;
  }
  // The stream itself, with everything buffered so far written to it.
  std::ostream& Stream() {
    Flush();
    return out_;
  }
  void Flush() {
    out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;

  std::ostream& out_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_PRINTER_H
