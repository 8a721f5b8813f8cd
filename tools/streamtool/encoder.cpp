// SPDX-License-Identifier: MIT
#include "encoder.h"

#include <torva/internal/forms.h>
#include "codecs.h"
#include "wire_io.h"

#include <vector>

namespace torva::streamtool {
namespace {

// A list of fields being written and the place reached in it. The walk keeps these on a stack of
// its own instead of recursing, so deeply nested records do not use up the call stack. The
// pointers borrow from the Stream, which must stay unchanged during the walk.
struct Frame {
  const std::vector<Field>* fields;
  std::size_t next;
  const Record* record;  // set for a record's own fields: closed with its suffix or raw bytes
};

class Encoder {
 public:
  Encoder(const Stream& stream, Writer& out) : stream_(stream), out_(out) {}

  void Run() {
    stack_.push_back(Frame{&stream_.top, 0, nullptr});
    while (!stack_.empty() && !stopped_) Step();
    // Raw bytes of an undescribed record already reach the end of the stream, so neither the check
    // for unnamed objects nor the trailing bytes apply.
    if (stopped_) return;
    // Each record begun raises next_number_ by one, so a full walk ends one past the count: with 3
    // records it must be 4, and a 3 here means that object 3 was never reached.
    if (next_number_ <= stream_.records.size()) {
      throw EncodeError{"object " + std::to_string(next_number_) +
                        " is named by no pointer or embedded object of the stream"};
    }
    out_.Raw(stream_.trailing);
  }

 private:
  void Step() {
    Frame& frame = stack_.back();
    if (frame.next == frame.fields->size()) {
      // Copied out first, because pop_back ends the life of the element that `frame` refers to.
      const Record* record = frame.record;
      stack_.pop_back();
      if (record == nullptr) return;
      if (record->undescribed) {
        out_.Raw(record->raw);  // the rest of the stream, as it was read
        stopped_ = true;
      } else {
        out_.Byte(wire::kSuffix);
      }
      return;
    }
    // The position moves on before anything is pushed: a push may reallocate the stack and leave
    // `frame` dangling. `field` stays valid, as it lies in the model and not in the stack.
    const Field& field = (*frame.fields)[frame.next++];
    const Value& v = field.value;
    const Codec& codec = CodecOf(v.type);
    if (!codec.Structural()) {
      codec.encode(out_, v, field.name);
      return;
    }
    switch (v.type) {
      case FieldType::kPointer:
        if (v.pointer == PointerKind::kNull) {
          out_.Byte(wire::kNullTag);
        } else if (v.pointer == PointerKind::kReference) {
          // With objects 1 and 2 begun, next_number_ is 3: targets 1 and 2 pass, 0 and 3 fail. A
          // record still being written counts as begun, so it can be pointed to from inside
          // itself.
          if (v.target == 0 || v.target >= next_number_) {
            throw EncodeError{std::string(field.name) + ": a back-reference to object " +
                              std::to_string(v.target) + ", which is not written before it"};
          }
          out_.Byte(wire::kBackReferenceTag);
          out_.Word(v.target, field.name);  // a word: 2 bytes in a stream without a header
        } else {
          out_.Byte(wire::kNewObjectTag);
          BeginRecord(field, v.target);
        }
        break;
      case FieldType::kObject:
        BeginRecord(field, v.target);
        break;
      case FieldType::kRepeat: {
        // The repetitions given: fewer than the count only before raw bytes, as decoded.
        Value count;
        count.type = v.count_type;
        count.number = v.number;
        CodecOf(v.count_type).encode(out_, count, field.name);
        if (v.run) out_.Raw(v.bytes);  // a run's elements, packed as the stream holds them
        // A null record means that no suffix follows when the list ends.
        stack_.push_back(Frame{&v.fields, 0, nullptr});
        break;
      }
      case FieldType::kBase:
      case FieldType::kWhen:
      case FieldType::kGroup:
        stack_.push_back(Frame{&v.fields, 0, nullptr});
        break;
      default:
        break;  // every other kind has a codec
    }
  }

  void BeginRecord(const Field& field, std::uint32_t number) {
    // Since next_number_ starts at 1, a number of 0 fails here too, and the index `number - 1`
    // below stays within the records.
    if (number != next_number_ || number > stream_.records.size()) {
      throw EncodeError{std::string(field.name) + ": names object " + std::to_string(number) +
                        " where object " + std::to_string(next_number_) +
                        " is the next one the stream numbers"};
    }
    if (number > wire::kMaxObjects) {
      throw EncodeError{"object " + std::to_string(number) + " is past the " +
                        std::to_string(wire::kMaxObjects) + " objects that one stream can hold"};
    }
    // Raised before the fields are written, so that the first record nested in this one takes the
    // following number.
    ++next_number_;
    const Record& record = stream_.records[number - 1];
    out_.Byte(wire::kPrefix);
    if (record.class_name.empty() || record.class_name.size() > wire::kMaxClassName) {
      throw EncodeError{"object " + std::to_string(number) + ": a class name must have 1 to " +
                        std::to_string(wire::kMaxClassName) + " characters"};
    }
    if (record.class_name.find('\0') != std::string::npos) {
      // Readers take such a name for damage.
      throw EncodeError{"object " + std::to_string(number) + ": a class name holds a zero byte"};
    }
    out_.String(record.class_name, false, "class name");
    if (wire::HasDataVersions(out_.Version())) out_.Word32(record.data_version);
    // Only queued here: the following steps write these fields, and the enclosing list resumes
    // once this frame is popped.
    stack_.push_back(Frame{&record.fields, 0, &record});
  }

  const Stream& stream_;
  Writer& out_;
  std::vector<Frame> stack_;
  std::uint32_t next_number_ = 1;
  bool stopped_ = false;
};

}  // namespace

// After a false return `bytes` may hold the part written before the error, so callers should use
// it only on success.
bool Encode(const Stream& stream, std::string& bytes, std::string& error) {
  bytes.clear();
  Writer out(bytes, stream.version);
  if (stream.has_header) {
    out.Byte(wire::kHeaderMark);
    out.Word32(stream.version);
  }
  if (!stream.decoded_body) {
    out.Raw(stream.raw_body);
    return true;
  }
  try {
    Encoder encoder(stream, out);
    encoder.Run();
  } catch (const EncodeError& e) {
    error = e.what;
    return false;
  }
  return true;
}

}  // namespace torva::streamtool
