// SPDX-License-Identifier: MIT
#include "json_out.h"

#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codecs.h"
#include "convert.h"
#include "decoder.h"
#include "printable.h"
#include "printer.h"

namespace torva::streamtool {
namespace {

// Writes JSON as the JSON library's dump with an indent of 2 does, one piece at a time.
class JsonPrinter {
 public:
  explicit JsonPrinter(std::ostream& out) : out_(out) {}

  // A key of the open object, or the next item of the open array.
  void Key(std::string_view key) {
    Next();
    String(key);
    out_ << ": ";
  }
  // A key that needs no escaping, given with its quotes, colon and space.
  void PlainKey(std::string_view quoted) {
    Next();
    out_ << quoted;
  }
  // A key that a layout names: `key` stays where it is for as long as the layout does, so its
  // JSON text is made once.
  void LayoutKey(std::string_view key) {
    auto found = layout_keys_.find(key.data());
    if (found == layout_keys_.end() || found->second.first != key.size()) {
      std::string text;
      {
        std::ostringstream quoted;
        JsonPrinter printer(quoted);
        printer.String(key);
        printer.Raw() << ": ";
        printer.Raw().Flush();
        text = quoted.str();
      }
      found = layout_keys_.insert_or_assign(key.data(), std::make_pair(key.size(), text)).first;
    }
    Next();
    out_ << found->second.second;
  }
  void Item() { Next(); }
  void Open(char bracket) {
    out_ << bracket;
    open_.push_back(Container{bracket == '[', 0});
  }
  void Close() {
    const Container done = open_.back();
    open_.pop_back();
    if (done.items > 0) {
      out_ << '\n';
      Margin();
    }
    out_ << (done.is_array ? ']' : '}');
  }
  // A value as the JSON library writes it, indented to stand here.
  void Value(const Json& json) {
    const std::string text = JsonText(json, 2);
    std::size_t from = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
      out_ << std::string_view(text).substr(from, nl + 1 - from);
      Margin();
      from = nl + 1;
    }
    out_ << std::string_view(text).substr(from);
  }
  template <typename N>
  void Number(N n) {
    out_ << n;
  }
  // A string that is UTF-8, escaped as the JSON writer and JsonText escape it.
  void String(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out_ << '"';
    std::size_t run = 0;  // start of the bytes not yet written
    auto escape = [&](std::size_t i, std::size_t width, std::string_view with) {
      out_ << text.substr(run, i - run) << with;
      run = i + width;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      i += PlainPrefix(text.substr(i), true);  // the common case
      if (i == text.size()) break;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
      switch (c) {
        case '"':
          escape(i, 1, "\\\"");
          break;
        case '\\':
          escape(i, 1, "\\\\");
          break;
        case '\b':
          escape(i, 1, "\\b");
          break;
        case '\f':
          escape(i, 1, "\\f");
          break;
        case '\n':
          escape(i, 1, "\\n");
          break;
        case '\r':
          escape(i, 1, "\\r");
          break;
        case '\t':
          escape(i, 1, "\\t");
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            escape(i, 1, std::string_view(u, 6));
          } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            const char u[] = {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 15]};
            escape(i, 2, std::string_view(u, 6));
            ++i;
          }
      }
    }
    out_ << text.substr(run) << '"';
  }
  // Bytes as hex text, in pieces.
  void HexString(std::string_view bytes) {
    out_ << '"';
    for (std::size_t i = 0; i < bytes.size(); i += 4096) {
      out_ << Hex(std::string(bytes.substr(i, 4096)));
    }
    out_ << '"';
  }
  Printer& Raw() { return out_; }

 private:
  struct Container {
    bool is_array;
    std::size_t items;
  };
  void Next() {
    if (open_.empty()) return;
    // The separator goes before an entry, not after it, so the last one is followed by no comma.
    out_ << (open_.back().items++ > 0 ? ",\n" : "\n");
    Margin();
  }
  void Margin() {
    static const std::string kSpaces(256, ' ');
    std::size_t n = 2 * open_.size();
    // At depth 130 this writes 256 spaces here and the remaining 4 below.
    for (; n > kSpaces.size(); n -= kSpaces.size()) out_ << kSpaces;
    out_ << std::string_view(kSpaces).substr(0, n);
  }

  Printer out_;
  std::vector<Container> open_;
  std::unordered_map<const char*, std::pair<std::size_t, std::string>> layout_keys_;
};

// The fields of one section, from a flat decoding.
class FieldsWriter : public Sink {
 public:
  FieldsWriter(JsonPrinter& out, std::uint32_t version) : out_(out), version_(version) {}

  void OnField(std::string_view name, const Value& v) override {
    out_.LayoutKey(name);
    std::int64_t n = 0;
    if (v.type == FieldType::kPointer) {
      if (v.pointer == PointerKind::kNull) {
        out_.Raw() << "null";
      } else {
        Pointer("\"ref\": ", v.target);
      }
    } else if (v.type == FieldType::kBool || v.type == FieldType::kOptional) {
      out_.Raw() << (v.number != 0 ? "true" : "false");
    } else if (IntegerOf(v, n)) {
      out_.Number(n);
    } else if ((v.type == FieldType::kString && !v.is_null) || v.type == FieldType::kCString) {
      if (IsUtf8(v.text)) {
        out_.String(v.text);
      } else {
        out_.Value(TextJson(v.text, false));
      }
    } else {
      out_.Value(CodecOf(v.type).to_json(v, version_));
    }
  }
  void BeginRecord(std::string_view, FieldType, const RecordHead&) override {
    began_ = true;
    out_.Open('{');
  }
  void RecordNotRead(std::string_view name, FieldType type) override {
    NestedRecord(name, type, 0);
  }
  void NestedRecord(std::string_view name, FieldType type, std::uint32_t number) override {
    out_.LayoutKey(name);
    Pointer(type == FieldType::kObject ? "\"embedded\": " : "\"new\": ", number);
  }
  void EndRecord(const RecordHead& record, std::string_view) override {
    out_.Close();
    undescribed_ = record.undescribed;
    raw_offset_ = record.raw_offset;
  }
  void BeginGroup(std::string_view name, FieldType type, std::uint32_t count, FieldType,
                  std::string_view items_name) override {
    if (type == FieldType::kRepeat) {
      out_.LayoutKey(name);
      out_.Number(count);
      out_.LayoutKey(items_name);
      out_.Open('[');
    } else if (type == FieldType::kGroup) {
      out_.Item();
      out_.Open('{');
    } else {
      out_.LayoutKey(name);
      out_.Open('{');
    }
  }
  void EndGroup() override { out_.Close(); }
  // A run's repetitions are bare numbers, kNumbersPerLine a line: [N, N, ...]. One a line, the
  // JSON of a file of numbers took 12.5 ms, so 10.7, and was 1.9 times as long
  // (BM_InspectJson/Numbers).
  void OnRun(const Run& run) override {
    std::size_t i = 0;
    ForEachInteger(run, [&](auto n) {
      if (i++ % kNumbersPerLine == 0) {
        out_.Item();
      } else {
        out_.Raw() << ", ";
      }
      out_.Number(n);
    });
  }

  bool Began() const { return began_; }
  bool Undescribed() const { return undescribed_; }
  std::size_t RawOffset() const { return raw_offset_; }

 private:
  void Pointer(const char* kind, std::uint32_t number) {
    out_.Open('{');
    out_.PlainKey(kind);
    out_.Number(number);
    out_.Close();
  }

  // Shared by the writers of one document, so that the cached keys and the open containers carry
  // over.
  JsonPrinter& out_;
  std::uint32_t version_;
  bool began_ = false;
  bool undescribed_ = false;
  std::size_t raw_offset_ = 0;
};

// The first decoding: the header and what follows the described content.
class HeadSink : public Sink {
 public:
  void Begin(const Stream& head) override { head_ = head; }
  void RawBody(std::string_view body) override { raw_ = body; }
  void End(std::string_view trailing, const Damage&) override { trailing_ = trailing; }
  // This pass keeps no field: a run reported element by element took 28 % of the JSON of a file
  // of numbers (BM_InspectJson/Numbers).
  void OnRun(const Run&) override {}
  Stream head_;
  std::string_view trailing_;
  std::string_view raw_;
};

// "header": the version, or null for a stream without a header.
void WriteHeader(JsonPrinter& out, const Stream& head) {
  out.Key("header");
  if (head.has_header) {
    out.Open('{');
    out.PlainKey("\"version\": ");
    out.Number(head.version);
    out.Close();
  } else {
    out.Raw() << "null";
  }
}

// One element of "objects": the record's head, then its fields decoded flat (and its bytes, when
// the layout does not describe it).
void WriteObject(JsonPrinter& out, FlatDecoder& flat, const RecordHead& record,
                 std::uint32_t version, std::string_view bytes) {
  out.Item();
  out.Open('{');
  out.PlainKey("\"object\": ");
  out.Number(record.number);
  out.PlainKey("\"class\": ");
  if (IsUtf8(record.class_name)) {
    out.String(record.class_name);
  } else {
    out.Value(TextJson(record.class_name, false));
  }
  out.PlainKey("\"version\": ");
  out.Number(record.data_version);
  out.PlainKey("\"offset\": ");
  out.Number(record.offset);
  out.PlainKey("\"fields\": ");
  FieldsWriter fields(out, version);
  flat.Section(record.number, fields);
  if (!fields.Began()) out.Raw() << "{}";
  if (fields.Undescribed()) {
    out.Key("raw");
    out.HexString(bytes.substr(fields.RawOffset()));
  }
  out.Close();
}

// "stream", "objects" and "trailing": the body as the layout describes it, each section decoded
// once more on its own.
void WriteBody(JsonPrinter& out, const std::string& bytes, const Layout& layout,
               const std::vector<RecordHead>& records, const HeadSink& first) {
  const std::uint32_t version = first.head_.version;
  FlatDecoder flat(bytes, layout, records);
  out.Key("stream");
  out.Open('{');
  FieldsWriter top(out, version);
  flat.Section(0, top);
  out.Close();
  out.Key("objects");
  out.Open('[');
  for (const RecordHead& record : records) WriteObject(out, flat, record, version, bytes);
  out.Close();
  if (!first.trailing_.empty()) {
    out.Key("trailing");
    out.HexString(first.trailing_);
  }
}

}  // namespace

void WriteJson(const std::string& bytes, const Layout* layout, std::ostream& stream_out,
               Damage& damage) {
  HeadSink first;
  std::vector<RecordHead> records;
  DecodeEvents(bytes, layout, first, damage, &records);
  JsonPrinter out(stream_out);
  out.Open('{');
  WriteHeader(out, first.head_);
  if (!first.head_.decoded_body) {
    out.Key("raw");
    out.HexString(first.raw_);
  } else {
    WriteBody(out, bytes, *layout, records, first);
  }
  if (damage.found) {
    out.Key("damage");
    out.Value(Json{{"offset", damage.offset}, {"what", damage.what}});
  }
  out.Close();
  out.Raw() << '\n';
}

}  // namespace torva::streamtool
