#include "decoder.h"

#include "streams/wire_format.h"

#include <cstring>
#include <utility>

#include "codecs.h"
#include "printable.h"
#include "wire_io.h"

namespace torva::inspect {
namespace {

using wire::kMaxClassName;
using wire::kPrefix;
using wire::kSuffix;

// One section being decoded: the fields of a record, of a base part or of the stream section.
struct Frame {
  const std::vector<FieldDecl>* decls;
  std::size_t next = 0;
  std::vector<Field> out;
  enum Kind { kStream, kRecord, kBase } kind;
  std::uint32_t record = 0;         // kRecord: the record's number
  const FieldDecl* base = nullptr;  // kBase: the base part's field
};

class Decoder {
 public:
  Decoder(const std::string& bytes, const Layout& layout, Stream& stream, Reader& reader)
      : bytes_(bytes), layout_(layout), stream_(stream), in_(reader) {}

  void Run() {
    stack_.push_back(Frame{&layout_.stream(), 0, {}, Frame::kStream, 0, nullptr});
    while (!stack_.empty() && !stopped_) Step();
    if (!stopped_) stream_.trailing = bytes_.substr(in_.pos());
  }

  // Hands the fields decoded so far to the model, innermost first, when decoding ends early.
  void Unwind() {
    if (partial_ && !stack_.empty() && !stack_.back().out.empty()) stack_.back().out.pop_back();
    partial_ = false;
    while (!stack_.empty()) Finish(false);
  }

 private:
  void Step() {
    Frame& frame = stack_.back();
    if (frame.next == frame.decls->size()) {
      Finish(true);
      return;
    }
    const FieldDecl& decl = (*frame.decls)[frame.next++];
    if (decl.type == FieldType::kBase) {
      const std::uint32_t version =
          decl.base_has_version ? decl.base_version : CurrentDataVersion();
      const std::vector<FieldDecl>* decls = layout_.Find(decl.base_class, version);
      if (decls == nullptr) {
        // The layout knows the class but not this version: keep the rest as bytes.
        Undescribed(InnermostRecord());
        return;
      }
      Push(Frame{decls, 0, {}, Frame::kBase, 0, &decl});
      return;
    }
    // Filled in place; a field that the input cuts short is taken back by Unwind.
    Field& field = frame.out.emplace_back();
    partial_ = true;
    field.name = decl.name;
    field.value.type = decl.type;
    Value& value = field.value;
    const Codec& codec = CodecOf(decl.type);
    if (!codec.structural()) {
      codec.decode(in_, decl, value);
      partial_ = false;
      return;
    }
    switch (decl.type) {
      case FieldType::kPointer: {
        const std::size_t at = in_.pos();
        const std::uint8_t tag = in_.Byte("a pointer");
        if (tag == wire::kNullTag) {
          value.pointer = PointerKind::kNull;
        } else if (tag == wire::kBackReferenceTag) {
          const std::size_t number_at = in_.pos();
          value.pointer = PointerKind::kReference;
          value.target = in_.Word("a back-reference");
          if (value.target == 0 || value.target > stream_.records.size()) {
            in_.Fail(number_at, "back-reference to object " + std::to_string(value.target) +
                                    ", which the stream has not read");
          }
        } else if (tag == wire::kNewObjectTag) {
          value.pointer = PointerKind::kNew;
          partial_ = false;  // complete as a pointer: a record that fails to start shows as such
          BeginRecord();
          return;
        } else {
          in_.Fail(at, "pointer tag " + std::to_string(tag) + " is not 0, 1 or 2");
        }
        break;
      }
      case FieldType::kObject:
        value.pointer = PointerKind::kNew;
        partial_ = false;
        BeginRecord();
        return;
      default:
        break;  // a base part is handled above; every other kind has a codec
    }
    partial_ = false;
  }

  // Reads a record's prefix and data version, numbers it and starts on its fields. The field
  // that points to it is the last one of the current frame.
  void BeginRecord() {
    Record record;
    record.offset = in_.pos();
    const std::uint8_t prefix = in_.Byte("a record");
    if (prefix != kPrefix) {
      in_.Fail(record.offset, "record prefix " + std::to_string(prefix) + " is not '['");
    }
    const std::size_t name_at = in_.pos();
    if (!in_.String(record.class_name, "a class name") || record.class_name.empty()) {
      in_.Fail(name_at, "a record's class name is null or empty");
    }
    if (record.class_name.find('\0') != std::string::npos) {
      in_.Fail(name_at, "a record's class name holds a zero byte");
    }
    if (record.class_name.size() > kMaxClassName) {
      in_.Fail(name_at, "class name of " + std::to_string(record.class_name.size()) +
                            " characters (at most " + std::to_string(kMaxClassName) + " are read)");
    }
    if (wire::HasDataVersions(stream_.version)) {
      record.data_version = in_.Word32("a data version");
    }
    if (stream_.records.size() >= wire::kMaxObjects) {
      in_.Fail(record.offset, "object " + std::to_string(stream_.records.size() + 1) +
                                  " is past the " + std::to_string(wire::kMaxObjects) +
                                  " objects that one stream can hold");
    }
    record.number = static_cast<std::uint32_t>(stream_.records.size() + 1);
    stack_.back().out.back().value.target = record.number;
    const std::vector<FieldDecl>* decls = layout_.Find(record.class_name, record.data_version);
    stream_.records.push_back(std::move(record));
    Record& placed = stream_.records.back();
    if (decls == nullptr) {
      Undescribed(placed);  // a record just begun: it has no frame yet
      return;
    }
    Push(Frame{decls, 0, {}, Frame::kRecord, placed.number, nullptr});
  }

  void Push(Frame frame) {
    frame.out.reserve(frame.decls->size());
    stack_.push_back(std::move(frame));
  }

  std::uint32_t CurrentDataVersion() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->kind == Frame::kRecord) return stream_.records[it->record - 1].data_version;
    }
    return 0;
  }

  // The layout does not describe what comes next: `holder`, the innermost record, keeps every
  // remaining byte, and decoding stops.
  void Undescribed(Record& holder) {
    holder.undescribed = true;
    holder.raw = bytes_.substr(in_.pos());
    stopped_ = true;
    Unwind();
  }

  Record& InnermostRecord() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->kind == Frame::kRecord) return stream_.records[it->record - 1];
    }
    return stream_.records.back();  // not reached: base parts stand only inside records
  }

  // Closes the innermost frame: a record reads its suffix (when `complete`), a base part hands
  // its fields to the frame around it.
  void Finish(bool complete) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    switch (frame.kind) {
      case Frame::kStream:
        stream_.top = std::move(frame.out);
        break;
      case Frame::kRecord: {
        Record& record = stream_.records[frame.record - 1];
        record.fields = std::move(frame.out);
        if (complete) {
          const std::size_t at = in_.pos();
          const std::uint8_t suffix = in_.Byte("a record's end");
          if (suffix != kSuffix) {
            in_.Fail(at, "record #" + std::to_string(record.number) + " (" + record.class_name +
                             ") ends with " + std::to_string(suffix) + ", not ']'");
          }
        }
        break;
      }
      case Frame::kBase: {
        Field& field = stack_.back().out.emplace_back();
        field.name = frame.base->name;
        field.value.type = FieldType::kBase;
        field.value.base_class = frame.base->base_class;
        field.value.fields = std::move(frame.out);
        break;
      }
    }
  }

  const std::string& bytes_;
  const Layout& layout_;
  Stream& stream_;
  Reader& in_;
  std::vector<Frame> stack_;
  bool stopped_ = false;
  bool partial_ = false;  // the last field of the innermost frame is being read
};

}  // namespace

std::string DescribeVersion(const Stream& stream) {
  if (!stream.has_header) {
    return "no header (version 0): words are 2 bytes, string lengths 1 byte, records carry no "
           "data version";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", stream.version);
  std::string text = std::string("version ") + hex + ": ";
  if (!wire::HasWideWords(stream.version)) {
    text += "words are 2 bytes, string lengths 1 byte, records carry no data version";
  } else if (!wire::HasLongLengths(stream.version)) {
    text += "words are 4 bytes, string lengths 1 byte, records carry a data version";
  } else {
    text += "words are 4 bytes, string lengths 4 bytes, records carry a data version";
  }
  return text;
}

void Decode(const std::string& bytes, const Layout* layout, Stream& stream, Damage& damage) {
  stream = Stream();
  damage = Damage();
  Reader in(bytes, 0);
  stream.size = bytes.size();
  try {
    if (!bytes.empty() && static_cast<std::uint8_t>(bytes[0]) == wire::kHeaderMark) {
      in.Byte("the header");
      stream.has_header = true;
      stream.version = in.Word32("the header's version");
    }
    in.set_version(stream.version);
    stream.body_offset = in.pos();
    if (layout == nullptr) {
      stream.raw_body = bytes.substr(in.pos());
      // The first record's prefix, for the outline: an optional pointer tag 2, then the record.
      Reader peek(bytes, in.pos());
      peek.set_version(stream.version);
      if (!peek.at_end() && static_cast<std::uint8_t>(bytes[peek.pos()]) == wire::kNewObjectTag) {
        peek.Byte("");
      }
      if (!peek.at_end() && peek.Byte("") == kPrefix) {
        std::string name;
        if (peek.String(name, "a class name")) {
          stream.first_class = name;
          if (wire::HasDataVersions(stream.version)) {
            stream.first_version = peek.Word32("a data version");
          }
          stream.has_first_prefix = true;
        }
      }
      return;
    }
    stream.decoded_body = true;
    Decoder decoder(bytes, *layout, stream, in);
    try {
      decoder.Run();
    } catch (const Damaged&) {
      decoder.Unwind();
      throw;
    }
  } catch (const Damaged& d) {
    if (layout == nullptr && stream.has_first_prefix) return;
    damage.found = true;
    damage.offset = d.offset;
    damage.what = d.what;
  }
}

}  // namespace torva::inspect
