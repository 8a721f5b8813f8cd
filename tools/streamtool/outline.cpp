// SPDX-License-Identifier: MIT
#include "outline.h"

#include <algorithm>
#include <string_view>

#include "codecs.h"
#include "convert.h"
#include "printable.h"
#include "printer.h"

namespace torva::streamtool {

// Summary tallies as it is fed events: this gives it the size, BeginRecord and EndRecord must come
// in pairs around each record, End may add a stop reason, and only then is Line complete. It
// serves as a sink by itself in WriteSummary, and inside OutlineSink, which forwards these same
// events.
void Summary::Begin(const Stream& head) { size_ = head.size; }

// Classes are kept in order of first appearance, with class_index_ mapping a name to its place in
// classes_. Records A, B, A leave A at 0 with count 2 and B at 1 with count 1.
void Summary::BeginRecord(std::string_view, FieldType, const RecordHead& record) {
  ++objects_;
  if (++depth_ > deepest_) deepest_ = depth_;
  const auto found = class_index_.find(record.class_name);
  if (found != class_index_.end()) {
    ++classes_[found->second].second;
    return;
  }
  // The size is taken before the append, so it equals the index the new entry is about to get.
  class_index_.emplace(record.class_name, classes_.size());
  classes_.emplace_back(record.class_name, 1);
}

// Only the first undescribed record sets the stop text; later ones leave it alone.
void Summary::EndRecord(const RecordHead& record, std::string_view) {
  --depth_;
  if (record.undescribed && stopped_.empty()) {
    stopped_ = UndescribedStop(record);
  }
}

// Damage replaces a stop text that EndRecord may have set, so the summary then names the damage.
void Summary::End(std::string_view, const Damage& damage) {
  if (damage.found) {
    stopped_ = "decoding stopped at byte " + std::to_string(damage.offset) + ": " + damage.what;
  }
}

// With no records the bracketed class list is left out: "summary: 0 objects, deepest nesting 0, 16
// bytes" for a 16-byte stream.
std::string Summary::Line() const {
  std::string line =
      "summary: " + std::to_string(objects_) + (objects_ == 1 ? " object" : " objects");
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    line += i == 0 ? " (" : ", ";
    line += std::to_string(classes_[i].second) + " " + QuotedText(classes_[i].first);
  }
  if (!classes_.empty()) line += ")";
  line += ", deepest nesting " + std::to_string(deepest_) + ", " + std::to_string(size_) + " bytes";
  if (!stopped_.empty()) line += "; " + Escaped(stopped_);
  return line;
}

namespace {

// Deep nestings are shown by number past this many levels, so that a long chain does not print
// an ever wider margin.
constexpr std::size_t kMaxIndent = 24;

// The elements of a run shown on one line of the outline.
constexpr std::size_t kRunLine = 16;

// Depth 24 gives 48 spaces; depth 25 gives the same 48 followed by "[depth 25] ".
std::string Indent(std::size_t depth) {
  if (depth <= kMaxIndent) return std::string(2 * depth, ' ');
  return std::string(2 * kMaxIndent, ' ') + "[depth " + std::to_string(depth) + "] ";
}

// True when every byte of `text` is printable ASCII (and neither '"' nor '\\' when `quoted`):
// such text prints as it stands, without the copy that escaping makes.
bool Plain(std::string_view text, bool quoted) { return PlainPrefix(text, quoted) == text.size(); }

// Prints each event as it arrives, so what was decoded before a fault is already written. Nesting
// lives in depth_ (the margin) and groups_ (what is open); every Begin that pushes an entry needs
// its matching End.
class OutlineSink : public Sink {
 public:
  explicit OutlineSink(std::ostream& out) : out_(out) {}

  void Begin(const Stream& head) override {
    summary_.Begin(head);
    version_ = head.version;
    size_ = head.size;
    body_offset_ = head.body_offset;
    out_ << "header: " << DescribeVersion(head) << "\n";
    if (!head.decoded_body && head.has_first_prefix) {
      out_ << "first record: class " << Quoted(head.first_class, false);
      // Version 0 means a stream without a header, for which no data version is shown.
      if (head.version > 0) out_ << ", data version " << head.first_version;
      out_ << "\n";
    }
  }
  void RawBody(std::string_view body) override {
    out_ << "no layout given: the " << body.size() << " bytes after the header follow\n";
    WriteHexDump(body, body_offset_, "  ", out_.Stream());
  }
  void OnField(std::string_view name, const Value& v) override {
    Line(name);
    std::int64_t n = 0;
    if (v.type == FieldType::kPointer && v.pointer == PointerKind::kNull) {
      out_ << ": null\n";
    } else if (v.type == FieldType::kPointer) {
      // Any pointer that is not null is printed as a back-reference, so a new object has to arrive
      // through BeginRecord instead.
      out_ << ": back-reference to #" << v.target << '\n';
    } else if (v.type != FieldType::kBool && v.type != FieldType::kOptional &&
               v.type != FieldType::kRepeat && IntegerOf(v, n)) {
      out_ << ": " << CodecOf(v.type).name << ' ' << n << '\n';  // as the codec shows it
    } else if (v.type == FieldType::kString && !v.is_null && Plain(v.text, true)) {
      out_ << ": string \"" << v.text << "\"\n";
    } else {
      const Codec& codec = CodecOf(v.type);
      out_ << ": " << codec.name << ' ' << codec.outline(v, version_) << '\n';
    }
  }
  void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) override {
    summary_.BeginRecord(name, type, record);
    Line(name);
    out_ << (type == FieldType::kObject ? ": embedded #" : ": new #") << record.number << ' ';
    if (Plain(record.class_name, true)) {
      out_ << record.class_name;
    } else {
      out_ << QuotedText(record.class_name);
    }
    if (version_ > 0) out_ << ", data version " << record.data_version;
    out_ << " (at " << record.offset << ")\n";
    ++depth_;
    // The record's own entry keeps an enclosing repeat's index untouched while the record's fields
    // open groups of their own.
    groups_.push_back(Group{FieldType::kObject, 0});
  }
  // Opens nothing, so no EndRecord may follow it: that would pop the parent's entry.
  void RecordNotRead(std::string_view name, FieldType) override {
    Line(name);
    out_ << ": (record not read)\n";
  }
  void EndRecord(const RecordHead& record, std::string_view raw) override {
    summary_.EndRecord(record, raw);
    if (record.undescribed) {
      // Printed before depth_ drops, so the note lines up with the record's fields.
      out_ << Indent(depth_) << "(the layout does not describe what follows: " << raw.size()
           << " bytes to the end of the stream)\n";
      WriteHexDump(raw, record.raw_offset, Indent(depth_) + "  ", out_.Stream());
    }
    --depth_;
    groups_.pop_back();
  }
  void BeginGroup(std::string_view name, FieldType type, std::uint32_t count, FieldType count_type,
                  std::string_view) override {
    if (type == FieldType::kRepeat) {
      // The count, a field of its own; the repetitions stand beside it as NAME[i].
      Line(name);
      out_ << ": " << CodecOf(count_type).name << ' ' << count << '\n';
      // The repeat is pushed without raising depth_, which puts its repetitions level with the
      // count line; EndGroup makes the same exception.
      groups_.push_back(Group{type, 0});
      return;
    }
    if (type == FieldType::kGroup) {
      // `name` is the repeat's NAME "[]": shown with the repetition's index in the brackets.
      Line(name.substr(0, name.size() - 1));
      // Line has printed "NAME[", so index 0 completes it to "NAME[0]:". The top entry must be the
      // repeat itself here, and its index advances before this repetition is pushed over it.
      out_ << groups_.back().index++ << "]:\n";
    } else {
      Line(name);
      out_ << ":\n";
    }
    ++depth_;
    groups_.push_back(Group{type, 0});
  }
  // NAME[first-last]: KIND N N ..., kRunLine elements a line.
  void OnRun(const Run& run) override {
    const std::string_view open = run.items_name.substr(0, run.items_name.size() - 1);
    const char* kind = CodecOf(run.type).name;
    std::size_t i = 0;
    ForEachInteger(run, [&](auto n) {
      // A run of 17 gives "NAME[0-15]:" with 16 elements, then "NAME[16]:" with one; a lone last
      // element gets no range.
      if (i % kRunLine == 0) {
        const std::size_t last = std::min<std::size_t>(i + kRunLine, run.count) - 1;
        if (i > 0) out_ << '\n';
        Line(open);
        out_ << i;
        if (last != i) out_ << '-' << last;
        out_ << "]: " << kind;
      }
      out_ << ' ' << n;
      ++i;
    });
    // The loop leaves its last line open; an empty run has printed nothing and needs no line end.
    if (run.count > 0) out_ << '\n';
  }
  void EndGroup() override {
    if (groups_.back().type != FieldType::kRepeat) --depth_;
    groups_.pop_back();
  }
  void End(std::string_view trailing, const Damage& damage) override {
    // Must precede the call to Line below, or the summary would miss the damage.
    summary_.End(trailing, damage);
    if (!trailing.empty()) {
      out_ << "after the described content: " << trailing.size() << " bytes\n";
      // The trailing bytes run to the end of the stream, so 12 of them in a 100-byte stream start
      // at 88.
      WriteHexDump(trailing, size_ - trailing.size(), "  ", out_.Stream());
    }
    out_ << summary_.Line() << '\n';
  }

 private:
  struct Group {
    // EndGroup is not told what it closes, so the type is remembered here.
    FieldType type;
    std::uint32_t index;  // a repeat: the repetitions shown
  };
  // Indent(depth_) followed by the escaped `name`.
  void Line(std::string_view name) {
    // Built once and sliced for each line, which spares the string that Indent would allocate.
    static const std::string kSpaces(2 * kMaxIndent, ' ');
    if (depth_ <= kMaxIndent) {
      out_ << std::string_view(kSpaces).substr(0, 2 * depth_);
    } else {
      out_ << kSpaces << "[depth " << depth_ << "] ";
    }
    if (Plain(name, false)) {
      out_ << name;
    } else {
      out_ << Escaped(name);
    }
  }
  Printer out_;
  Summary summary_;
  std::uint32_t version_ = 0;
  std::size_t body_offset_ = 0;
  std::size_t size_ = 0;
  std::size_t depth_ = 0;
  // The entries that are not repeats number exactly depth_.
  std::vector<Group> groups_;
};

}  // namespace

void WriteOutline(const std::string& bytes, const Layout* layout, std::ostream& out,
                  Damage& damage) {
  OutlineSink sink(out);
  DecodeEvents(bytes, layout, sink, damage);
}

// The Summary is itself the sink, so nothing is written until decoding has ended, and then one
// line.
void WriteSummary(const std::string& bytes, const Layout* layout, std::ostream& out,
                  Damage& damage) {
  Summary summary;
  DecodeEvents(bytes, layout, summary, damage);
  out << summary.Line() << '\n';
}

// Replays a model already in memory through the same sink, so both overloads share one text
// format; damage is only read here.
void WriteOutline(const Stream& stream, std::ostream& out, const Damage& damage) {
  OutlineSink sink(out);
  Replay(stream, damage, sink);
}

}  // namespace torva::streamtool
