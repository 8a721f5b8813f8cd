// SPDX-License-Identifier: MIT
#include "printable.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace torva::streamtool {
namespace {

// Rewrites text so that control characters and malformed bytes show as visible escapes. Escape
// walks the input once: it handles ASCII itself and asks Utf8SequenceLength about anything from
// 0x80 up, then copies or escapes what that measured. The two public functions differ only in
// whether quotes and backslashes gain a backslash.
void AppendEscape(std::string& out, const char* form, unsigned value) {
  char text[8];
  const int n = std::snprintf(text, sizeof text, form, value);
  out.append(text, static_cast<std::size_t>(n));
}

// Sixteen bytes at a time, in vector registers: GCC and Clang lower these vector types to the
// machine's own instructions, or to plain ones where it has none.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 BytesAt(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// True when no bit of `v` is set.
bool NoneSet(Bytes16 v) {
  std::uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// True when every byte of `v` is plain (PlainPrefix).
bool AllPlain(Bytes16 v, bool quoted) {
  Bytes16 bad = (v < 0x20) | (v > 0x7E);
  if (quoted) bad |= (v == '"') | (v == '\\');
  return NoneSet(bad);
}

std::string Escape(std::string_view text, bool quote_marks) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plain = PlainPrefix(text.substr(i), quote_marks);
    out.append(text.substr(i, plain));
    i += plain;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        AppendEscape(out, "\\x%02x", c);
      } else {
        if (quote_marks && (c == '"' || c == '\\')) out.push_back('\\');
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const std::size_t n = Utf8SequenceLength(text.substr(i));
    if (n == 0) {
      AppendEscape(out, "\\x%02x", c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      AppendEscape(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));  // U+0080..U+009F
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

// Sixteen bytes at a time: byte by byte, the outline of 1,000 strings of 8,000 characters took
// 2.8 ms, so 0.62 (BM_InspectOutline/Strings).
std::size_t PlainPrefix(std::string_view text, bool quoted) {
  std::size_t i = 0;
  while (i + 16 <= text.size() && AllPlain(BytesAt(text.data() + i), quoted)) i += 16;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < 0x20 || c > 0x7E || (quoted && (c == '"' || c == '\\'))) break;
  }
  return i;
}

std::size_t AsciiPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i + 16 <= text.size() && NoneSet(BytesAt(text.data() + i) & 0x80)) i += 16;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}
std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;  // the sequence is cut short
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char cc = static_cast<unsigned char>(text[k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (cc & 0x3F);
  }
  const std::uint32_t min = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string Escaped(std::string_view text) { return Escape(text, false); }

std::string HexByte(std::uint8_t byte) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string{kDigits[byte >> 4], kDigits[byte & 0xF]};
}

std::string QuotedText(std::string_view text) { return Escape(text, true); }

}  // namespace torva::streamtool
