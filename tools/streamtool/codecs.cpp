// SPDX-License-Identifier: MIT
#include "codecs.h"

#include <torva/date.h>
#include <torva/internal/forms.h>
#include <torva/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "convert.h"
#include "printable.h"

namespace torva::streamtool {
namespace {

// ---- dates and times as text, by the library's calendar ---------------------------------------

// The first day a date field shows as text: the years 1 to 9999 (the year 0 stays a number).
std::uint32_t FirstDayShown() {
  // The parse runs once, on the first call, and the result is kept. The optional is dereferenced
  // without a test, so the literal must stay a date that ParseIso accepts.
  static const std::uint32_t first = TDate::ParseIso("0001-01-01")->GetDayNumber();
  return first;
}

// "YYYY-MM-DD" for a day number of the years 1 to 9999; empty for any other (0 included).
std::string DateText(std::uint32_t day_number) {
  // Only the lower end is tested here. An empty result is what makes DateJson and DateOutline fall
  // back to the bare day number.
  if (day_number < FirstDayShown()) return std::string();
  return TDate::FromDayNumber(day_number).AsIso();
}

// The day number of "YYYY-MM-DD"; false when the text is not such a date.
bool ParseDateText(const std::string& text, std::uint32_t& day_number) {
  const std::optional<TDate> date = TDate::ParseIso(text);
  // This is the same lower bound as in DateText, so a day that is only ever shown as a number
  // cannot come back as text. On failure day_number keeps its old value.
  if (!date || date->GetDayNumber() < FirstDayShown()) return false;
  day_number = date->GetDayNumber();
  return true;
}

// "YYYY-MM-DDTHH:MM:SSZ" (GMT) for a non-zero second count; empty for 0.
std::string TimeText(std::uint32_t seconds) { return TTime::FromSeconds(seconds).AsIso(); }

// Only the form TimeText writes: GMT, with its "Z".
bool ParseTimeText(const std::string& text, std::uint32_t& seconds) {
  // The form has 20 characters: 10 for the date, the T, 8 for the time and the Z. Checking the
  // length first also makes text[19] a valid index.
  if (text.size() != 20 || text[19] != 'Z') return false;
  const std::optional<TTime> time = TTime::ParseIso(text);
  // Second 0 is refused because TimeText has no text for it. TimeJson writes it as the number 0,
  // and TimeFromJson reads it back from that number.
  if (!time || time->GetSeconds() == 0) return false;
  seconds = time->GetSeconds();
  return true;
}

// A word of a coordinate as the signed value it stands for: 16 bits in a stream without a
// header, 32 otherwise.
std::int64_t SignedWord(std::uint32_t w, std::uint32_t version) {
  // The narrowing to 16 bits comes before the sign is applied. The word 0xFFFF gives -1 in a
  // version 0 stream, but 65535 in any other, where only 0xFFFFFFFF gives -1.
  if (version == 0) return static_cast<std::int16_t>(static_cast<std::uint16_t>(w));
  return static_cast<std::int32_t>(w);
}

// The reverse of SignedWord, for one element of a coordinate array. It throws JsonFault, with
// `where` in front of the message, when the element cannot be used.
std::uint32_t WordFromSigned(const Json& j, std::uint32_t version, const std::string& where) {
  if (!j.is_number_integer()) throw JsonFault{where + ": an integer coordinate is expected"};
  const std::int64_t v = j.get<std::int64_t>();
  // The range runs from the lowest signed to the highest unsigned value, so both ways of writing a
  // word are taken. In version 0, -1 and 65535 are both accepted and both become 0xFFFF.
  const std::int64_t lo = version == 0 ? -32768 : -2147483648ll;
  const std::int64_t hi = version == 0 ? 65535 : 4294967295ll;
  if (v < lo || v > hi) throw JsonFault{where + ": coordinate out of range"};
  // The mask keeps the low bits of the two's-complement value: -2 becomes 0xFFFE in version 0 and
  // 0xFFFFFFFE otherwise.
  return static_cast<std::uint32_t>(version == 0 ? (v & 0xFFFF) : (v & 0xFFFFFFFF));
}

// Reinterprets the bits and converts nothing: 0x3F800000 gives 1.0. The copy by memcpy is the
// defined way to do this, since reading an integer through a float pointer breaks the aliasing
// rules.
float FloatOf(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The reverse of FloatOf: 1.0 gives 0x3F800000.
std::uint32_t BitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace

// Writes two lower-case digits for each byte, the high half first, so the byte 0xAF becomes "af".
// Unhex turns the result back into the same bytes.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The loop variable must be unsigned: with a signed char, a byte from 0x80 up would shift to a
  // negative index into kDigits.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Reads pairs of digits in either case, so "4a" and "4A" both give the byte 0x4A. Empty text gives
// no bytes. Spaces and other separators are refused as non-digits, with `where` naming the place
// in the message.
std::string Unhex(const std::string& hex, const std::string& where) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw JsonFault{where + ": '" + std::string(1, c) + "' is not a hex digit"};
  };
  // Checked before the output is sized: hex.size() / 2 rounds down, so an odd last digit would
  // otherwise be dropped without notice.
  if (hex.size() % 2 != 0) throw JsonFault{where + ": hex text of odd length"};
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return out;
}

// Three forms keep three cases apart: JSON null for the null string, a plain string for valid
// UTF-8 (the empty string included), and {"hex": ...} for other bytes, which JSON text cannot
// carry. TextFromJson reads all three.
Json TextJson(const std::string& text, bool is_null) {
  if (is_null) return nullptr;
  if (IsUtf8(text)) return text;
  return Json{{"hex", Hex(text)}};
}

// Sets both outputs whenever it returns. The text is cleared before the null test, so a null
// string never keeps text from an earlier use of the same variable.
void TextFromJson(const Json& j, const std::string& where, std::string& text, bool& is_null) {
  is_null = j.is_null();
  text.clear();
  if (is_null) return;
  if (j.is_string()) {
    text = j.get<std::string>();
  } else if (j.is_object() && j.contains("hex") && j["hex"].is_string()) {
    text = Unhex(j["hex"].get<std::string>(), where);
  } else {
    throw JsonFault{where + ": a string, null or {\"hex\": ...} is expected"};
  }
}

// Every unsigned field read from JSON is limited here. The result is cut to 32 bits on return, so
// `max` must not be above 0xFFFFFFFF, whatever its 64-bit type allows.
std::uint32_t Unsigned(const Json& j, std::uint64_t max, const std::string& where) {
  // A non-negative integer may be held in signed form, so the type alone does not decide. Without
  // the sign test, -1 would be read as 18446744073709551615 and reported as too large rather than
  // as negative.
  const bool negative =
      j.is_number_integer() && !j.is_number_unsigned() && j.get<std::int64_t>() < 0;
  if (!j.is_number_integer() || negative) {
    throw JsonFault{where + ": a non-negative integer is expected"};
  }
  const std::uint64_t v = j.get<std::uint64_t>();
  if (v > max) throw JsonFault{where + ": " + std::to_string(v) + " is too large"};
  return static_cast<std::uint32_t>(v);
}

// The null string is shown without quotes, which keeps it apart from a string whose text happens
// to be the same words.
std::string Quoted(const std::string& text, bool is_null) {
  if (is_null) return "null string";
  return "\"" + QuotedText(text) + "\"";
}

namespace {

// ---- the codecs ------------------------------------------------------------------------------

std::string Number(const Value& v, std::uint32_t) { return std::to_string(v.number); }
Json NumberJson(const Value& v, std::uint32_t) { return v.number; }

// byte, word16, word32, word: unsigned numbers of their width.
void DecodeByte(Reader& in, const FieldDecl&, Value& v) { v.number = in.Byte("a byte"); }
void DecodeWord16(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word16("a word16"); }
void DecodeWord32(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word32("a word32"); }
// The width of a word follows the stream's version, so the Reader decides how many bytes are
// taken, whereas Word16 and Word32 take a fixed number.
void DecodeWord(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word("a word"); }
void EncodeByte(Writer& out, const Value& v, std::string_view) { out.Byte(v.number); }
void EncodeWord16(Writer& out, const Value& v, std::string_view) { out.Word16(v.number); }
void EncodeWord32(Writer& out, const Value& v, std::string_view) { out.Word32(v.number); }
void EncodeWord(Writer& out, const Value& v, std::string_view where) { out.Word(v.number, where); }
// The limit matches the width EncodeByte writes: 255 is accepted and 256 throws. The word16 and
// word32 readers below do the same with their own limits.
void ByteFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at, Value& v) {
  v.number = Unsigned(j, 0xFF, at);
}
void Word16FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  v.number = Unsigned(j, 0xFFFF, at);
}
void Word32FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  v.number = Unsigned(j, 0xFFFFFFFFu, at);
}
void WordFromJson(const Json& j, const FieldDecl&, std::uint32_t version, const std::string& at,
                  Value& v) {
  // The limit depends on the stream the value is meant for: 70000 is accepted where words are wide
  // and refused where they have 16 bits.
  v.number = Unsigned(j, wire::HasWideWords(version) ? 0xFFFFFFFFu : 0xFFFF, at);
}

// string: a counted string, or the null string.
void DecodeString(Reader& in, const FieldDecl&, Value& v) {
  // The Reader answers false for the null string, hence the negation. The flag is what keeps a
  // null string and an empty one apart up to EncodeString.
  v.is_null = !in.String(v.text, "a string");
}
void EncodeString(Writer& out, const Value& v, std::string_view where) {
  out.String(v.text, v.is_null, where);
}
Json StringJson(const Value& v, std::uint32_t) { return TextJson(v.text, v.is_null); }
void StringFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  TextFromJson(j, at, v.text, v.is_null);
}
std::string StringOutline(const Value& v, std::uint32_t) { return Quoted(v.text, v.is_null); }

// bytes N: N raw bytes, as hex.
void DecodeBytes(Reader& in, const FieldDecl& decl, Value& v) {
  // The length comes from the layout and not from the stream, which holds the bytes alone.
  v.bytes = in.Bytes(decl.count, "a run of bytes");
}
void EncodeBytes(Writer& out, const Value& v, std::string_view) { out.Raw(v.bytes); }
Json BytesJson(const Value& v, std::uint32_t) { return Hex(v.bytes); }
void BytesFromJson(const Json& j, const FieldDecl& decl, std::uint32_t, const std::string& at,
                   Value& v) {
  if (!j.is_string()) throw JsonFault{at + ": hex text is expected"};
  v.bytes = Unhex(j.get<std::string>(), at);
  // EncodeBytes writes the bytes with no length in front, so a run of another size would move
  // every field after it. A count of 4 needs exactly 8 hex digits.
  if (v.bytes.size() != decl.count) {
    throw JsonFault{at + ": " + std::to_string(decl.count) + " bytes are expected"};
  }
}
std::string BytesOutline(const Value& v, std::uint32_t) { return Hex(v.bytes); }

// date and time: a word32 each, shown as calendar text where they have one.
void DecodeDate(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word32("a date"); }
void DecodeTime(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word32("a time"); }
Json DateJson(const Value& v, std::uint32_t) {
  const std::string text = DateText(v.number);
  // A day without calendar text, such as 0, is given as a number, so each of the 32-bit values can
  // still be written out and read back.
  return text.empty() ? Json(v.number) : Json(text);
}
Json TimeJson(const Value& v, std::uint32_t) {
  const std::string text = TimeText(v.number);
  return text.empty() ? Json(v.number) : Json(text);
}
// The JSON type chooses the path: a number is taken as the raw day with no calendar check, while a
// string must be a date. A number in quotes is therefore refused.
void DateFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at, Value& v) {
  if (!j.is_string()) {
    v.number = Unsigned(j, 0xFFFFFFFFu, at);
  } else if (!ParseDateText(j.get<std::string>(), v.number)) {
    throw JsonFault{at + ": a date is YYYY-MM-DD"};
  }
}
// Works like DateFromJson. Second 0 has to be given as the number 0, since ParseTimeText refuses
// its text form.
void TimeFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at, Value& v) {
  if (!j.is_string()) {
    v.number = Unsigned(j, 0xFFFFFFFFu, at);
  } else if (!ParseTimeText(j.get<std::string>(), v.number)) {
    throw JsonFault{at + ": a time is YYYY-MM-DDTHH:MM:SSZ, from 1901 to 2037"};
  }
}
// The number is shown in every case and the date only where there is one: "day 2415021
// (1900-01-01)", but plain "day 0".
std::string DateOutline(const Value& v, std::uint32_t) {
  const std::string text = DateText(v.number);
  return "day " + std::to_string(v.number) + (text.empty() ? "" : " (" + text + ")");
}
std::string TimeOutline(const Value& v, std::uint32_t) {
  const std::string text = TimeText(v.number);
  return std::to_string(v.number) + " s" + (text.empty() ? "" : " (" + text + ")");
}

// point, size, rect: words (16-bit values in a stream without a header), shown signed.
void DecodeCoordinates(Reader& in, std::size_t n, Value& v) {
  // The words are appended, so the Value must come in with an empty list. The JSON functions for
  // coordinates rely on the same thing.
  for (std::size_t i = 0; i < n; ++i) v.words.push_back(in.Word("a coordinate"));
}
// Serves both point and size in the table, as the two have the same number of words.
void DecodePoint(Reader& in, const FieldDecl&, Value& v) {
  DecodeCoordinates(in, wire::kPointWords, v);
}
void DecodeRect(Reader& in, const FieldDecl&, Value& v) {
  DecodeCoordinates(in, wire::kRectWords, v);
}
// Writes as many words as the Value holds and does not check the count. DecodeCoordinates and
// CoordinatesFromJson are what make it the right one for the field.
void EncodeCoordinates(Writer& out, const Value& v, std::string_view where) {
  for (std::uint32_t w : v.words) out.Word(w, where);
}
Json CoordinatesJson(const Value& v, std::uint32_t version) {
  Json array = Json::array();
  for (std::uint32_t w : v.words) array.push_back(SignedWord(w, version));
  return array;
}
// The array must have exactly n elements, as the stream carries no count. An element that
// WordFromSigned refuses throws after earlier ones were added, so a Value is not to be used after
// a JsonFault.
void CoordinatesFromJson(const Json& j, std::size_t n, std::uint32_t version, const std::string& at,
                         Value& v) {
  if (!j.is_array() || j.size() != n) {
    throw JsonFault{at + ": an array of " + std::to_string(n) + " integers is expected"};
  }
  for (const Json& c : j) v.words.push_back(WordFromSigned(c, version, at));
}
void PointFromJson(const Json& j, const FieldDecl&, std::uint32_t version, const std::string& at,
                   Value& v) {
  CoordinatesFromJson(j, wire::kPointWords, version, at, v);
}
void RectFromJson(const Json& j, const FieldDecl&, std::uint32_t version, const std::string& at,
                  Value& v) {
  CoordinatesFromJson(j, wire::kRectWords, version, at, v);
}
// Joins the words with commas inside parentheses, as in "(3, -4)", and leaves the reading of each
// word to `show`. That lets signed words, 32-bit integers and floats share one form.
template <class Show>
std::string WordList(const Value& v, Show show) {
  std::string text = "(";
  for (std::size_t i = 0; i < v.words.size(); ++i) {
    if (i > 0) text += ", ";
    text += show(v.words[i]);
  }
  return text + ")";
}
std::string CoordinatesOutline(const Value& v, std::uint32_t version) {
  return WordList(v, [version](std::uint32_t w) { return std::to_string(SignedWord(w, version)); });
}

// pointl and pointf: two 4-byte values in every version.
void DecodePair32(Reader& in, const FieldDecl&, Value& v) {
  for (std::size_t i = 0; i < wire::kPointWords; ++i) v.words.push_back(in.Word32("a coordinate"));
}
void EncodePair32(Writer& out, const Value& v, std::string_view) {
  for (std::uint32_t w : v.words) out.Word32(w);
}
Json PointLJson(const Value& v, std::uint32_t) {
  Json array = Json::array();
  for (std::uint32_t w : v.words) array.push_back(static_cast<std::int32_t>(w));
  return array;
}
void PointLFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  // The current version is passed in place of the stream's, because these coordinates have 32 bits
  // even in a stream without a header. With version 0, a value such as 100000 would be refused.
  CoordinatesFromJson(j, wire::kPointWords, wire::kCurrentVersion, at, v);
}
std::string PointLOutline(const Value& v, std::uint32_t) {
  return WordList(v, [](std::uint32_t w) { return std::to_string(static_cast<std::int32_t>(w)); });
}
// Needs both words present. JSON has no NaN or infinity, so if either value is one, both are given
// as bit patterns; the pair is never split between the two forms.
Json PointFJson(const Value& v, std::uint32_t) {
  if (std::isfinite(FloatOf(v.words[0])) && std::isfinite(FloatOf(v.words[1]))) {
    return Json::array({FloatOf(v.words[0]), FloatOf(v.words[1])});
  }
  return Json{{"bits", Json::array({v.words[0], v.words[1]})}};
}
void PointFFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  // The bits form is accepted for any pair, finite ones included, and is copied without
  // conversion.
  if (j.is_object() && j.contains("bits") && j["bits"].is_array() && j["bits"].size() == 2) {
    for (const Json& c : j["bits"]) v.words.push_back(Unsigned(c, 0xFFFFFFFFu, at));
  } else if (j.is_array() && j.size() == 2 && j[0].is_number() && j[1].is_number()) {
    // Each number becomes the nearest float: [1, 0.5] is stored as 0x3F800000 and 0x3F000000.
    // Integers are accepted as well as fractions.
    for (const Json& c : j) v.words.push_back(BitsOf(c.get<float>()));
  } else {
    throw JsonFault{at + ": [x, y] or {\"bits\": [X, Y]} is expected"};
  }
}
std::string PointFOutline(const Value& v, std::uint32_t) {
  return WordList(v, [](std::uint32_t w) {
    char f[32];
    // Nine significant digits are enough to tell any two floats apart, so different values never
    // look the same in the outline.
    std::snprintf(f, sizeof f, "%.9g", static_cast<double>(FloatOf(w)));
    return std::string(f);
  });
}

// resid: the kind word, then a name or an integer id with its padding (both kept as read).
void DecodeResId(Reader& in, const FieldDecl&, Value& v) {
  // The kind word is kept as read, even when it is neither of the two known values, so that
  // EncodeResId can write it back unchanged.
  v.words.push_back(in.Word32("a resource id"));
  v.is_name = v.words[0] == wire::kResIdName;
  if (v.is_name) {
    v.is_null = !in.String(v.text, "a resource name");
  } else {
    v.number = in.Word16("a resource id");
    // Ignored by readers; kept for the round trip.
    v.bytes = in.Bytes(wire::kResIdPadding, "a resource id");
  }
}
void EncodeResId(Writer& out, const Value& v, std::string_view where) {
  if (v.is_name) {
    out.Word32(wire::kResIdName);
    out.String(v.text, v.is_null, where);
    return;
  }
  // An id read with an unusual kind keeps it. A Value that has no kind word, or has the one for
  // names although is_name is false, is written as an ordinary integer id.
  const bool kept = !v.words.empty() && v.words[0] != wire::kResIdName;
  out.Word32(kept ? v.words[0] : wire::kResIdInteger);
  out.Word16(v.number);
  // Padding of any other length is replaced by zero bytes, so an integer id takes the same number
  // of bytes in every case.
  out.Raw(v.bytes.size() == wire::kResIdPadding ? v.bytes : std::string(wire::kResIdPadding, '\0'));
}
// The kind and the padding appear only when they differ from the usual ones, so an ordinary id is
// just {"id": 100}. ResIdFromJson fills in the same defaults, which keeps the round trip exact.
Json ResIdJson(const Value& v, std::uint32_t) {
  if (v.is_name) return Json{{"name", TextJson(v.text, v.is_null)}};
  Json id{{"id", v.number}};
  if (!v.words.empty() && v.words[0] != wire::kResIdInteger) id["kind"] = v.words[0];
  if (v.bytes != std::string(wire::kResIdPadding, '\0')) id["padding"] = Hex(v.bytes);
  return id;
}
void ResIdFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                   Value& v) {
  // The name is looked for first, so it wins when an object has both keys.
  if (j.is_object() && j.contains("name")) {
    v.is_name = true;
    v.words.push_back(wire::kResIdName);
    TextFromJson(j["name"], at, v.text, v.is_null);
  } else if (j.is_object() && j.contains("id")) {
    v.number = Unsigned(j["id"], 0xFFFF, at);
    v.words.push_back(j.contains("kind") ? Unsigned(j["kind"], 0xFFFFFFFFu, at)
                                         : wire::kResIdInteger);
    // An id with the name kind contradicts itself. Without this test EncodeResId would quietly
    // write kResIdInteger in its place.
    if (v.words[0] == wire::kResIdName) throw JsonFault{at + ": kind 0 marks a name"};
    v.bytes = j.contains("padding") && j["padding"].is_string()
                  ? Unhex(j["padding"].get<std::string>(), at)
                  : std::string(wire::kResIdPadding, '\0');
    // Two bytes are four hex digits. The size is checked here because EncodeResId would swap
    // padding of another size for zeros without saying so.
    if (v.bytes.size() != wire::kResIdPadding) throw JsonFault{at + ": padding is 2 bytes"};
  } else {
    throw JsonFault{at + ": {\"id\": N} or {\"name\": TEXT} is expected"};
  }
}
std::string ResIdOutline(const Value& v, std::uint32_t) {
  return v.is_name ? "name " + Quoted(v.text, v.is_null) : "id " + std::to_string(v.number);
}

// int8, int16, int32, int64: signed numbers of their width (the narrow ones kept as their bits).
std::int64_t SignedOf(const Value& v) {
  // The narrow types hold their bits without sign extension, so the type decides where the sign
  // bit is: a number of 0xFF is -1 as an int8 but 255 as an int32. The 8-byte types are kept in
  // `wide`, the others in `number`.
  switch (v.type) {
    case FieldType::kInt8:
      return static_cast<std::int8_t>(static_cast<std::uint8_t>(v.number));
    case FieldType::kInt16:
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.number));
    case FieldType::kInt64:
    case FieldType::kUint64:
    case FieldType::kDuration:
    case FieldType::kTimePoint:
      return static_cast<std::int64_t>(v.wide);
    default:
      return static_cast<std::int32_t>(v.number);
  }
}
}  // namespace

// Gives the value of a field that counts as an integer, unsigned types first and signed ones
// through SignedOf. For any other type it returns false and leaves `out` alone. Dates, times,
// timepoints and uint64 are among those; a uint64 might not fit the signed result.
bool IntegerOf(const Value& v, std::int64_t& out) {
  switch (v.type) {
    case FieldType::kByte:
    case FieldType::kWord16:
    case FieldType::kWord32:
    case FieldType::kWord:
    case FieldType::kBool:
    case FieldType::kRepeat:
    case FieldType::kOptional:
    case FieldType::kVariant:
      out = v.number;
      return true;
    case FieldType::kInt8:
    case FieldType::kInt16:
    case FieldType::kInt32:
    case FieldType::kInt64:
    case FieldType::kDuration:
      out = SignedOf(v);
      return true;
    default:
      return false;
  }
}

// Asks IntegerOf with a Value that has only its type set, so that the list of integer types is
// kept in one place. The number it yields is dropped.
bool IsInteger(FieldType type) {
  Value v;
  v.type = type;
  std::int64_t ignored;
  return IntegerOf(v, ignored);
}

namespace {

// The byte is stored as it is, so -1 is held as 255 until SignedOf reads it. That is why the
// unsigned EncodeByte can write an int8 back.
void DecodeInt8(Reader& in, const FieldDecl&, Value& v) { v.number = in.Byte("an int8"); }
void DecodeInt16(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word16("an int16"); }
void DecodeInt32(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word32("an int32"); }
void DecodeInt64(Reader& in, const FieldDecl&, Value& v) { v.wide = in.Word64("an int64"); }
void EncodeWide(Writer& out, const Value& v, std::string_view) { out.Word64(v.wide); }
// One function serves all the signed widths, durations and timepoints, since SignedOf picks the
// width from the Value's type.
Json SignedJson(const Value& v, std::uint32_t) { return SignedOf(v); }
std::string SignedOutline(const Value& v, std::uint32_t) { return std::to_string(SignedOf(v)); }
// An integer from `lo` to `hi`, as its two's-complement bits.
std::uint64_t SignedFromJson(const Json& j, std::int64_t lo, std::int64_t hi,
                             const std::string& at) {
  if (!j.is_number_integer()) throw JsonFault{at + ": an integer is expected"};
  // Must come before the signed read below: 18446744073709551615 would turn into -1 there and pass
  // the range test. The cast of `hi` is sound because each caller passes a positive limit.
  if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
    throw JsonFault{at + ": " + std::to_string(j.get<std::uint64_t>()) + " is out of range"};
  }
  const std::int64_t n = j.get<std::int64_t>();
  if (n < lo || n > hi) throw JsonFault{at + ": " + std::to_string(n) + " is out of range"};
  return static_cast<std::uint64_t>(n);
}
void Int8FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at, Value& v) {
  // The mask brings the value to the form DecodeInt8 leaves: -1 comes back as 64 one bits and is
  // kept as 0xFF.
  v.number = static_cast<std::uint32_t>(SignedFromJson(j, INT8_MIN, INT8_MAX, at) & 0xFF);
}
void Int16FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                   Value& v) {
  v.number = static_cast<std::uint32_t>(SignedFromJson(j, INT16_MIN, INT16_MAX, at) & 0xFFFF);
}
void Int32FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                   Value& v) {
  // No mask is needed, as the cast to 32 bits drops the upper half: -1 becomes 0xFFFFFFFF.
  v.number = static_cast<std::uint32_t>(SignedFromJson(j, INT32_MIN, INT32_MAX, at));
}
void Int64FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                   Value& v) {
  v.wide = SignedFromJson(j, INT64_MIN, INT64_MAX, at);
}

// bool: one byte, 0 or 1; any other byte is damage (the library reads it as neither).
void DecodeBool(Reader& in, const FieldDecl&, Value& v) {
  // The position is taken before the byte is read, so the failure points at the bad byte and not
  // at the one after it.
  const std::size_t at = in.Pos();
  v.number = in.Byte("a bool");
  if (v.number > wire::kTrueByte)
    in.Fail(at, "bool byte " + HexByte(static_cast<std::uint8_t>(v.number)) + " is not 00 or 01");
}
Json BoolJson(const Value& v, std::uint32_t) { return v.number != 0; }
void BoolFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at, Value& v) {
  if (!j.is_boolean()) throw JsonFault{at + ": true or false is expected"};
  v.number = j.get<bool>() ? wire::kTrueByte : wire::kFalseByte;
}
std::string BoolOutline(const Value& v, std::uint32_t) { return v.number != 0 ? "true" : "false"; }

// float32 and float64: the bits as read. JSON gives a finite number other than -0 as a number,
// which converts back to the same bits; every other value (NaN with its payload, infinities,
// -0) as {"bits": N}, the bit pattern as an unsigned integer.
double DoubleOf(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
std::uint64_t BitsOfDouble(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}
// Since -0 compares equal to 0, the sign bit has to be asked for separately. A float widened to
// double keeps its sign, so the test serves both widths.
bool PlainNumber(double d) { return std::isfinite(d) && !(d == 0 && std::signbit(d)); }
void DecodeFloat32(Reader& in, const FieldDecl&, Value& v) { v.number = in.Word32("a float32"); }
void DecodeFloat64(Reader& in, const FieldDecl&, Value& v) { v.wide = in.Word64("a float64"); }
Json Float32Json(const Value& v, std::uint32_t) {
  // Widening a float to double is exact, so narrowing it again in Float32FromJson gives the same
  // bits. The bits form takes v.number and not d, which keeps a NaN's payload out of any
  // conversion.
  const double d = FloatOf(v.number);
  return PlainNumber(d) ? Json(d) : Json{{"bits", v.number}};
}
Json Float64Json(const Value& v, std::uint32_t) {
  const double d = DoubleOf(v.wide);
  return PlainNumber(d) ? Json(d) : Json{{"bits", v.wide}};
}
// The bits of a JSON float: `max` is the largest bit pattern; `from_double` turns a number
// into bits.
template <typename FromDouble>
std::uint64_t FloatBits(const Json& j, std::uint64_t max, FromDouble from_double,
                        const std::string& at) {
  // Any JSON number is taken, integers too. The bits form must be the object's only key and within
  // `max`, so a pattern wider than 32 bits is refused for a float32.
  if (j.is_number()) return from_double(j.get<double>());
  if (j.is_object() && j.size() == 1 && j.contains("bits") && j["bits"].is_number_unsigned() &&
      j["bits"].get<std::uint64_t>() <= max) {
    return j["bits"].get<std::uint64_t>();
  }
  throw JsonFault{at + ": a number or {\"bits\": N} is expected"};
}
void Float32FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                     Value& v) {
  // The number is rounded to the nearest float before its bits are taken: 0.1 is stored as
  // 0x3DCCCCCD.
  v.number = static_cast<std::uint32_t>(FloatBits(
      j, 0xFFFFFFFFu, [](double d) { return BitsOf(static_cast<float>(d)); }, at));
}
void Float64FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                     Value& v) {
  v.wide = FloatBits(j, UINT64_MAX, BitsOfDouble, at);
}
// The callers pass 9 digits for a float and 17 for a double, enough to tell neighbouring values
// apart. A NaN is shown with its bits because its printed name says nothing of the payload;
// infinities go through the ordinary format.
std::string FloatText(double d, int digits, std::uint64_t bits) {
  char text[64];
  if (std::isnan(d)) {
    std::snprintf(text, sizeof text, "nan (bits 0x%llx)", static_cast<unsigned long long>(bits));
  } else {
    std::snprintf(text, sizeof text, "%.*g", digits, d);
  }
  return text;
}
std::string Float32Outline(const Value& v, std::uint32_t) {
  return FloatText(FloatOf(v.number), 9, v.number);
}
std::string Float64Outline(const Value& v, std::uint32_t) {
  return FloatText(DoubleOf(v.wide), 17, v.wide);
}

// cstring: characters up to a zero byte, which is not part of the text.
void DecodeCString(Reader& in, const FieldDecl&, Value& v) { in.CString(v.text, "a cstring"); }
// The zero byte is added here, as the text is held without it. No length is written, so this byte
// alone marks the end.
void EncodeCString(Writer& out, const Value& v, std::string_view) {
  out.Raw(v.text);
  out.Byte(0);
}
Json CStringJson(const Value& v, std::uint32_t) { return TextJson(v.text, false); }
void CStringFromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                     Value& v) {
  TextFromJson(j, at, v.text, v.is_null);
  if (v.is_null) throw JsonFault{at + ": a cstring has no null form"};
  // JSON can bring in a zero byte through an escape or the hex form. Written out, it would end the
  // string early, and the rest would be read as the next field.
  if (v.text.find('\0') != std::string::npos) {
    throw JsonFault{at + ": a cstring cannot hold a zero byte"};
  }
}
std::string CStringOutline(const Value& v, std::uint32_t) { return Quoted(v.text, false); }

// uint64: 8 bytes, unsigned.
void DecodeUint64(Reader& in, const FieldDecl&, Value& v) { v.wide = in.Word64("a uint64"); }
// Given unsigned, without SignedOf, so values from 2^63 up do not turn negative.
Json Uint64Json(const Value& v, std::uint32_t) { return v.wide; }
void Uint64FromJson(const Json& j, const FieldDecl&, std::uint32_t, const std::string& at,
                    Value& v) {
  if (!j.is_number_unsigned()) throw JsonFault{at + ": an integer from 0 is expected"};
  v.wide = j.get<std::uint64_t>();
}
std::string Uint64Outline(const Value& v, std::uint32_t) { return std::to_string(v.wide); }

// duration: a signed 64-bit count in the duration's own period, which the bytes do not say.
void DecodeDuration(Reader& in, const FieldDecl&, Value& v) { v.wide = in.Word64("a duration"); }

// timepoint: signed nanoseconds since 1970-01-01 00:00:00 UTC; the JSON keeps the count, the
// outline adds the instant as ISO text, its calendar day by TDate.
void DecodeTimePoint(Reader& in, const FieldDecl&, Value& v) { v.wide = in.Word64("a timepoint"); }
std::string InstantText(std::int64_t nanoseconds) {
  // The day and the time of day in plain integers: the chrono conversions of a count near either
  // end of the 64-bit range (a damaged stream's) overflow when the day is turned back into
  // nanoseconds.
  constexpr std::int64_t kSecond = wire::kTimePointTicksPerSecond;
  constexpr std::int64_t kDay = 86400 * kSecond;
  std::int64_t days = nanoseconds / kDay;
  std::int64_t rest = nanoseconds % kDay;
  // Division rounds toward zero, so an instant before 1970 leaves a negative rest. For -1 ns, days
  // is 0 and rest is -1; the correction makes them -1 and 86399999999999, which reads
  // 1969-12-31T23:59:59.999999999Z.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  std::string date = TDate::FromSysDays(TDate::SysDays(TDate::SysDays::duration(days))).AsIso();
  // A day that TDate has no text for gives an empty result, and TimePointOutline then shows the
  // count alone.
  if (date.empty()) return date;
  const std::int64_t seconds = rest / kSecond;
  const std::int64_t fraction = rest % kSecond;
  char text[48];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  std::string out = date + text;
  // Whole seconds get no fraction. Otherwise all nine digits are written with leading zeros, so 5
  // ns is ".000000005".
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction));
    out += text;
  }
  return out + "Z";
}
std::string TimePointOutline(const Value& v, std::uint32_t) {
  const std::int64_t n = static_cast<std::int64_t>(v.wide);
  const std::string text = InstantText(n);
  return std::to_string(n) + " ns" + (text.empty() ? "" : " (" + text + ")");
}

// optional: the presence byte, 0 or 1; the layout's group for the value follows it as a when
// group on this field. Any other byte is damage, as the library reads it.
void DecodeOptional(Reader& in, const FieldDecl& decl, Value& v) {
  const std::size_t at = in.Pos();
  v.number = in.Byte("an optional's presence byte");
  if (v.number > wire::kTrueByte) {
    in.Fail(at, "presence byte " + HexByte(static_cast<std::uint8_t>(v.number)) + " of optional " +
                    decl.name + " is not 00 or 01");
  }
}
std::string OptionalOutline(const Value& v, std::uint32_t) {
  return v.number != 0 ? "present" : "empty";
}

// variant: the word32 index of the alternative; an index that no case of the layout names is
// damage (the library refuses an index past its alternatives).
bool NamesCase(const FieldDecl& decl, std::int64_t index) {
  // A declaration without cases matches nothing, so every index is refused for it.
  return std::find(decl.cases.begin(), decl.cases.end(), index) != decl.cases.end();
}
void DecodeVariant(Reader& in, const FieldDecl& decl, Value& v) {
  // Taken before the read, so the failure points at the start of the index and not past its four
  // bytes.
  const std::size_t at = in.Pos();
  v.number = in.Word32("a variant's index");
  if (!NamesCase(decl, v.number)) {
    in.Fail(at, "index " + std::to_string(v.number) + " of variant " + decl.name +
                    " is not one of its cases");
  }
}
void VariantFromJson(const Json& j, const FieldDecl& decl, std::uint32_t, const std::string& at,
                     Value& v) {
  v.number = Unsigned(j, 0xFFFFFFFFu, at);
  // The same test as in DecodeVariant, so JSON cannot produce an index that decoding would refuse.
  if (!NamesCase(decl, v.number)) {
    throw JsonFault{at + ": " + std::to_string(v.number) + " is not one of the variant's cases"};
  }
}

// The table, in FieldType order (checked below); the names are the layout words of
// torva/internal/forms.h, which the declared classes write.
using layout::Form;
using layout::WordOf;
// After the type, the word and a flag set only for bytes, which takes a count, each row has its
// functions in the order decode, encode, to JSON, from JSON, outline. Pointer, object, base,
// repeat, when and group have null for all five, so a caller must handle those types itself. Types
// with the same stored form share functions: dates and times are written by EncodeWord32.
constexpr Codec kCodecs[] = {
    {FieldType::kByte, WordOf(Form::kByte), false, DecodeByte, EncodeByte, NumberJson, ByteFromJson,
     Number},
    {FieldType::kWord16, WordOf(Form::kWord16), false, DecodeWord16, EncodeWord16, NumberJson,
     Word16FromJson, Number},
    {FieldType::kWord32, WordOf(Form::kWord32), false, DecodeWord32, EncodeWord32, NumberJson,
     Word32FromJson, Number},
    {FieldType::kWord, WordOf(Form::kWord), false, DecodeWord, EncodeWord, NumberJson, WordFromJson,
     Number},
    {FieldType::kString, WordOf(Form::kString), false, DecodeString, EncodeString, StringJson,
     StringFromJson, StringOutline},
    {FieldType::kBytes, WordOf(Form::kBytes), true, DecodeBytes, EncodeBytes, BytesJson,
     BytesFromJson, BytesOutline},
    {FieldType::kPointer, WordOf(Form::kPointer), false, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {FieldType::kObject, WordOf(Form::kObject), false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FieldType::kBase, WordOf(Form::kBase), false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FieldType::kDate, WordOf(Form::kDate), false, DecodeDate, EncodeWord32, DateJson, DateFromJson,
     DateOutline},
    {FieldType::kTime, WordOf(Form::kTime), false, DecodeTime, EncodeWord32, TimeJson, TimeFromJson,
     TimeOutline},
    {FieldType::kPoint, WordOf(Form::kPoint), false, DecodePoint, EncodeCoordinates,
     CoordinatesJson, PointFromJson, CoordinatesOutline},
    {FieldType::kSize, WordOf(Form::kSize), false, DecodePoint, EncodeCoordinates, CoordinatesJson,
     PointFromJson, CoordinatesOutline},
    {FieldType::kRect, WordOf(Form::kRect), false, DecodeRect, EncodeCoordinates, CoordinatesJson,
     RectFromJson, CoordinatesOutline},
    {FieldType::kPointL, WordOf(Form::kPointL), false, DecodePair32, EncodePair32, PointLJson,
     PointLFromJson, PointLOutline},
    {FieldType::kPointF, WordOf(Form::kPointF), false, DecodePair32, EncodePair32, PointFJson,
     PointFFromJson, PointFOutline},
    {FieldType::kResId, WordOf(Form::kResId), false, DecodeResId, EncodeResId, ResIdJson,
     ResIdFromJson, ResIdOutline},
    {FieldType::kInt8, WordOf(Form::kInt8), false, DecodeInt8, EncodeByte, SignedJson, Int8FromJson,
     SignedOutline},
    {FieldType::kInt16, WordOf(Form::kInt16), false, DecodeInt16, EncodeWord16, SignedJson,
     Int16FromJson, SignedOutline},
    {FieldType::kInt32, WordOf(Form::kInt32), false, DecodeInt32, EncodeWord32, SignedJson,
     Int32FromJson, SignedOutline},
    {FieldType::kInt64, WordOf(Form::kInt64), false, DecodeInt64, EncodeWide, SignedJson,
     Int64FromJson, SignedOutline},
    {FieldType::kBool, WordOf(Form::kBool), false, DecodeBool, EncodeByte, BoolJson, BoolFromJson,
     BoolOutline},
    {FieldType::kFloat32, WordOf(Form::kFloat32), false, DecodeFloat32, EncodeWord32, Float32Json,
     Float32FromJson, Float32Outline},
    {FieldType::kFloat64, WordOf(Form::kFloat64), false, DecodeFloat64, EncodeWide, Float64Json,
     Float64FromJson, Float64Outline},
    {FieldType::kCString, WordOf(Form::kCString), false, DecodeCString, EncodeCString, CStringJson,
     CStringFromJson, CStringOutline},
    {FieldType::kUint64, WordOf(Form::kUint64), false, DecodeUint64, EncodeWide, Uint64Json,
     Uint64FromJson, Uint64Outline},
    {FieldType::kDuration, WordOf(Form::kDuration), false, DecodeDuration, EncodeWide, SignedJson,
     Int64FromJson, SignedOutline},
    {FieldType::kTimePoint, WordOf(Form::kTimePoint), false, DecodeTimePoint, EncodeWide,
     SignedJson, Int64FromJson, TimePointOutline},
    {FieldType::kOptional, WordOf(Form::kOptional), false, DecodeOptional, EncodeByte, BoolJson,
     BoolFromJson, OptionalOutline},
    {FieldType::kVariant, WordOf(Form::kVariant), false, DecodeVariant, EncodeWord32, NumberJson,
     VariantFromJson, Number},
    {FieldType::kRepeat, WordOf(Form::kRepeat), false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FieldType::kWhen, WordOf(Form::kWhen), false, nullptr, nullptr, nullptr, nullptr, nullptr},
    {FieldType::kGroup, "", false, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Checks that each row stands at the index of its own type and that no type at the end lacks a
// row. CodecOf depends on both.
constexpr bool InFieldTypeOrder() {
  for (std::size_t i = 0; i < std::size(kCodecs); ++i) {
    if (static_cast<std::size_t>(kCodecs[i].type) != i) return false;
  }
  return std::size(kCodecs) == static_cast<std::size_t>(FieldType::kCount);
}
// A new FieldType without a row, or with one in the wrong place, stops the build here.
static_assert(InFieldTypeOrder(), "one codec per FieldType, in its order");

}  // namespace

// Indexes the table directly with no range check, so the type must be below FieldType::kCount; a
// number from outside has to be checked before it is cast.
const Codec& CodecOf(FieldType type) { return kCodecs[static_cast<std::size_t>(type)]; }

const Codec* CodecNamed(std::string_view name) {
  // An empty name is turned away before the search, so it can never select a row.
  if (name.empty()) return nullptr;
  // The names are compared as text, case included. The pointer returned is into the constant
  // table, so it stays valid and is not to be freed; null means that no type has this name.
  for (const Codec& codec : kCodecs) {
    if (name == codec.name) return &codec;
  }
  return nullptr;
}

const char* FieldTypeName(FieldType type) { return CodecOf(type).name; }

}  // namespace torva::streamtool
