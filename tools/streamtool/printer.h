// torva-inspect: text out through one growing buffer rather than an insertion per piece; the
// outline, the JSON and the graph writers share it.
#ifndef TORVA_TOOLS_INSPECT_PRINTER_H
#define TORVA_TOOLS_INSPECT_PRINTER_H

#include <charconv>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace torva::inspect {

class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) { buffer_.reserve(kFlushAt + 4096); }
  ~Printer() { Flush(); }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  Printer& operator<<(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Flush();
    return *this;
  }
  Printer& operator<<(const std::string& text) { return *this << std::string_view(text); }
  Printer& operator<<(const char* text) { return *this << std::string_view(text); }
  Printer& operator<<(char c) {
    buffer_.push_back(c);
    return *this;
  }
  template <typename N, typename = std::enable_if_t<std::is_integral<N>::value>>
  Printer& operator<<(N n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  // The stream itself, with everything buffered so far written to it.
  std::ostream& Stream() {
    Flush();
    return out_;
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;

  std::ostream& out_;
  std::string buffer_;
};

}  // namespace torva::inspect

#endif  // TORVA_TOOLS_INSPECT_PRINTER_H
