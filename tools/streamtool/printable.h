// SPDX-License-Identifier: MIT
// torva-inspect: text from outside made safe to print.
//
// Whatever the tool prints that came from a stream, a layout, a JSON file or the command line
// (class names, strings, field names, file names, the messages that quote them) passes through
// here, so that no input can send control sequences to a terminal.
//
//   Escaped("a\x1b[2Jb\x7f")  == "a\\x1b[2Jb\\x7f"
//   Escaped("\xc2\x9b")       == "\\u009b"      (U+009B, the C1 control sequence introducer)
//   Escaped("\x9b") == "\\x9b", Escaped("caf\xc3\xa9") == "caf\xc3\xa9"
#ifndef TORVA_TOOLS_STREAMTOOL_PRINTABLE_H
#define TORVA_TOOLS_STREAMTOOL_PRINTABLE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace torva::streamtool {

// `text` with every control character escaped: C0 controls and DEL as \xNN, the C1 controls
// U+0080 to U+009F as \u00NN, and every byte that is not part of well-formed UTF-8 as \xNN (in
// an 8-bit terminal, 0x80 to 0x9F are the C1 controls themselves). Everything else is kept.
std::string Escaped(std::string_view text);

// As Escaped, and `"` and `\` also escaped with a backslash, so that the result reads back
// unambiguously between quotes.
std::string QuotedText(std::string_view text);

// A byte of the stream as messages name it: two lowercase hex digits, as the hex dump shows it
// (HexByte(0x5b) == "5b"), so that a message and the dump beside it read alike.
std::string HexByte(std::uint8_t byte);

// The number of bytes at the start of `text` that are printable ASCII (0x20 to 0x7E), and
// neither '"' nor '\\' when `quoted`: what every escaping and check here may pass over as it
// stands. PlainPrefix("ab\x01c", false) == 2.
std::size_t PlainPrefix(std::string_view text, bool quoted);

// The number of bytes at the start of `text` below 0x80 (ASCII, controls included).
std::size_t AsciiPrefix(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts `text` (no overlong forms, no
// surrogates), or 0 when it starts with none.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace torva::streamtool

#endif  // TORVA_TOOLS_STREAMTOOL_PRINTABLE_H
