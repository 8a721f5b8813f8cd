// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <type_traits>

#include "codecs.h"
#include "decoder.h"
#include "printable.h"

namespace torva::streamtool {

// Skips each stretch of ASCII at once, then checks one multi-byte sequence at a time. A length of
// 0 from Utf8SequenceLength means the bytes at the front form no sequence, and the whole string is
// refused. The empty string passes.
bool IsUtf8(const std::string& s) {
  std::string_view rest(s);
  while (!rest.empty()) {
    rest.remove_prefix(AsciiPrefix(rest));
    if (rest.empty()) break;
    const std::size_t n = Utf8SequenceLength(rest);
    if (n == 0) return false;
    rest.remove_prefix(n);
  }
  return true;
}

namespace {

// With ensure_ascii false, non-ASCII text goes out as UTF-8. The replace handler puts U+FFFD for
// invalid bytes, where the writer's default would throw. An indent of -1 gives the compact
// one-line form.
std::string Dumped(const Json& json, int indent) {
  return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// `json` as the JSON writer's dump with `indent` (0 or more) writes it, but for an array that
// holds only numbers: kNumbersPerLine of them a line.
void Indented(const Json& json, int indent, std::size_t depth, std::string& out) {
  const bool is_object = json.is_object();
  if ((!is_object && !json.is_array()) || json.empty()) {
    out += Dumped(json, -1);  // a scalar, {} or []
    return;
  }
  const std::size_t step = static_cast<std::size_t>(indent);
  const bool numbers = !is_object && std::all_of(json.begin(), json.end(),
                                                 [](const Json& j) { return j.is_number(); });
  out += is_object ? '{' : '[';
  std::size_t i = 0;
  for (auto item = json.begin(); item != json.end(); ++item, ++i) {
    // Within an array of numbers a line breaks only where the index is a multiple of
    // kNumbersPerLine. Index 0 is one, so the first number also starts on a line of its own after
    // the bracket.
    if (numbers && i % kNumbersPerLine != 0) {
      out += ", ";
    } else {
      out += i == 0 ? "\n" : ",\n";
      out.append(step * (depth + 1), ' ');
    }
    // The key goes through the JSON writer as a string value, which gives it its quotes and
    // escapes.
    if (is_object) out += Dumped(Json(item.key()), -1) + ": ";
    Indented(*item, indent, depth + 1, out);
  }
  out += '\n';
  out.append(step * depth, ' ');
  out += is_object ? '}' : ']';
}

}  // namespace

// A negative indent gives the writer's one-line form, without the special layout for number
// arrays. Both forms then pass through the same escaping loop.
std::string JsonText(const Json& json, int indent) {
  // The writer escapes C0 controls itself; DEL and U+0080..U+009F, which it passes, can stand
  // only inside strings, where \u escapes mean the same characters.
  std::string text;
  if (indent < 0) {
    text = Dumped(json, indent);
  } else {
    Indented(json, indent, 0, text);
  }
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
      // The sequence had two bytes; this skips the second, and the loop's own increment skips the
      // first.
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

namespace {

// Declared ahead because the two functions call each other: a base part, when group or repetition
// is a list of fields, and each field holds a value.
Json FieldsJson(const std::vector<Field>& fields, std::uint32_t version);

// The structural kinds must be handled before the default case, since their codec entries have no
// to_json to call. Repeats do not get here from FieldsJson, which writes them itself because they
// take two keys.
Json ValueJson(const Value& v, std::uint32_t version) {
  switch (v.type) {
    case FieldType::kPointer:
      if (v.pointer == PointerKind::kNull) return nullptr;
      if (v.pointer == PointerKind::kReference) return Json{{"ref", v.target}};
      return Json{{"new", v.target}};
    case FieldType::kObject:
      return Json{{"embedded", v.target}};
    case FieldType::kBase:
    case FieldType::kWhen:
    case FieldType::kGroup:
      return FieldsJson(v.fields, version);
    default:
      return CodecOf(v.type).to_json(v, version);
  }
}

// Builds an ordered object, so the keys come out in field order. A repeat named "n" with three
// packed numbers gives "n": 3 and "n[]": [5, 6, 7]; repetitions kept as groups give an array of
// objects instead.
Json FieldsJson(const std::vector<Field>& fields, std::uint32_t version) {
  Json out = Json::object();
  for (const Field& field : fields) {
    if (field.value.type == FieldType::kRepeat) {
      // The count, then its repetitions under NAME "[]".
      out[std::string(field.name)] = field.value.number;
      Json items = Json::array();
      if (field.value.run) {
        const Run run = RunOf(field.value, version);
        for (std::size_t i = 0; i < run.count; ++i) items.push_back(run.Integer(i));
      }
      for (const Field& item : field.value.fields) {
        items.push_back(FieldsJson(item.value.fields, version));
      }
      out[std::string(field.name) + "[]"] = std::move(items);
      continue;
    }
    out[std::string(field.name)] = ValueJson(field.value, version);
  }
  return out;
}

// Turns JSON back into fields by walking the layout and looking each name up, so the order of keys
// in the JSON does not matter. Fields, Repeat and ValueOf recurse into one another; the first
// thing that does not fit throws JsonFault with the path to it.
class JsonReader {
 public:
  // The layout is kept by reference and must outlive the reader. `version` is the stream's and
  // goes to the codecs; the data version of a record is a separate number, passed from call to
  // call as `record_version`.
  JsonReader(const Layout& layout, std::uint32_t version) : layout_(layout), version_(version) {}

  // The fields read so far of a section and of the groups in it, innermost last: what a when
  // group's condition reads.
  struct Scope {
    // Points at the vector that Fields is still filling, so fields added after the Scope was made
    // are seen as well.
    const std::vector<Field>* fields;
    const Scope* outer;  // null at a section
  };

  // Reads `decls` from the JSON object `j`. With `partial`, the fields may stop early (a record
  // whose rest the layout did not describe).
  std::vector<Field> Fields(const std::vector<FieldDecl>& decls, const Json& j,
                            std::uint32_t record_version, bool partial, const std::string& where,
                            const Scope* outer = nullptr) {
    if (!j.is_object()) throw JsonFault{where + ": an object of fields is expected"};
    std::vector<Field> fields;
    std::set<std::string> read;  // the keys of the fields read
    const Scope scope{&fields, outer};
    for (const FieldDecl& decl : decls) {
      const std::string at = where + "." + decl.name;
      if (decl.type == FieldType::kWhen) {
        // The condition and the key must agree. With a condition of kind == 2, the group's key
        // must be there when kind is 2 and must be absent when it is 3. Only a group that is due
        // but missing may end a partial record.
        const bool present = NumberNamed(scope, decl.when_field) == decl.when_value;
        if (present != j.contains(decl.name)) {
          if (!present) throw JsonFault{at + ": present, but " + decl.when_field + " differs"};
          if (partial) break;
          throw JsonFault{at + ": missing"};
        }
        if (!present) continue;
      }
      if (!j.contains(decl.name)) {
        // Stopping here still leaves the key check below. For fields a, b, c and a partial object
        // holding a and c, reading ends at b, and c is then refused as unknown, so a gap in the
        // middle does not pass.
        if (partial) break;
        throw JsonFault{at + ": missing"};
      }
      Field field;
      field.name = decl.name;
      read.insert(decl.name);
      if (decl.type == FieldType::kRepeat) read.insert(decl.items_name);
      if (decl.type == FieldType::kRepeat) {
        // Repeat gets the whole object `j`, not one member, because the count and the repetitions
        // stand under two sibling keys.
        field.value = Repeat(decl, j, record_version, partial, where, scope);
      } else if (decl.type == FieldType::kWhen) {
        field.value.type = FieldType::kWhen;
        // Handing on `scope` as the outer one lets conditions inside the group refer to fields
        // that come before it in the enclosing section.
        field.value.fields = Fields(decl.group, j[decl.name], record_version, partial, at, &scope);
      } else {
        field.value = ValueOf(decl, j[decl.name], record_version, partial, at);
      }
      // Added only once it is read, so the conditions of later siblings can find it. Repeat has to
      // pass its count separately for the same reason.
      fields.push_back(std::move(field));
    }
    RefuseUnknownKeys(read, j, where);
    return fields;
  }

 private:
  // Every key of `j` must name a field read (a repeat's NAME "[]" included): a misspelt key
  // would otherwise drop what it holds without a word.
  static void RefuseUnknownKeys(const std::set<std::string>& read, const Json& j,
                                const std::string& where) {
    for (const auto& item : j.items()) {
      if (read.count(item.key()) == 0) {
        throw JsonFault{where + "." + item.key() + ": unknown field"};
      }
    }
  }

  // Searches the innermost list first and each list from its end, so the nearest earlier field of
  // that name wins. A field that has the name but no integer value is passed over and the search
  // goes on outwards.
  static std::int64_t NumberNamed(const Scope& scope, const std::string& name) {
    for (const Scope* s = &scope; s != nullptr; s = s->outer) {
      for (auto it = s->fields->rbegin(); it != s->fields->rend(); ++it) {
        std::int64_t n = 0;
        if (it->name == name && IntegerOf(it->value, n)) return n;
      }
    }
    return 0;  // not reached: the layout checks that the field comes first
  }

  // A repeat: its count under NAME, its repetitions under NAME "[]", as many as the count says.
  Value Repeat(const FieldDecl& decl, const Json& j, std::uint32_t record_version, bool partial,
               const std::string& where, const Scope& scope) {
    const std::string at = where + "." + decl.name;
    Value v;
    v.type = FieldType::kRepeat;
    v.count_type = decl.count_type;
    // For a repeat, base_class carries the key of the repetitions rather than the name of a class.
    v.base_class = decl.items_name;
    // The count must fit the width it has in the stream: one byte, two bytes, or four for the
    // other count types. A count of 300 is refused for a byte and accepted for a word16.
    const std::uint64_t max = decl.count_type == FieldType::kByte     ? 0xFF
                              : decl.count_type == FieldType::kWord16 ? 0xFFFF
                                                                      : 0xFFFFFFFFu;
    v.number = Unsigned(j[decl.name], max, at);
    // A fixed-size array still has its count in the JSON, and it must equal the size the layout
    // declares.
    if (decl.exact_count && v.number != decl.count) {
      throw JsonFault{at + ": an array of " + std::to_string(decl.count) + " elements"};
    }
    const std::string items_at = where + "." + decl.items_name;
    if (!j.contains(decl.items_name) || !j[decl.items_name].is_array()) {
      throw JsonFault{items_at + ": an array of repetitions is expected"};
    }
    const Json& items = j[decl.items_name];
    // With a count of 4, five repetitions are refused in any case, while three pass only when
    // `partial` is set.
    if (items.size() > v.number || (!partial && items.size() != v.number)) {
      throw JsonFault{items_at + ": " + std::to_string(v.number) + " repetitions are expected, " +
                      std::to_string(items.size()) + " are given"};
    }
    // The repetitions see the count, which their section holds only once they are read.
    std::vector<Field> count(1);
    count[0].name = decl.name;
    count[0].value.type = FieldType::kRepeat;
    count[0].value.number = v.number;
    // Chains the count in front of the enclosing scope, so a condition in a repetition finds it
    // first. The scope points at the local `count`, so it must not be kept beyond this call.
    const Scope with_count{&count, &scope};
    // A run's repetitions are bare numbers, each the group's one field.
    const bool run = decl.group.size() == 1 && RunWidth(decl.group[0].type, version_) > 0;
    // Packing is tried only when every repetition is there. If PackRun returns false, `v` is as it
    // was and the loop below reads the repetitions again, one group each.
    if (run && items.size() == v.number &&
        PackRun(decl, items, record_version, partial, items_at, with_count, v)) {
      return v;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      Field item;
      item.name = decl.items_name;
      item.value.type = FieldType::kGroup;
      const std::string item_at = items_at + "[" + std::to_string(i) + "]";
      // A bare number is accepted here too, so a run that stopped early, and is therefore not
      // packed, can still be written as numbers. It becomes a group with one field.
      if (run && items[i].is_number()) {
        item.value.fields.push_back(
            Field{decl.group[0].name, ValueOf(decl.group[0], items[i], record_version, partial,
                                              item_at + "." + decl.group[0].name)});
      } else {
        item.value.fields =
            Fields(decl.group, items[i], record_version, partial, item_at, &with_count);
      }
      v.fields.push_back(std::move(item));
    }
    return v;
  }

  // A run's repetitions packed into `v` (model.h). False, `v` unchanged, where one repetition
  // is an object without its field (a record that stops early): the repeat then keeps a group
  // per repetition.
  bool PackRun(const FieldDecl& decl, const Json& items, std::uint32_t record_version, bool partial,
               const std::string& items_at, const Scope& with_count, Value& v) {
    const FieldDecl& item = decl.group[0];
    const std::size_t width = RunWidth(item.type, version_);
    std::string bytes;
    bytes.reserve(items.size() * width);
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::uint64_t bits = 0;
      if (!RunElement(item.type, width, items[i], bits)) {
        // Not a plain number of the kind's range: read as one field would be, with its messages.
        const std::string item_at = items_at + "[" + std::to_string(i) + "]";
        Value one;
        if (items[i].is_number()) {
          one = ValueOf(item, items[i], record_version, partial, item_at + "." + item.name);
        } else {
          std::vector<Field> fields =
              Fields(decl.group, items[i], record_version, partial, item_at, &with_count);
          // Without `partial`, Fields would have thrown for the missing field, so an empty result
          // arises only in a record that stops early.
          if (fields.empty()) return false;
          one = std::move(fields[0].value);
        }
        // Eight-byte kinds hold their value in `wide`, the narrower ones in `number`.
        bits = width == 8 ? one.wide : one.number;
      }
      // Stores the low byte first, whatever the host's byte order. At width 2, 258 becomes 02 01.
      // The cast keeps the low eight bits, so for -2 the bytes are FE FF and the higher sign bits
      // are dropped.
      for (std::size_t b = 0; b < width; ++b) bytes.push_back(static_cast<char>(bits >> 8 * b));
    }
    v.run = true;
    v.item_type = item.type;
    v.item_name = item.name;
    v.bytes = std::move(bytes);
    return true;
  }

  // The bits of a run's element `j` of kind `type`: false unless `j` is an integer in its range.
  // (The field's codec reads any other form, and names the fault; this saves a path per element.)
  static bool RunElement(FieldType type, std::size_t width, const Json& j, std::uint64_t& bits) {
    if (!j.is_number_integer()) return false;
    const bool is_signed = type == FieldType::kInt8 || type == FieldType::kInt16 ||
                           type == FieldType::kInt32 || type == FieldType::kInt64;
    // A signed kind gives one bit to the sign: an int16 has 15 value bits and `high` is 32767, a
    // word16 has 16 and `high` is 65535.
    const unsigned value_bits = 8 * static_cast<unsigned>(width) - (is_signed ? 1 : 0);
    // Shifting a 64-bit number by 64 is undefined, so the full-width unsigned case gets its mask
    // directly.
    const std::uint64_t high =
        value_bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << value_bits) - 1;
    // The JSON parser stores non-negative integers as unsigned, so this branch takes them for
    // signed and unsigned kinds alike and needs only the upper bound.
    if (j.is_number_unsigned()) {
      bits = j.get<std::uint64_t>();
      return bits <= high;
    }
    const std::int64_t n = j.get<std::int64_t>();
    // The lower bound is one further from zero than the upper: for int16, -32767 - 1 = -32768.
    // Written this way it also reaches the lowest int64 without overflow.
    if (!is_signed || n < -static_cast<std::int64_t>(high) - 1) return false;
    bits = static_cast<std::uint64_t>(n);
    return true;
  }

  // A kind with codec functions is read by its codec, which gets the stream's version. The
  // structural kinds are read here: pointers and embedded objects keep just an object number, and
  // a base part recurses into Fields.
  Value ValueOf(const FieldDecl& decl, const Json& j, std::uint32_t record_version, bool partial,
                const std::string& at) {
    Value v;
    v.type = decl.type;
    const Codec& codec = CodecOf(decl.type);
    if (!codec.Structural()) {
      codec.from_json(j, decl, version_, at, v);
      return v;
    }
    switch (decl.type) {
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
      // An embedded object is held as a new-object pointer to its record; the kind in `v.type` is
      // what tells the two apart when the JSON is written.
      case FieldType::kObject:
        if (!j.is_object() || !j.contains("embedded")) {
          throw JsonFault{at + ": {\"embedded\": N} is expected"};
        }
        v.pointer = PointerKind::kNew;
        v.target = Unsigned(j["embedded"], 0xFFFFFFFFu, at);
        break;
      case FieldType::kBase: {
        // A base part uses the data version fixed in its declaration if there is one, and
        // otherwise that of the record around it. Its fields are read without an outer scope, so
        // their conditions cannot see the fields of the derived part.
        const std::uint32_t version = decl.base_has_version ? decl.base_version : record_version;
        const std::vector<FieldDecl>* decls = layout_.Find(decl.base_class, version);
        v.base_class = decl.base_class;
        if (decls == nullptr) {
          throw JsonFault{at + ": the layout has no data version " + std::to_string(version) +
                          " of " + decl.base_class};
        }
        // A base part is whole unless the record it stands in stops early.
        v.fields = Fields(*decls, j, version, partial, at);
        break;
      }
      default:
        break;  // every other kind has a codec
    }
    return v;
  }

  const Layout& layout_;
  std::uint32_t version_;
};

}  // namespace

// The body takes one of two forms: "raw" with the hex of all its bytes when it was not decoded, or
// "stream" and "objects" when it was. FromJson tells them apart by the top-level "raw" key. Damage
// is added to either form.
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
      // A record can have both: the fields that were read, and the remaining bytes as hex. The
      // mere presence of this key marks the record as undescribed when the JSON is read back.
      if (record.undescribed) object["raw"] = Hex(record.raw);
      objects.push_back(std::move(object));
    }
    out["objects"] = std::move(objects);
    if (!stream.trailing.empty()) out["trailing"] = Hex(stream.trailing);
  }
  if (damage.found) out["damage"] = Json{{"offset", damage.offset}, {"what", damage.what}};
  return out;
}

namespace {

// `j` holds no key but those `allowed`: a misspelt one would otherwise be dropped without a word.
void RefuseOtherKeys(const Json& j, std::initializer_list<const char*> allowed,
                     const std::string& where) {
  for (const auto& item : j.items()) {
    bool known = false;
    for (const char* name : allowed) known = known || item.key() == name;
    if (!known) throw JsonFault{(where.empty() ? "" : where + ".") + item.key() + ": unknown key"};
  }
}

// Must run before the body is read, because the version it sets decides how the codecs and the
// runs read their values. A null header leaves the stream's defaults in place.
void ReadHeader(const Json& json, Stream& stream) {
  if (!json.is_object() || !json.contains("header")) {
    throw JsonFault{"the JSON must be an object with a \"header\""};
  }
  // "damage" is allowed so that the output of ToJson can be read back, but its contents are not
  // used. The same goes for an object's "offset".
  RefuseOtherKeys(json, {"header", "stream", "objects", "trailing", "raw", "damage"}, "");
  const Json& header = json["header"];
  if (header.is_null()) return;
  if (!header.is_object() || !header.contains("version")) {
    throw JsonFault{"header: null or {\"version\": N} is expected"};
  }
  RefuseOtherKeys(header, {"version"}, "header");
  stream.has_header = true;
  stream.version = Unsigned(header["version"], 0xFFFFFFFFu, "header.version");
}

// Object `i` of the list (numbered i + 1); `ends_in_raw` when the stream's last bytes are raw,
// so that every record still open there stops early.
Record ReadRecord(const Json& objects, std::size_t i, const Layout& layout, JsonReader& reader,
                  bool ends_in_raw) {
  const Json& o = objects[i];
  const std::string at = "objects[" + std::to_string(i) + "]";
  if (!o.is_object() || !o.contains("class") || !o.contains("version") || !o.contains("fields")) {
    throw JsonFault{at + ": an object with class, version and fields is expected"};
  }
  RefuseOtherKeys(o, {"object", "class", "version", "offset", "fields", "raw"}, at);
  Record record;
  record.number = static_cast<std::uint32_t>(i + 1);
  // "object" may be left out. When given it must match the position, so objects[0] is number 1,
  // because pointers refer to records by that number.
  if (o.contains("object") && Unsigned(o["object"], 0xFFFFFFFFu, at) != record.number) {
    throw JsonFault{at + ": objects are listed in number order, from 1"};
  }
  bool null_name = false;
  TextFromJson(o["class"], at + ".class", record.class_name, null_name);
  record.data_version = Unsigned(o["version"], 0xFFFFFFFFu, at + ".version");
  record.undescribed = o.contains("raw");
  if (record.undescribed) {
    // Raw bytes have no described end, so nothing could be placed after them.
    if (i + 1 != objects.size()) throw JsonFault{at + ": only the last object has raw bytes"};
    if (!o["raw"].is_string()) throw JsonFault{at + ".raw: hex text is expected"};
    record.raw = Unhex(o["raw"].get<std::string>(), at + ".raw");
  }
  const std::vector<FieldDecl>* decls = layout.Find(record.class_name, record.data_version);
  if (decls != nullptr) {
    // `partial` follows the end of the whole list, not this record's own "raw": when the last
    // object ends in raw bytes, an earlier record may lack its closing fields too.
    record.fields =
        reader.Fields(*decls, o["fields"], record.data_version, ends_in_raw, at + ".fields");
  } else if (!record.undescribed || !o["fields"].empty()) {
    throw JsonFault{at + ": the layout has no data version " + std::to_string(record.data_version) +
                    " of " + record.class_name};
  }
  return record;
}

void ReadBody(const Json& json, const Layout& layout, Stream& stream) {
  stream.decoded_body = true;
  JsonReader reader(layout, stream.version);
  if (!json.contains("stream")) throw JsonFault{"stream: missing"};
  const Json* objects = json.contains("objects") ? &json["objects"] : nullptr;
  if (objects != nullptr && !objects->is_array()) throw JsonFault{"objects: an array expected"};
  // The order of these tests matters: back() may not be called on an empty array, and contains()
  // is asked of an object.
  const bool ends_in_raw = objects != nullptr && !objects->empty() && objects->back().is_object() &&
                           objects->back().contains("raw");
  // The top-level fields belong to no record, so 0 stands in for the data version. It would be
  // looked up only for a base part that fixes no version of its own.
  stream.top = reader.Fields(layout.StreamFields(), json["stream"], 0, ends_in_raw, "stream");
  // "objects" may be absent; the null test in the loop condition then skips the loop.
  for (std::size_t i = 0; objects != nullptr && i < objects->size(); ++i) {
    stream.records.push_back(ReadRecord(*objects, i, layout, reader, ends_in_raw));
  }
  if (json.contains("trailing")) {
    if (!json["trailing"].is_string()) throw JsonFault{"trailing: hex text is expected"};
    stream.trailing = Unhex(json["trailing"].get<std::string>(), "trailing");
  }
}

}  // namespace

// Turns both kinds of exception, the reader's JsonFault and the JSON library's own, into false and
// a message in `error`. On success `error` is left as it was. After a failure `stream` may hold
// whatever was read before the fault.
bool FromJson(const Json& json, const Layout* layout, Stream& stream, std::string& error) {
  stream = Stream();
  try {
    ReadHeader(json, stream);
    // A raw body needs no layout, so this comes before the check for one. Fields and objects that
    // stand beside "raw" are not read.
    if (json.contains("raw")) {
      if (!json["raw"].is_string()) throw JsonFault{"raw: hex text is expected"};
      stream.raw_body = Unhex(json["raw"].get<std::string>(), "raw");
      return true;
    }
    if (layout == nullptr) throw JsonFault{"this JSON has fields: give the layout (--layout)"};
    ReadBody(json, *layout, stream);
  } catch (const JsonFault& fault) {
    error = fault.what;
    return false;
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

void WriteHexDump(std::string_view bytes, std::size_t first_offset, const std::string& indent,
                  std::ostream& out) {
  char line[128];
  // Each row covers 16 bytes and starts with the offset of its first one: with first_offset 0x20,
  // the second row is labelled 00000030. Empty input writes nothing.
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
        // Pads a short last row with three spaces for each absent byte, the width of a printed
        // one, so its text column lines up with the rows above.
        n = std::snprintf(line, sizeof line, "   ");
      }
      out.write(line, n);
    }
    out << "  |" << ascii << "|\n";
  }
}

}  // namespace torva::streamtool
