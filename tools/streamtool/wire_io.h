// SPDX-License-Identifier: MIT
// torva-inspect: the stream's primitives, read from bytes and written to bytes, in the encoding
// of the stream's version (see torva/internal/forms.h). The decoder, the encoder and the field
// codecs share them.
#ifndef TORVA_TOOLS_STREAMTOOL_WIRE_IO_H
#define TORVA_TOOLS_STREAMTOOL_WIRE_IO_H

#include <torva/internal/forms.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace torva::streamtool {

// Thrown by Reader on damaged input; caught by Decode.
struct Damaged {
  std::size_t offset;
  std::string what;
  bool misfit = false;  // the layout does not fit a record, rather than damage
};

class Reader {
 public:
  Reader(const std::string& bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}

  std::size_t Pos() const { return pos_; }
  std::size_t Left() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  void SetVersion(std::uint32_t version) { version_ = version; }

  std::uint8_t Byte(const char* what) {
    Need(1, what);
    return static_cast<std::uint8_t>(bytes_[pos_++]);
  }
  std::uint32_t Word16(const char* what) {
    Need(2, what);
    const std::uint32_t value = Get(pos_) | Get(pos_ + 1) << 8;
    pos_ += 2;
    return value;
  }
  std::uint32_t Word32(const char* what) {
    Need(4, what);
    const std::uint32_t value =
        Get(pos_) | Get(pos_ + 1) << 8 | Get(pos_ + 2) << 16 | Get(pos_ + 3) << 24;
    pos_ += 4;
    return value;
  }
  std::uint64_t Word64(const char* what) {
    Need(8, what);
    const std::uint64_t low = Word32(what);
    return low | std::uint64_t{Word32(what)} << 32;
  }
  // A word as the stream's version reads it: 2 bytes without a header, else 4.
  std::uint32_t Word(const char* what) {
    return wire::HasWideWords(version_) ? Word32(what) : Word16(what);
  }
  std::string Bytes(std::size_t n, const char* what) {
    std::string out;
    BytesInto(out, n, what);
    return out;
  }
  void BytesInto(std::string& out, std::size_t n, const char* what) {
    Need(n, what);
    out.assign(bytes_, pos_, n);
    pos_ += n;
  }
  // A counted string; false for the null string.
  bool String(std::string& out, const char* what) {
    std::uint32_t length;
    if (wire::HasLongLengths(version_)) {
      length = Word32(what);
      if (length == wire::kNullLength) return false;
    } else {
      length = Byte(what);
      if (length == wire::kNullShortLength) return false;
    }
    BytesInto(out, length, what);
    return true;
  }
  // A zero-terminated string: the bytes up to the zero, which is read too.
  void CString(std::string& out, const char* what) {
    const std::size_t zero = bytes_.find('\0', pos_);
    if (zero == std::string::npos) {
      Fail(pos_, std::string("the stream ends inside ") + what + " (no terminating zero in the " +
                     std::to_string(Left()) + " bytes left)");
    }
    out.assign(bytes_, pos_, zero - pos_);
    pos_ = zero + 1;
  }
  // Moves to `pos` (at most the end), for a reader that skips what another pass has read.
  void Seek(std::size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }
  [[noreturn]] void Fail(std::size_t offset, std::string what) {
    throw Damaged{offset, std::move(what)};
  }

 private:
  std::uint32_t Get(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
  void Need(std::size_t n, const char* what) {
    if (Left() < n) {
      Fail(pos_, std::string("the stream ends inside ") + what + " (" + std::to_string(n) +
                     " bytes needed, " + std::to_string(Left()) + " left)");
    }
  }

  const std::string& bytes_;
  std::size_t pos_;
  std::uint32_t version_ = 0;
};

// Thrown by Writer and the encoder when the model cannot be written; caught by Encode.
struct EncodeError {
  std::string what;
};

class Writer {
 public:
  Writer(std::string& out, std::uint32_t version) : out_(out), version_(version) {}

  void Byte(std::uint32_t v) { out_.push_back(static_cast<char>(v & 0xFF)); }
  void Word16(std::uint32_t v) {
    Byte(v);
    Byte(v >> 8);
  }
  void Word32(std::uint32_t v) {
    Word16(v);
    Word16(v >> 16);
  }
  void Word64(std::uint64_t v) {
    Word32(static_cast<std::uint32_t>(v));
    Word32(static_cast<std::uint32_t>(v >> 32));
  }
  void Word(std::uint32_t v, std::string_view where) {
    if (wire::HasWideWords(version_)) {
      Word32(v);
    } else if (v > 0xFFFF) {
      throw EncodeError{std::string(where) + ": " + std::to_string(v) +
                        " does not fit the 2-byte words of a "
                        "stream without a header"};
    } else {
      Word16(v);
    }
  }
  void String(const std::string& text, bool is_null, std::string_view where) {
    if (wire::HasLongLengths(version_)) {
      if (is_null) return Word32(wire::kNullLength);
      if (text.size() >= wire::kNullLength) {
        throw EncodeError{std::string(where) + ": a string of " + std::to_string(text.size()) +
                          " bytes does not fit a 4-byte length"};
      }
      Word32(static_cast<std::uint32_t>(text.size()));
    } else {
      if (is_null) return Byte(wire::kNullShortLength);
      if (text.size() > wire::kMaxShortLength) {
        throw EncodeError{std::string(where) + ": a string of " + std::to_string(text.size()) +
                          " bytes does not fit a 1-byte length"};
      }
      Byte(static_cast<std::uint32_t>(text.size()));
    }
    out_ += text;
  }
  void Raw(const std::string& bytes) { out_ += bytes; }
  std::uint32_t Version() const { return version_; }

 private:
  std::string& out_;
  std::uint32_t version_;
};

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_WIRE_IO_H
