// SPDX-License-Identifier: MIT
#include "decoder.h"

#include <torva/internal/forms.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "codecs.h"
#include "printable.h"
#include "wire_io.h"

namespace torva::streamtool {
namespace {

using wire::kMaxClassName;
using wire::kPrefix;
using wire::kSuffix;

// One section or group being decoded: the fields of a record, of a base part, of the stream
// section, of a when group or of one repetition; or a repeat, which opens its repetitions.
struct Frame {
  // A kStream frame closes without an event, a kRecord frame by reading its suffix, and the other
  // kinds with EndGroup. A kRepeat frame reads no fields itself: it pushes one kItem frame for
  // each repetition.
  enum Kind { kStream, kRecord, kBase, kWhen, kRepeat, kItem };
  Frame(const std::vector<FieldDecl>* fields, Kind frame_kind) : decls(fields), kind(frame_kind) {}
  // Null in a new kRecord frame until its class is found in the layout. Step reads through it, so
  // it must be set before the next step.
  const std::vector<FieldDecl>* decls;
  Kind kind;
  std::size_t next = 0;
  std::uint32_t record = 0;  // kRecord: the record's number
  std::uint32_t count = 0;   // kRepeat: the count, and the repetitions begun
  std::uint32_t done = 0;    //
  std::string_view name;     // kRepeat: the count's name, which names its repetitions
  // The integer fields read here that a when group names.
  std::vector<std::pair<std::string_view, std::int64_t>> numbers;
};

// Thrown in a flat decoding where the full one stopped.
struct Stop {};

class Decoder {
 public:
  Decoder(const std::string& bytes, const Layout& layout, std::uint32_t version, Sink& sink,
          Reader& reader)
      : bytes_(bytes), layout_(layout), version_(version), sink_(&sink), in_(reader) {}

  // For another flat section: reports to `sink`, with the stack (and its storage) kept.
  void Reset(Sink& sink) {
    sink_ = &sink;
    stack_.clear();
    current_.clear();
    // A flat record sets this flag when it ends; left set, it would make the next Loop return at
    // once. The classes remembered in found_ are kept, since the layout is the same.
    stopped_ = false;
    top_ = 0;
  }

  // The whole stream, from the reader's position.
  void Run() {
    stack_.push_back(Frame{&layout_.StreamFields(), Frame::kStream});
    Loop();
  }

  // One section flat, with `index` the full decoding's records: the stream section (0) or a
  // record, which ends decoding when it ends.
  void RunFlat(const std::vector<RecordHead>& index, std::uint32_t number) {
    index_ = &index;
    nested_from_ = number;  // the records after this one
    if (number == 0) {
      stack_.push_back(Frame{&layout_.StreamFields(), Frame::kStream});
    } else {
      in_.Seek(index[number - 1].offset);
      top_ = number;
      static const FieldDecl kTop = [] {
        FieldDecl decl;
        decl.type = FieldType::kObject;
        return decl;
      }();
      BeginRecord(kTop);
    }
    Loop();
  }

  // Ends every group and record still open, innermost first, when decoding stops early.
  void Unwind() {
    while (!stack_.empty()) Finish(false);
  }

  std::vector<RecordHead>& Records() { return records_; }
  bool Stopped() const { return stopped_; }
  // The record that the layout did not describe, when decoding stopped there.
  const RecordHead* UndescribedRecord() const { return has_undescribed_ ? &undescribed_ : nullptr; }

 private:
  void Loop() {
    while (!stack_.empty() && !stopped_) Step();
  }

  // One step: the next repetition of a repeat, or the next field of the innermost frame, or the
  // end of that frame.
  void Step() {
    Frame& frame = stack_.back();
    if (frame.kind == Frame::kRepeat) {
      NextRepetition(frame);
      return;
    }
    if (frame.next == frame.decls->size()) {
      Finish(true);
      return;
    }
    const FieldDecl& decl = (*frame.decls)[frame.next++];
    switch (decl.type) {
      case FieldType::kBase:
        BeginBase(decl);
        return;
      case FieldType::kWhen:
        if (NumberNamed(decl.when_field) != decl.when_value) return;
        sink_->BeginGroup(decl.name, FieldType::kWhen, 0, FieldType::kByte, std::string_view());
        stack_.push_back(Frame{&decl.group, Frame::kWhen});
        return;
      case FieldType::kRepeat:
        BeginRepeat(frame, decl);
        return;
      case FieldType::kPointer:
        ReadPointer(decl);
        return;
      case FieldType::kObject:
        BeginRecord(decl);
        return;
      default:
        ReadScalar(frame, decl);
        return;
    }
  }

  // A repeat's next repetition, or its end after the last.
  void NextRepetition(Frame& repeat) {
    if (repeat.done == repeat.count) {
      Finish(true);
      return;
    }
    ++repeat.done;
    const std::string_view name = repeat.name;
    const std::vector<FieldDecl>* decls = repeat.decls;
    sink_->BeginGroup(name, FieldType::kGroup, 0, FieldType::kByte, std::string_view());
    stack_.push_back(Frame{decls, Frame::kItem});  // `repeat` may move here
  }

  // A base part: the base class's fields at its data version (the record's unless it names one).
  void BeginBase(const FieldDecl& decl) {
    const std::uint32_t version = decl.base_has_version ? decl.base_version : CurrentDataVersion();
    const std::vector<FieldDecl>* decls = layout_.Find(decl.base_class, version);
    if (decls == nullptr) {
      // The layout knows the class but not this version: keep the rest as bytes.
      Undescribed();
      return;
    }
    sink_->BeginGroup(decl.name, FieldType::kBase, 0, FieldType::kByte, decl.base_class);
    stack_.push_back(Frame{decls, Frame::kBase});
  }

  // A repeat's count, checked against the layout and the bytes left, then its repetitions.
  void BeginRepeat(Frame& frame, const FieldDecl& decl) {
    const std::size_t at = in_.Pos();
    Value count;
    count.type = decl.count_type;
    CodecOf(decl.count_type).decode(in_, decl, count);
    if (decl.exact_count && count.number != decl.count) {
      in_.Fail(at, "count " + std::to_string(count.number) + " of array " + decl.name +
                       " is not its " + std::to_string(decl.count));
    }
    // Each repetition reads a byte at least (the layout makes sure of it).
    if (count.number > in_.Left()) {
      in_.Fail(at, "count " + std::to_string(count.number) + " of " + decl.name +
                       " is more than the " + std::to_string(in_.Left()) + " bytes left");
    }
    if (decl.referenced) frame.numbers.emplace_back(decl.name, count.number);
    sink_->BeginGroup(decl.name, FieldType::kRepeat, count.number, decl.count_type,
                      decl.items_name);
    if (ReadRun(decl, count.number)) return;
    Frame repeat{&decl.group, Frame::kRepeat};
    repeat.count = count.number;
    repeat.name = decl.items_name;
    stack_.push_back(std::move(repeat));  // `frame` may move here
  }

  // A repeat of one integer field whose bytes are all there: one run, with no frame per element.
  // (Cut short, the elements are read one by one, so that damage is found where it lies.)
  bool ReadRun(const FieldDecl& repeat, std::uint32_t count) {
    if (repeat.group.size() != 1 || repeat.group[0].referenced) return false;
    const FieldDecl& item = repeat.group[0];
    const std::size_t width = RunWidth(item.type, version_);
    if (width == 0 || std::size_t{count} * width > in_.Left()) return false;
    streamtool::Run run;
    run.items_name = repeat.items_name;
    run.item_name = item.name;
    run.type = item.type;
    run.width = width;
    run.count = count;
    run.bytes = std::string_view(bytes_).substr(in_.Pos(), count * width);
    in_.Seek(in_.Pos() + run.bytes.size());
    sink_->OnRun(run);
    sink_->EndGroup();
    return true;
  }

  // A pointer's tag: null, a back-reference to an object read before, or a new record.
  void ReadPointer(const FieldDecl& decl) {
    const std::size_t at = in_.Pos();
    const std::uint8_t tag = in_.Byte("a pointer");
    Value value;
    value.type = FieldType::kPointer;
    if (tag == wire::kNullTag) {
      value.pointer = PointerKind::kNull;
    } else if (tag == wire::kBackReferenceTag) {
      const std::size_t number_at = in_.Pos();
      value.pointer = PointerKind::kReference;
      value.target = in_.Word("a back-reference");
      if (value.target == 0 || value.target > RecordsBefore(number_at)) {
        in_.Fail(number_at, "back-reference to object " + std::to_string(value.target) +
                                ", which the stream has not read");
      }
    } else if (tag == wire::kNewObjectTag) {
      BeginRecord(decl);
      return;
    } else {
      in_.Fail(at, "pointer tag " + HexByte(tag) + " is not 00, 01 or 02");
    }
    sink_->OnField(decl.name, value);
  }

  // A field with a codec; an integer that a when group names is kept for it.
  void ReadScalar(Frame& frame, const FieldDecl& decl) {
    Value value;
    value.type = decl.type;
    CodecOf(decl.type).decode(in_, decl, value);
    if (decl.referenced) {
      std::int64_t n = 0;
      IntegerOf(value, n);
      frame.numbers.emplace_back(decl.name, n);
    }
    sink_->OnField(decl.name, value);
  }

  // The records that began before `pos`.
  std::size_t RecordsBefore(std::size_t pos) const {
    // Flat decoding leaves records_ empty, so the count comes from the index, which is in offset
    // order because records are appended as the reader advances. With offsets 5, 20 and 40,
    // position 30 gives 2.
    if (index_ == nullptr) return records_.size();
    const auto it =
        std::lower_bound(index_->begin(), index_->end(), pos,
                         [](const RecordHead& r, std::size_t p) { return r.offset < p; });
    return static_cast<std::size_t>(it - index_->begin());
  }

  // The value of the integer field `name` of this record (or stream section), read in the
  // innermost frame that has it, out to the record's own frame.
  std::int64_t NumberNamed(const std::string& name) const {
    // Starting at the innermost frame makes a repetition use its own field rather than one of the
    // same name outside the repeat. Numbers of earlier repetitions went away with their frames.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      for (auto n = it->numbers.rbegin(); n != it->numbers.rend(); ++n) {
        if (n->first == name) return n->second;
      }
      // The boundary frame itself has been searched by now; the search stops after it. A base part
      // therefore does not see the fields of the record around it, nor a record those of its
      // parent.
      if (it->kind == Frame::kStream || it->kind == Frame::kRecord || it->kind == Frame::kBase) {
        break;
      }
    }
    return 0;  // not reached: the layout checks that the field comes first
  }

  // Flat: the record nested at `offset` is named, and skipped to its end. The records nested
  // here follow the last one found, in number and offset order: the first of them is most often
  // the one sought. Searched over all records, the JSON of 65,534 small objects took 1.05 times
  // as long (BM_InspectJson/Objects).
  void SkipNested(const FieldDecl& decl, std::size_t offset) {
    const auto from = index_->begin() + static_cast<std::ptrdiff_t>(nested_from_);
    const auto it =
        from != index_->end() && from->offset == offset
            ? from
            : std::lower_bound(from, index_->end(), offset,
                               [](const RecordHead& r, std::size_t p) { return r.offset < p; });
    if (it == index_->end() || it->offset != offset) {
      sink_->RecordNotRead(decl.name, decl.type);  // its prefix was damaged
      throw Stop{};
    }
    nested_from_ = static_cast<std::size_t>(it - index_->begin()) + 1;
    sink_->NestedRecord(decl.name, decl.type, it->number);
    if (it->end == RecordHead::kUnfinished) throw Stop{};
    in_.Seek(it->end);
  }

  // Reads a record's prefix and data version, numbers it and starts on its fields.
  void BeginRecord(const FieldDecl& decl) {
    RecordHead record;
    record.offset = in_.Pos();
    if (index_ != nullptr && top_ != 0 && !stack_.empty()) {
      SkipNested(decl, record.offset);
      return;
    }
    if (index_ != nullptr && top_ == 0) {
      // Flat, in the stream section: every record is nested.
      top_ = static_cast<std::uint32_t>(-1);
      BeginRecord(decl);
      top_ = 0;
      return;
    }
    try {
      ReadPrefix(record);
    } catch (const Damaged&) {
      sink_->RecordNotRead(decl.name, decl.type);
      throw;
    }
    if (index_ != nullptr) {
      record = (*index_)[top_ - 1];
      record.end = RecordHead::kUnfinished;
      record.undescribed = false;
    } else {
      if (records_.size() >= wire::kMaxObjects) {
        sink_->RecordNotRead(decl.name, decl.type);
        in_.Fail(record.offset, "object " + std::to_string(records_.size() + 1) + " is past the " +
                                    std::to_string(wire::kMaxObjects) +
                                    " objects that one stream can hold");
      }
      record.number = static_cast<std::uint32_t>(records_.size() + 1);
      records_.push_back(record);
    }
    current_.push_back(record);
    sink_->BeginRecord(decl.name, decl.type, current_.back());
    Frame frame{nullptr, Frame::kRecord};
    frame.record = record.number;
    stack_.push_back(std::move(frame));
    const std::vector<FieldDecl>* decls = Find(record.class_name, record.data_version);
    if (decls == nullptr) {
      Undescribed();
      return;
    }
    stack_.back().decls = decls;
  }

  // The layout's fields of a class, remembered for the last classes met (a stream holds few).
  const std::vector<FieldDecl>* Find(const std::string& class_name, std::uint32_t version) {
    // Null results are remembered too, so an unknown class is not looked up again. The pointers
    // are used for as long as the decoder lives, so the layout must keep its field lists in place.
    for (const Found& f : found_) {
      if (f.version == version && f.class_name == class_name) return f.decls;
    }
    const std::vector<FieldDecl>* decls = layout_.Find(class_name, version);
    // Drops the entry added first, even if it was used recently; a hit does not move an entry.
    if (found_.size() == kFoundKept) found_.erase(found_.begin());
    found_.push_back(Found{class_name, version, decls});
    return decls;
  }

  void ReadPrefix(RecordHead& record) {
    const std::uint8_t prefix = in_.Byte("a record");
    if (prefix != kPrefix) {
      in_.Fail(record.offset, "record prefix " + HexByte(prefix) + " is not 5b '['");
    }
    const std::size_t name_at = in_.Pos();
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
    if (wire::HasDataVersions(version_)) {
      record.data_version = in_.Word32("a data version");
    }
  }

  std::uint32_t CurrentDataVersion() const {
    // A base part without a version of its own takes that of the innermost open record; in the
    // stream section, where no record is open, it is 0.
    return current_.empty() ? 0 : current_.back().data_version;
  }

  // The layout does not describe what comes next: the innermost record keeps every remaining
  // byte, and decoding stops.
  void Undescribed() {
    RecordHead& holder = current_.back();
    holder.undescribed = true;
    holder.raw_offset = in_.Pos();
    if (index_ == nullptr) records_[holder.number - 1] = holder;
    undescribed_ = holder;
    has_undescribed_ = true;
    stopped_ = true;
    Unwind();
  }

  // Closes the innermost frame: a record reads its suffix (when `complete`), a group ends.
  void Finish(bool complete) {
    Frame& frame = stack_.back();
    if (frame.kind == Frame::kRecord) {
      RecordHead& record = current_.back();
      if (complete) {
        const std::size_t at = in_.Pos();
        const std::uint8_t suffix = in_.Byte("a record's end");
        if (suffix != kSuffix) {
          throw Damaged{
              at,
              "the layout does not fit record #" + std::to_string(record.number) + " (" +
                  record.class_name + ", data version " + std::to_string(record.data_version) +
                  ", at offset " + std::to_string(record.offset) + "): its fields end at byte " +
                  std::to_string(at) + ", which holds " + HexByte(suffix) +
                  ", not the record's end 5d ']'; " + std::to_string(bytes_.size() - at) +
                  (bytes_.size() - at == 1 ? " byte is" : " bytes are") + " left from there",
              true};
        }
        record.end = in_.Pos();
        if (index_ == nullptr) records_[record.number - 1].end = record.end;
      }
      const RecordHead ended = std::move(record);
      current_.pop_back();
      stack_.pop_back();
      sink_->EndRecord(ended, ended.undescribed ? std::string_view(bytes_).substr(ended.raw_offset)
                                                : std::string_view());
      if (index_ != nullptr && ended.number == top_) stopped_ = true;
      return;
    }
    const Frame::Kind kind = frame.kind;
    stack_.pop_back();
    if (kind != Frame::kStream) sink_->EndGroup();
  }

  const std::string& bytes_;
  const Layout& layout_;
  std::uint32_t version_;
  Sink* sink_;
  Reader& in_;
  std::vector<Frame> stack_;
  std::vector<RecordHead> current_;                 // the records open, outermost first
  std::vector<RecordHead> records_;                 // every record begun (full decoding)
  const std::vector<RecordHead>* index_ = nullptr;  // flat: the full decoding's records
  std::size_t nested_from_ = 0;  // flat: where the search for a nested record starts
  std::uint32_t top_ = 0;        // flat: the record decoded (-1 while a stream section's begins)
  bool stopped_ = false;
  RecordHead undescribed_;
  bool has_undescribed_ = false;
  struct Found {
    std::string class_name;
    std::uint32_t version;
    const std::vector<FieldDecl>* decls;
  };
  static constexpr std::size_t kFoundKept = 8;
  std::vector<Found> found_;
};

// What a stop by damage (or by a layout that does not fit) reports.
Damage DamageOf(const Damaged& d) {
  Damage damage;
  damage.found = true;
  damage.misfit = d.misfit;
  damage.offset = d.offset;
  damage.what = d.what;
  return damage;
}

// Reads the header; false when there is none to read past (damage is then in `damage`).
void ReadHead(const std::string& bytes, Reader& in, Stream& head) {
  head.size = bytes.size();
  if (!bytes.empty() && static_cast<std::uint8_t>(bytes[0]) == wire::kHeaderMark) {
    in.Byte("the header");
    head.has_header = true;
    head.version = in.Word32("the header's version");
  }
  in.SetVersion(head.version);
  head.body_offset = in.Pos();
}

// Without a layout: the first record's prefix, for the outline (an optional pointer tag 2,
// then the record).
void PeekFirstPrefix(const std::string& bytes, Stream& head) {
  Reader peek(bytes, head.body_offset);
  peek.SetVersion(head.version);
  if (!peek.AtEnd() && static_cast<std::uint8_t>(bytes[peek.Pos()]) == wire::kNewObjectTag) {
    peek.Byte("");
  }
  if (!peek.AtEnd() && peek.Byte("") == kPrefix) {
    std::string name;
    if (peek.String(name, "a class name")) {
      head.first_class = name;
      if (wire::HasDataVersions(head.version)) {
        head.first_version = peek.Word32("a data version");
      }
      head.has_first_prefix = true;
    }
  }
}

// Builds the model from the events.
class ModelSink : public Sink {
 public:
  explicit ModelSink(Stream& stream) : stream_(stream) {}

  void Begin(const Stream& head) override {
    stream_ = head;
    open_.push_back(Open{});
  }
  void RawBody(std::string_view body) override { stream_.raw_body.assign(body); }
  void OnField(std::string_view name, const Value& value) override {
    open_.back().fields.push_back(Field{name, value});
  }
  void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) override {
    Field& field = open_.back().fields.emplace_back();
    field.name = name;
    field.value.type = type;
    field.value.pointer = PointerKind::kNew;
    field.value.target = record.number;
    Record& placed = stream_.records.emplace_back();
    placed.number = record.number;
    placed.class_name = record.class_name;
    placed.data_version = record.data_version;
    placed.offset = record.offset;
    open_.push_back(Open{});
  }
  void RecordNotRead(std::string_view name, FieldType type) override {
    Field& field = open_.back().fields.emplace_back();
    field.name = name;
    field.value.type = type;
    field.value.pointer = PointerKind::kNew;
  }
  void EndRecord(const RecordHead& record, std::string_view raw) override {
    Record& placed = stream_.records[record.number - 1];
    placed.fields = std::move(open_.back().fields);
    placed.undescribed = record.undescribed;
    placed.raw.assign(raw);
    open_.pop_back();
  }
  void BeginGroup(std::string_view name, FieldType type, std::uint32_t count, FieldType count_type,
                  std::string_view detail) override {
    Open group;
    group.name = name;
    group.value.type = type;
    group.value.number = count;
    group.value.count_type = count_type;
    group.value.base_class = detail;
    open_.push_back(std::move(group));
  }
  void OnRun(const streamtool::Run& run) override {
    Value& repeat = open_.back().value;
    repeat.run = true;
    repeat.item_type = run.type;
    repeat.item_name = run.item_name;
    repeat.bytes.assign(run.bytes);
  }
  void EndGroup() override {
    Open group = std::move(open_.back());
    open_.pop_back();
    group.value.fields = std::move(group.fields);
    open_.back().fields.push_back(Field{group.name, std::move(group.value)});
  }
  void End(std::string_view trailing, const Damage&) override {
    if (!open_.empty()) stream_.top = std::move(open_.front().fields);
    stream_.trailing.assign(trailing);
  }

 private:
  struct Open {
    std::vector<Field> fields;
    std::string_view name;  // a group's
    Value value;            //
  };
  Stream& stream_;
  std::vector<Open> open_;
};

}  // namespace

std::size_t RunWidth(FieldType type, std::uint32_t version) {
  switch (type) {
    case FieldType::kByte:
    case FieldType::kInt8:
      return 1;
    case FieldType::kWord16:
    case FieldType::kInt16:
      return 2;
    case FieldType::kWord32:
    case FieldType::kInt32:
      return 4;
    case FieldType::kWord:
      return wire::HasWideWords(version) ? 4 : 2;
    case FieldType::kInt64:
      return 8;
    default:
      return 0;
  }
}

Value Run::At(std::size_t i) const {
  Value value;
  value.type = type;
  std::uint64_t bits = 0;
  for (std::size_t b = width; b-- > 0;) {
    bits = bits << 8 | static_cast<std::uint8_t>(bytes[i * width + b]);
  }
  if (width == 8) {
    value.wide = bits;
  } else {
    value.number = static_cast<std::uint32_t>(bits);
  }
  return value;
}

std::int64_t Run::Integer(std::size_t i) const {
  std::uint64_t bits = 0;
  for (std::size_t b = width; b-- > 0;) {
    bits = bits << 8 | static_cast<std::uint8_t>(bytes[i * width + b]);
  }
  const bool is_signed = type == FieldType::kInt8 || type == FieldType::kInt16 ||
                         type == FieldType::kInt32 || type == FieldType::kInt64;
  if (is_signed && width > 0 && width < 8) {
    const unsigned unused = 64 - 8 * static_cast<unsigned>(width);
    // Sign-extends the width's top bit.
    return static_cast<std::int64_t>(bits << unused) >> unused;
  }
  return static_cast<std::int64_t>(bits);
}

Run RunOf(const Value& repeat, std::uint32_t version) {
  Run run;
  run.items_name = repeat.base_class;
  run.item_name = repeat.item_name;
  run.type = repeat.item_type;
  run.width = RunWidth(run.type, version);
  run.count = repeat.number;
  run.bytes = repeat.bytes;
  return run;
}

void Sink::OnRun(const Run& run) {
  for (std::size_t i = 0; i < run.count; ++i) {
    BeginGroup(run.items_name, FieldType::kGroup, 0, FieldType::kByte, std::string_view());
    OnField(run.item_name, run.At(i));
    EndGroup();
  }
}

std::string UndescribedStop(const RecordHead& record) {
  return "decoding stopped at byte " + std::to_string(record.raw_offset) +
         ": the layout does not describe what follows in record #" + std::to_string(record.number) +
         " (" + record.class_name + ", data version " + std::to_string(record.data_version) + ")";
}

std::string DescribeVersion(const Stream& stream) {
  if (!stream.has_header) {
    return "no header (version 0): words are 2 bytes, string lengths 1 byte, records carry no "
           "data version";
  }
  // Room enough: "0x", up to 8 digits of a 32-bit version and the closing zero make 11 characters.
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

void DecodeEvents(const std::string& bytes, const Layout* layout, Sink& sink, Damage& damage,
                  std::vector<RecordHead>* records) {
  damage = Damage();
  Stream head;
  Reader in(bytes, 0);
  std::string_view trailing;
  try {
    ReadHead(bytes, in, head);
  } catch (const Damaged& d) {
    // No body to decode: an empty one is shown.
    sink.Begin(head);
    sink.RawBody(std::string_view());
    damage = DamageOf(d);
    sink.End(trailing, damage);
    return;
  }
  head.decoded_body = layout != nullptr;
  if (layout == nullptr) {
    // A prefix cut short is damage too, with every byte still shown.
    try {
      PeekFirstPrefix(bytes, head);
    } catch (const Damaged& d) {
      damage = DamageOf(d);
    }
  }
  sink.Begin(head);
  if (layout == nullptr) {
    sink.RawBody(std::string_view(bytes).substr(head.body_offset));
    sink.End(trailing, damage);
    return;
  }
  Decoder decoder(bytes, *layout, head.version, sink, in);
  try {
    decoder.Run();
    if (!decoder.Stopped()) trailing = std::string_view(bytes).substr(in.Pos());
    if (decoder.UndescribedRecord() != nullptr) {
      damage.undescribed = true;
      damage.stop = UndescribedStop(*decoder.UndescribedRecord());
    }
  } catch (const Damaged& d) {
    decoder.Unwind();
    damage = DamageOf(d);
  }
  if (records != nullptr) *records = std::move(decoder.Records());
  sink.End(trailing, damage);
}

struct FlatDecoder::State {
  State(const std::string& bytes, const Layout& layout, std::uint32_t version, Sink& sink)
      : in(bytes, 0), decoder(bytes, layout, version, sink, in) {
    in.SetVersion(version);
  }
  Reader in;
  Decoder decoder;
  std::size_t body_offset = 0;
};

FlatDecoder::FlatDecoder(const std::string& bytes, const Layout& layout,
                         const std::vector<RecordHead>& records)
    : bytes_(bytes), layout_(layout), records_(records) {}

// Defined here because destroying state_ needs the complete State, which the header only declares.
FlatDecoder::~FlatDecoder() = default;

void FlatDecoder::Section(std::uint32_t number, Sink& sink) {
  if (state_ == nullptr) {
    Stream head;
    Reader in(bytes_, 0);
    try {
      ReadHead(bytes_, in, head);
    } catch (const Damaged&) {
      // Without a readable header there is no section to report, and the sink gets no events.
      // state_ stays null, so a later call reads the header again.
      return;
    }
    state_ = std::make_unique<State>(bytes_, layout_, head.version, sink);
    state_->body_offset = head.body_offset;
  }
  // Earlier sections leave the shared reader anywhere. Section 0 starts from the body; for a
  // record, RunFlat seeks to its offset.
  if (number == 0) state_->in.Seek(state_->body_offset);
  Decoder& decoder = state_->decoder;
  // Needed on the first section too, and before RunFlat: the decoder keeps the previous section's
  // sink, which may no longer exist.
  decoder.Reset(sink);
  try {
    decoder.RunFlat(records_, number);
  } catch (const Damaged&) {
    // The damage is dropped, as the full decoding has reported it; what is open is still closed
    // for the sink.
    decoder.Unwind();
  } catch (const Stop&) {
    decoder.Unwind();
  }
}

void Decode(const std::string& bytes, const Layout* layout, Stream& stream, Damage& damage) {
  stream = Stream();
  ModelSink sink(stream);
  DecodeEvents(bytes, layout, sink, damage);
}

namespace {

// Walks the model's fields, reporting them, with its own stack.
class Replayer {
 public:
  Replayer(const Stream& stream, Sink& sink) : stream_(stream), sink_(sink) {}

  void Run() {
    stack_.push_back(Frame{&stream_.top, 0, nullptr, false});
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.fields->size()) {
        const Frame done = frame;
        stack_.pop_back();
        if (done.record != nullptr) {
          RecordHead head = HeadOf(*done.record);
          sink_.EndRecord(head, done.record->raw);
        } else if (done.group) {
          sink_.EndGroup();
        }
        continue;
      }
      const Field& field = (*frame.fields)[frame.next++];
      const Value& v = field.value;
      switch (v.type) {
        case FieldType::kRepeat:
          if (ReplayRun(field)) break;
          [[fallthrough]];
        case FieldType::kBase:
        case FieldType::kWhen:
        case FieldType::kGroup:
          sink_.BeginGroup(field.name, v.type, v.number, v.count_type, v.base_class);
          stack_.push_back(Frame{&v.fields, 0, nullptr, true});
          break;
        case FieldType::kPointer:
        case FieldType::kObject:
          if (v.type == FieldType::kPointer && v.pointer != PointerKind::kNew) {
            sink_.OnField(field.name, v);
          } else if (v.target == 0 || v.target > stream_.records.size()) {
            sink_.RecordNotRead(field.name, v.type);
          } else {
            const Record& record = stream_.records[v.target - 1];
            sink_.BeginRecord(field.name, v.type, HeadOf(record));
            stack_.push_back(Frame{&record.fields, 0, &record, false});
          }
          break;
        default:
          sink_.OnField(field.name, v);
          break;
      }
    }
  }

 private:
  struct Frame {
    const std::vector<Field>* fields;
    std::size_t next;
    const Record* record;
    bool group;
  };
  // A repeat kept as a run (model.h) is reported as one.
  bool ReplayRun(const Field& repeat) {
    const Value& v = repeat.value;
    if (!v.run) return false;
    const streamtool::Run run = RunOf(v, stream_.version);
    sink_.BeginGroup(repeat.name, v.type, v.number, v.count_type, v.base_class);
    sink_.OnRun(run);
    sink_.EndGroup();
    return true;
  }
  RecordHead HeadOf(const Record& record) const {
    RecordHead head;
    head.number = record.number;
    head.class_name = record.class_name;
    head.data_version = record.data_version;
    head.offset = record.offset;
    head.undescribed = record.undescribed;
    head.raw_offset = stream_.size - record.raw.size();
    return head;
  }
  const Stream& stream_;
  Sink& sink_;
  std::vector<Frame> stack_;
};

}  // namespace

void Replay(const Stream& stream, const Damage& damage, Sink& sink) {
  // The copy is stripped of its content so that Begin gets only what is known before the body, as
  // in a real decoding. The fields and records are then replayed from `stream` itself.
  Stream head = stream;
  head.top.clear();
  head.records.clear();
  head.raw_body.clear();
  head.trailing.clear();
  sink.Begin(head);
  if (!stream.decoded_body) {
    sink.RawBody(stream.raw_body);
  } else {
    Replayer(stream, sink).Run();
  }
  sink.End(stream.trailing, damage);
}

}  // namespace torva::streamtool
