#include "convert.h"

#include <torva/date.h>
#include <torva/time.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "decoder.h"
#include "printable.h"

namespace torva::inspect {
namespace {

struct JsonFault {
  std::string what;
};

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string Unhex(const std::string& hex, const std::string& where) {
  auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw JsonFault{where + ": '" + std::string(1, c) + "' is not a hex digit"};
  };
  if (hex.size() % 2 != 0) throw JsonFault{where + ": hex text of odd length"};
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
  }
  return out;
}

}  // namespace

bool IsUtf8(const std::string& s) {
  std::string_view rest(s);
  while (!rest.empty()) {
    const std::size_t n = Utf8SequenceLength(rest);
    if (n == 0) return false;
    rest.remove_prefix(n);
  }
  return true;
}

std::string JsonText(const Json& json, int indent) {
  // The writer escapes C0 controls itself; DEL and U+0080..U+009F, which it passes, can stand
  // only inside strings, where \u escapes mean the same characters.
  const std::string text = json.dump(indent, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  char escape[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
      std::snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// ---- dates and times as text, by the library's calendar ---------------------------------------

// 400 Gregorian years, which TDate::Jday needs to reach the years 1 to 99 (it reads a two-digit
// year as 19xx).
constexpr std::uint32_t kDaysIn400Years = 146097;
constexpr std::uint32_t kSecondsPerDay = 86400;

std::uint32_t DayNumberOf(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  if (year >= 100) return TDate::Jday(month, day, year);
  const std::uint32_t later = TDate::Jday(month, day, static_cast<std::uint16_t>(year + 400));
  return later == 0 ? 0 : later - kDaysIn400Years;
}

// "YYYY-MM-DD" for a day number of the years 1 to 9999; empty for any other (0 included).
std::string DateText(std::uint32_t day_number) {
  static const std::uint32_t first = DayNumberOf(1, 1, 1);
  static const std::uint32_t last = DayNumberOf(9999, 12, 31);
  if (day_number < first || day_number > last) return std::string();
  std::uint16_t y, m, d;
  TDate::FromDayNumber(day_number).Mdy(m, d, y);
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{y}, unsigned{m}, unsigned{d});
  return text;
}

// The day number of "YYYY-MM-DD"; false when the text is not such a date.
bool ParseDateText(const std::string& text, std::uint32_t& day_number) {
  unsigned y, m, d;
  char rest;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &rest) != 3 || y < 1 || m > 12 ||
      d > 31) {
    return false;
  }
  day_number = DayNumberOf(static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(m),
                           static_cast<std::uint16_t>(d));
  return day_number != 0;
}

// "YYYY-MM-DDTHH:MM:SSZ" (GMT) for a non-zero second count; empty for 0.
std::string TimeText(std::uint32_t seconds) {
  if (seconds == 0) return std::string();
  const TTime time = TTime::FromSeconds(seconds);
  const std::string date = DateText(TTime::RefDate.GetDayNumber() + seconds / kSecondsPerDay);
  char text[16];
  std::snprintf(text, sizeof text, "T%02u:%02u:%02uZ", unsigned{time.HourGMT()},
                unsigned{time.MinuteGMT()}, unsigned{time.Second()});
  return date + text;
}

bool ParseTimeText(const std::string& text, std::uint32_t& seconds) {
  std::uint32_t day;
  unsigned hh, mm, ss;
  char rest;
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z' ||
      !ParseDateText(text.substr(0, 10), day) ||
      std::sscanf(text.c_str() + 11, "%2u:%2u:%2uZ%c", &hh, &mm, &ss, &rest) != 3 ||
      text[13] != ':' || text[16] != ':' || hh > 23 || mm > 59 || ss > 59) {
    return false;
  }
  const std::int64_t total = (std::int64_t{day} - TTime::RefDate.GetDayNumber()) * kSecondsPerDay +
                             hh * 3600 + mm * 60 + ss;
  if (total <= 0 || total > 0xFFFFFFFFll) return false;
  seconds = static_cast<std::uint32_t>(total);
  return true;
}

// ---- JSON ------------------------------------------------------------------------------------

Json TextJson(const std::string& text, bool is_null) {
  if (is_null) return nullptr;
  if (IsUtf8(text)) return text;
  return Json{{"hex", Hex(text)}};
}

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

// A word of a coordinate as the signed value it stands for: 16 bits in a stream without a
// header, 32 otherwise.
std::int64_t SignedWord(std::uint32_t w, std::uint32_t version) {
  if (version == 0) return static_cast<std::int16_t>(static_cast<std::uint16_t>(w));
  return static_cast<std::int32_t>(w);
}

std::uint32_t WordFromSigned(const Json& j, std::uint32_t version, const std::string& where) {
  if (!j.is_number_integer()) throw JsonFault{where + ": an integer coordinate is expected"};
  const std::int64_t v = j.get<std::int64_t>();
  const std::int64_t lo = version == 0 ? -32768 : -2147483648ll;
  const std::int64_t hi = version == 0 ? 65535 : 4294967295ll;
  if (v < lo || v > hi) throw JsonFault{where + ": coordinate out of range"};
  return static_cast<std::uint32_t>(version == 0 ? (v & 0xFFFF) : (v & 0xFFFFFFFF));
}

std::uint32_t Unsigned(const Json& j, std::uint64_t max, const std::string& where) {
  const bool negative =
      j.is_number_integer() && !j.is_number_unsigned() && j.get<std::int64_t>() < 0;
  if (!j.is_number_integer() || negative) {
    throw JsonFault{where + ": a non-negative integer is expected"};
  }
  const std::uint64_t v = j.get<std::uint64_t>();
  if (v > max) throw JsonFault{where + ": " + std::to_string(v) + " is too large"};
  return static_cast<std::uint32_t>(v);
}

float FloatOf(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

std::uint32_t BitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

Json FieldsJson(const std::vector<Field>& fields, std::uint32_t version);

Json ValueJson(const Value& v, std::uint32_t version) {
  switch (v.type) {
    case FieldType::kByte:
    case FieldType::kWord16:
    case FieldType::kWord32:
    case FieldType::kWord:
      return v.number;
    case FieldType::kString:
      return TextJson(v.text, v.is_null);
    case FieldType::kBytes:
      return Hex(v.bytes);
    case FieldType::kDate: {
      const std::string text = DateText(v.number);
      return text.empty() ? Json(v.number) : Json(text);
    }
    case FieldType::kTime: {
      const std::string text = TimeText(v.number);
      return text.empty() ? Json(v.number) : Json(text);
    }
    case FieldType::kPoint:
    case FieldType::kSize:
    case FieldType::kRect:
    case FieldType::kPointL: {
      Json array = Json::array();
      for (std::uint32_t w : v.words) {
        array.push_back(v.type == FieldType::kPointL ? static_cast<std::int32_t>(w)
                                                     : SignedWord(w, version));
      }
      return array;
    }
    case FieldType::kPointF: {
      if (std::isfinite(FloatOf(v.words[0])) && std::isfinite(FloatOf(v.words[1]))) {
        return Json::array({FloatOf(v.words[0]), FloatOf(v.words[1])});
      }
      return Json{{"bits", Json::array({v.words[0], v.words[1]})}};
    }
    case FieldType::kResId: {
      if (v.is_name) return Json{{"name", TextJson(v.text, v.is_null)}};
      Json id{{"id", v.number}};
      if (!v.words.empty() && v.words[0] != 1) id["kind"] = v.words[0];
      if (v.bytes != std::string(2, '\0')) id["padding"] = Hex(v.bytes);
      return id;
    }
    case FieldType::kPointer:
      if (v.pointer == PointerKind::kNull) return nullptr;
      if (v.pointer == PointerKind::kReference) return Json{{"ref", v.target}};
      return Json{{"new", v.target}};
    case FieldType::kObject:
      return Json{{"embedded", v.target}};
    case FieldType::kBase:
      return FieldsJson(v.fields, version);
  }
  return nullptr;
}

Json FieldsJson(const std::vector<Field>& fields, std::uint32_t version) {
  Json out = Json::object();
  for (const Field& field : fields) out[std::string(field.name)] = ValueJson(field.value, version);
  return out;
}

class JsonReader {
 public:
  JsonReader(const Layout& layout, std::uint32_t version) : layout_(layout), version_(version) {}

  // Reads `decls` from the JSON object `j`. With `partial`, the fields may stop early (a record
  // whose rest the layout did not describe).
  std::vector<Field> Fields(const std::vector<FieldDecl>& decls, const Json& j,
                            std::uint32_t record_version, bool partial, const std::string& where) {
    if (!j.is_object()) throw JsonFault{where + ": an object of fields is expected"};
    std::vector<Field> fields;
    for (const FieldDecl& decl : decls) {
      const std::string at = where + "." + decl.name;
      if (!j.contains(decl.name)) {
        if (partial) break;
        throw JsonFault{at + ": missing"};
      }
      Field field;
      field.name = decl.name;
      field.value = ValueOf(decl, j[decl.name], record_version, at);
      fields.push_back(std::move(field));
    }
    return fields;
  }

 private:
  Value ValueOf(const FieldDecl& decl, const Json& j, std::uint32_t record_version,
                const std::string& at) {
    Value v;
    v.type = decl.type;
    switch (decl.type) {
      case FieldType::kByte:
        v.number = Unsigned(j, 0xFF, at);
        break;
      case FieldType::kWord16:
        v.number = Unsigned(j, 0xFFFF, at);
        break;
      case FieldType::kWord32:
        v.number = Unsigned(j, 0xFFFFFFFFu, at);
        break;
      case FieldType::kWord:
        v.number = Unsigned(j, version_ > 0 ? 0xFFFFFFFFu : 0xFFFF, at);
        break;
      case FieldType::kString:
        TextFromJson(j, at, v.text, v.is_null);
        break;
      case FieldType::kBytes:
        if (!j.is_string()) throw JsonFault{at + ": hex text is expected"};
        v.bytes = Unhex(j.get<std::string>(), at);
        if (v.bytes.size() != decl.count) {
          throw JsonFault{at + ": " + std::to_string(decl.count) + " bytes are expected"};
        }
        break;
      case FieldType::kDate:
        if (j.is_string()) {
          if (!ParseDateText(j.get<std::string>(), v.number)) {
            throw JsonFault{at + ": a date is YYYY-MM-DD"};
          }
        } else {
          v.number = Unsigned(j, 0xFFFFFFFFu, at);
        }
        break;
      case FieldType::kTime:
        if (j.is_string()) {
          if (!ParseTimeText(j.get<std::string>(), v.number)) {
            throw JsonFault{at + ": a time is YYYY-MM-DDTHH:MM:SSZ, from 1901 to 2037"};
          }
        } else {
          v.number = Unsigned(j, 0xFFFFFFFFu, at);
        }
        break;
      case FieldType::kPoint:
      case FieldType::kSize:
      case FieldType::kRect:
      case FieldType::kPointL: {
        const std::size_t n = decl.type == FieldType::kRect ? 4 : 2;
        if (!j.is_array() || j.size() != n) {
          throw JsonFault{at + ": an array of " + std::to_string(n) + " integers is expected"};
        }
        for (const Json& c : j) {
          v.words.push_back(WordFromSigned(c, decl.type == FieldType::kPointL ? 1 : version_, at));
        }
        break;
      }
      case FieldType::kPointF:
        if (j.is_object() && j.contains("bits") && j["bits"].is_array() && j["bits"].size() == 2) {
          for (const Json& c : j["bits"]) v.words.push_back(Unsigned(c, 0xFFFFFFFFu, at));
        } else if (j.is_array() && j.size() == 2 && j[0].is_number() && j[1].is_number()) {
          for (const Json& c : j) v.words.push_back(BitsOf(c.get<float>()));
        } else {
          throw JsonFault{at + ": [x, y] or {\"bits\": [X, Y]} is expected"};
        }
        break;
      case FieldType::kResId:
        if (j.is_object() && j.contains("name")) {
          v.is_name = true;
          v.words.push_back(0);
          TextFromJson(j["name"], at, v.text, v.is_null);
        } else if (j.is_object() && j.contains("id")) {
          v.number = Unsigned(j["id"], 0xFFFF, at);
          v.words.push_back(j.contains("kind") ? Unsigned(j["kind"], 0xFFFFFFFFu, at) : 1);
          if (v.words[0] == 0) throw JsonFault{at + ": kind 0 marks a name"};
          v.bytes = j.contains("padding") && j["padding"].is_string()
                        ? Unhex(j["padding"].get<std::string>(), at)
                        : std::string(2, '\0');
          if (v.bytes.size() != 2) throw JsonFault{at + ": padding is 2 bytes"};
        } else {
          throw JsonFault{at + ": {\"id\": N} or {\"name\": TEXT} is expected"};
        }
        break;
      case FieldType::kPointer:
        if (j.is_null()) {
          v.pointer = PointerKind::kNull;
        } else if (j.is_object() && j.contains("ref")) {
          v.pointer = PointerKind::kReference;
          v.target = Unsigned(j["ref"], 0xFFFFFFFFu, at);
        } else if (j.is_object() && j.contains("new")) {
          v.pointer = PointerKind::kNew;
          v.target = Unsigned(j["new"], 0xFFFFFFFFu, at);
        } else {
          throw JsonFault{at + ": null, {\"ref\": N} or {\"new\": N} is expected"};
        }
        break;
      case FieldType::kObject:
        if (!j.is_object() || !j.contains("embedded")) {
          throw JsonFault{at + ": {\"embedded\": N} is expected"};
        }
        v.pointer = PointerKind::kNew;
        v.target = Unsigned(j["embedded"], 0xFFFFFFFFu, at);
        break;
      case FieldType::kBase: {
        const std::uint32_t version = decl.base_has_version ? decl.base_version : record_version;
        const std::vector<FieldDecl>* decls = layout_.Find(decl.base_class, version);
        v.base_class = decl.base_class;
        if (decls == nullptr) {
          throw JsonFault{at + ": the layout has no data version " + std::to_string(version) +
                          " of " + decl.base_class};
        }
        v.fields = Fields(*decls, j, version, true, at);
        break;
      }
    }
    return v;
  }

  const Layout& layout_;
  std::uint32_t version_;
};

}  // namespace

Json ToJson(const Stream& stream, const Damage& damage) {
  Json out = Json::object();
  out["header"] = stream.has_header ? Json{{"version", stream.version}} : Json(nullptr);
  if (!stream.decoded_body) {
    out["raw"] = Hex(stream.raw_body);
  } else {
    out["stream"] = FieldsJson(stream.top, stream.version);
    Json objects = Json::array();
    for (const Record& record : stream.records) {
      Json object = Json::object();
      object["object"] = record.number;
      object["class"] = TextJson(record.class_name, false);
      object["version"] = record.data_version;
      object["offset"] = record.offset;
      object["fields"] = FieldsJson(record.fields, stream.version);
      if (record.undescribed) object["raw"] = Hex(record.raw);
      objects.push_back(std::move(object));
    }
    out["objects"] = std::move(objects);
    if (!stream.trailing.empty()) out["trailing"] = Hex(stream.trailing);
  }
  if (damage.found) out["damage"] = Json{{"offset", damage.offset}, {"what", damage.what}};
  return out;
}

bool FromJson(const Json& json, const Layout* layout, Stream& stream, std::string& error) {
  stream = Stream();
  try {
    if (!json.is_object() || !json.contains("header")) {
      throw JsonFault{"the JSON must be an object with a \"header\""};
    }
    const Json& header = json["header"];
    if (!header.is_null()) {
      if (!header.is_object() || !header.contains("version")) {
        throw JsonFault{"header: null or {\"version\": N} is expected"};
      }
      stream.has_header = true;
      stream.version = Unsigned(header["version"], 0xFFFFFFFFu, "header.version");
    }
    if (json.contains("raw")) {
      if (!json["raw"].is_string()) throw JsonFault{"raw: hex text is expected"};
      stream.raw_body = Unhex(json["raw"].get<std::string>(), "raw");
      return true;
    }
    if (layout == nullptr) throw JsonFault{"this JSON has fields: give the layout (--layout)"};
    stream.decoded_body = true;
    JsonReader reader(*layout, stream.version);
    if (!json.contains("stream")) throw JsonFault{"stream: missing"};
    const Json* objects = json.contains("objects") ? &json["objects"] : nullptr;
    if (objects != nullptr && !objects->is_array()) throw JsonFault{"objects: an array expected"};
    const bool ends_in_raw = objects != nullptr && !objects->empty() &&
                             objects->back().is_object() && objects->back().contains("raw");
    stream.top = reader.Fields(layout->stream(), json["stream"], 0, ends_in_raw, "stream");
    if (objects != nullptr) {
      for (std::size_t i = 0; i < objects->size(); ++i) {
        const Json& o = (*objects)[i];
        const std::string at = "objects[" + std::to_string(i) + "]";
        if (!o.is_object() || !o.contains("class") || !o.contains("version") ||
            !o.contains("fields")) {
          throw JsonFault{at + ": an object with class, version and fields is expected"};
        }
        Record record;
        record.number = static_cast<std::uint32_t>(i + 1);
        if (o.contains("object") && Unsigned(o["object"], 0xFFFFFFFFu, at) != record.number) {
          throw JsonFault{at + ": objects are listed in number order, from 1"};
        }
        bool null_name = false;
        TextFromJson(o["class"], at + ".class", record.class_name, null_name);
        record.data_version = Unsigned(o["version"], 0xFFFFFFFFu, at + ".version");
        record.undescribed = o.contains("raw");
        if (record.undescribed) {
          if (i + 1 != objects->size())
            throw JsonFault{at + ": only the last object has raw bytes"};
          if (!o["raw"].is_string()) throw JsonFault{at + ".raw: hex text is expected"};
          record.raw = Unhex(o["raw"].get<std::string>(), at + ".raw");
        }
        const std::vector<FieldDecl>* decls = layout->Find(record.class_name, record.data_version);
        if (decls != nullptr) {
          // Once the stream ends in raw bytes, every record still open there stops early.
          record.fields =
              reader.Fields(*decls, o["fields"], record.data_version, ends_in_raw, at + ".fields");
        } else if (!record.undescribed || !o["fields"].empty()) {
          throw JsonFault{at + ": the layout has no data version " +
                          std::to_string(record.data_version) + " of " + record.class_name};
        }
        stream.records.push_back(std::move(record));
      }
    }
    if (json.contains("trailing")) {
      if (!json["trailing"].is_string()) throw JsonFault{"trailing: hex text is expected"};
      stream.trailing = Unhex(json["trailing"].get<std::string>(), "trailing");
    }
  } catch (const JsonFault& fault) {
    error = fault.what;
    return false;
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

void WriteHexDump(const std::string& bytes, std::size_t first_offset, const std::string& indent,
                  std::ostream& out) {
  char line[128];
  for (std::size_t i = 0; i < bytes.size(); i += 16) {
    int n = std::snprintf(line, sizeof line, "%s%08zx ", indent.c_str(), first_offset + i);
    out.write(line, n);
    std::string ascii;
    for (std::size_t k = i; k < i + 16; ++k) {
      if (k < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        n = std::snprintf(line, sizeof line, " %02x", c);
        ascii.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
      } else {
        n = std::snprintf(line, sizeof line, "   ");
      }
      out.write(line, n);
    }
    out << "  |" << ascii << "|\n";
  }
}

namespace {

// Deep nestings are shown by number past this many levels, so that a long chain does not print
// an ever wider margin.
constexpr std::size_t kMaxIndent = 24;

std::string Indent(std::size_t depth) {
  if (depth <= kMaxIndent) return std::string(2 * depth, ' ');
  return std::string(2 * kMaxIndent, ' ') + "[depth " + std::to_string(depth) + "] ";
}

std::string Quoted(const std::string& text, bool is_null) {
  if (is_null) return "null string";
  return "\"" + QuotedText(text) + "\"";
}

std::string Scalar(const Value& v, std::uint32_t version) {
  switch (v.type) {
    case FieldType::kByte:
    case FieldType::kWord16:
    case FieldType::kWord32:
    case FieldType::kWord:
      return std::to_string(v.number);
    case FieldType::kString:
      return Quoted(v.text, v.is_null);
    case FieldType::kBytes:
      return Hex(v.bytes);
    case FieldType::kDate: {
      const std::string text = DateText(v.number);
      return "day " + std::to_string(v.number) + (text.empty() ? "" : " (" + text + ")");
    }
    case FieldType::kTime: {
      const std::string text = TimeText(v.number);
      return std::to_string(v.number) + " s" + (text.empty() ? "" : " (" + text + ")");
    }
    case FieldType::kResId:
      return v.is_name ? "name " + Quoted(v.text, v.is_null) : "id " + std::to_string(v.number);
    default: {
      std::string text = "(";
      for (std::size_t i = 0; i < v.words.size(); ++i) {
        if (i > 0) text += ", ";
        if (v.type == FieldType::kPointF) {
          char f[32];
          std::snprintf(f, sizeof f, "%.9g", static_cast<double>(FloatOf(v.words[i])));
          text += f;
        } else if (v.type == FieldType::kPointL) {
          text += std::to_string(static_cast<std::int32_t>(v.words[i]));
        } else {
          text += std::to_string(SignedWord(v.words[i], version));
        }
      }
      return text + ")";
    }
  }
}

struct OutlineFrame {
  const std::vector<Field>* fields;
  std::size_t next;
  std::size_t depth;
  const Record* record;
};

}  // namespace

namespace {

// The outline goes out through one growing buffer rather than an insertion per piece.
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

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  std::ostream& out_;
  std::string buffer_;
};

// A class name as read, with anything that is not printable escaped, so that a damaged file
// cannot send control sequences to a terminal.
std::string Printable(const std::string& name) { return QuotedText(name); }

}  // namespace

void WriteOutline(const Stream& stream, std::ostream& stream_out) {
  Printer out(stream_out);
  out << "header: " << DescribeVersion(stream) << "\n";
  if (!stream.decoded_body) {
    if (stream.has_first_prefix) {
      out << "first record: class " << Quoted(stream.first_class, false);
      if (stream.version > 0) out << ", data version " << stream.first_version;
      out << "\n";
    }
    out << "no layout given: the " << stream.raw_body.size() << " bytes after the header follow\n";
    WriteHexDump(stream.raw_body, stream.body_offset, "  ", out.Stream());
    return;
  }
  std::vector<OutlineFrame> stack{{&stream.top, 0, 0, nullptr}};
  while (!stack.empty()) {
    OutlineFrame& frame = stack.back();
    if (frame.next == frame.fields->size()) {
      if (frame.record != nullptr && frame.record->undescribed) {
        out << Indent(frame.depth)
            << "(the layout does not describe what follows: " << frame.record->raw.size()
            << " bytes to the end of the stream)\n";
        WriteHexDump(frame.record->raw, stream.size - frame.record->raw.size(),
                     Indent(frame.depth) + "  ", out.Stream());
      }
      stack.pop_back();
      continue;
    }
    const Field& field = (*frame.fields)[frame.next++];
    const Value& v = field.value;
    const std::size_t depth = frame.depth;
    out << Indent(depth) << Escaped(field.name);
    if (v.type == FieldType::kBase) {
      out << ":\n";
      stack.push_back({&v.fields, 0, depth + 1, nullptr});
    } else if (v.type == FieldType::kPointer && v.pointer == PointerKind::kNull) {
      out << ": null\n";
    } else if (v.type == FieldType::kPointer && v.pointer == PointerKind::kReference) {
      out << ": back-reference to #" << v.target << '\n';
    } else if (v.type == FieldType::kPointer || v.type == FieldType::kObject) {
      if (v.target == 0 || v.target > stream.records.size()) {
        out << ": (record not read)\n";
        continue;
      }
      const Record& record = stream.records[v.target - 1];
      out << (v.type == FieldType::kObject ? ": embedded #" : ": new #") << record.number << ' '
          << Printable(record.class_name);
      if (stream.version > 0) out << ", data version " << record.data_version;
      out << " (at " << record.offset << ")\n";
      stack.push_back({&record.fields, 0, depth + 1, &record});
    } else {
      out << ": " << FieldTypeName(v.type) << ' ' << Scalar(v, stream.version) << '\n';
    }
  }
  if (!stream.trailing.empty()) {
    out << "after the described content: " << stream.trailing.size() << " bytes\n";
    WriteHexDump(stream.trailing, stream.size - stream.trailing.size(), "  ", out.Stream());
  }
}

}  // namespace torva::inspect
