// SPDX-License-Identifier: MIT
#include "dot.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "codecs.h"
#include "decoder.h"
#include "printable.h"
#include "printer.h"

namespace torva::streamtool {

// Turns the events of a decoding into a Graphviz graph. WriteDot hands a DotSink to DecodeEvents,
// and the sink gathers text and counts while records open and close; nothing is printed until
// Write runs afterwards. Two graphs are prepared side by side, one of objects and one of classes,
// because the number of objects is known only once decoding is over. When it passes
// kMaxObjectNodes, the object text is dropped and the class counts, kept since the first record,
// are drawn instead.
std::string DotEscaped(std::string_view text) {
  const std::string printable = Escaped(text);
  std::string out;
  out.reserve(printable.size());
  for (char c : printable) {
    // The backslash of an escape such as \x01 is doubled too, so the label shows those four
    // characters.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// Scalar fields shown in an object's node, and the longest value shown whole.
constexpr std::size_t kFieldsShown = 3;
constexpr std::size_t kLongestValue = 32;

// The styles of edge, for the legend: which ones the graph has drawn.
enum EdgeStyle : unsigned { kNewObject = 1, kBackReference = 2, kEmbedded = 4 };

const char* StyleAttributes(EdgeStyle style) {
  switch (style) {
    case kBackReference:
      return ", style=dashed, constraint=false";
    case kEmbedded:
      return ", arrowhead=diamond";
    default:
      return "";
  }
}

// The name of a pointer field as seen from its record: the containers it lies in, each with the
// index of its element, then the field. An element's own field named "item" (as the layouts of
// declared classes name a container's elements) adds nothing: a vector's third element is
// "shapes[2]", a map's is "pairs[2].value", a vector of vectors' "grid[0][3]". Base parts and
// when groups add nothing either: their fields are the record's own.
class FieldPath {
 public:
  void BeginRecord() { groups_.push_back(Group{Group::kRecord, {}, 0}); }
  void EndRecord() { groups_.pop_back(); }
  void BeginGroup(FieldType type, std::string_view name) {
    if (type == FieldType::kRepeat) {
      groups_.push_back(Group{Group::kRepeat, name, 0});
      return;
    }
    // One repetition: the repeat above it moves on to its next element (the first is 0).
    if (type == FieldType::kGroup && !groups_.empty() && groups_.back().kind == Group::kRepeat) {
      ++groups_.back().elements;
    }
    groups_.push_back(Group{Group::kOther, {}, 0});
  }
  void EndGroup() { groups_.pop_back(); }

  // With `indexed` false, an element stands as "[]" ("shapes[]"), as the class graph counts them.
  std::string Label(std::string_view field, bool indexed) const {
    std::size_t first = groups_.size();
    while (first > 0 && groups_[first - 1].kind != Group::kRecord) --first;
    std::string label;
    for (std::size_t i = first; i < groups_.size(); ++i) {
      const Group& group = groups_[i];
      if (group.kind != Group::kRepeat) continue;
      AppendName(label, group.name);
      label += indexed ? "[" + std::to_string(group.elements - 1) + "]" : "[]";
    }
    AppendName(label, field);
    return label;
  }

 private:
  struct Group {
    enum Kind { kRecord, kRepeat, kOther } kind;
    std::string_view name;   // a repeat's
    std::uint32_t elements;  // a repeat's repetitions begun
  };
  static void AppendName(std::string& label, std::string_view name) {
    if (label.empty()) {
      label = name;
    } else if (name != "item") {
      label += ".";
      label += name;
    }
  }

  std::vector<Group> groups_;  // from the stream section (outside every record) inwards
};

// The legend: a pair of points and an edge for each style drawn, in a box of its own (its dashed
// edge, unlike the graph's, keeps its points one above the other).
void WriteLegend(Printer& out, unsigned styles) {
  if (styles == 0) return;
  out << "  subgraph cluster_legend {\n    label=\"legend\";\n    fontname=\"monospace\";\n"
      << "    node [shape=point, width=0.05, label=\"\"];\n";
  const struct {
    EdgeStyle style;
    const char* text;
  } kRows[] = {
      {kNewObject, "new object: the record nested here"},
      {kBackReference, "back-reference: to an object written before"},
      {kEmbedded, "object embedded by value"},
  };
  for (const auto& row : kRows) {
    if ((styles & row.style) == 0) continue;
    out << "    legend" << unsigned{row.style} << "a -> legend" << unsigned{row.style}
        << "b [label=\"" << row.text << "\""
        << (row.style == kBackReference ? ", style=dashed" : StyleAttributes(row.style)) << "];\n";
  }
  out << "  }\n";
}

// The comment at the end on where decoding stopped, if it stopped early.
void WriteStop(Printer& out, const Damage& damage) {
  if (damage.found) {
    out << "  // decoding stopped at byte " << damage.offset << ": " << Escaped(damage.what)
        << "\n";
  } else if (damage.undescribed) {
    out << "  // " << Escaped(damage.stop) << "\n";
  }
}

// What both graphs share: the path of the field at hand, the styles drawn, where decoding stopped.
class GraphSink : public Sink {
 public:
  void BeginGroup(std::string_view name, FieldType type, std::uint32_t, FieldType,
                  std::string_view) override {
    path_.BeginGroup(type, name);
  }
  void EndGroup() override { path_.EndGroup(); }
  void End(std::string_view, const Damage& damage) override { damage_ = damage; }

 protected:
  static EdgeStyle StyleOf(FieldType type, bool reference) {
    if (reference) return kBackReference;
    return type == FieldType::kObject ? kEmbedded : kNewObject;
  }
  void WriteEnd(Printer& out) const {
    WriteLegend(out, styles_);
    WriteStop(out, damage_);
    out << "}\n";
  }

  FieldPath path_;
  unsigned styles_ = 0;
  Damage damage_;
};

// The object graph of the first `max_objects` objects.
class ObjectGraph : public GraphSink {
 public:
  explicit ObjectGraph(std::size_t max_objects) : max_objects_(max_objects) {}

  void Begin(const Stream& head) override { version_ = head.version; }

  void OnField(std::string_view name, const Value& v) override {
    if (v.type == FieldType::kPointer) {
      if (v.pointer == PointerKind::kReference) Edge(name, v.target, kBackReference);
      return;
    }
    if (open_.empty() || !open_.back().drawn) return;
    Open& record = open_.back();
    if (record.shown == kFieldsShown) return;
    ++record.shown;
    std::string value = CodecOf(v.type).outline(v, version_);
    if (value.size() > kLongestValue) value = value.substr(0, kLongestValue) + "...";
    record.label += "\\n" + DotEscaped(path_.Label(name, true) + " = " + value);
  }

  void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) override {
    Edge(name, record.number, StyleOf(type, false));
    const bool drawn = record.number <= max_objects_;
    if (!drawn) ++not_drawn_;
    open_.push_back(Open{record.number, drawn, std::string(), 0});
    if (drawn) {
      open_.back().label =
          "#" + std::to_string(record.number) + " " + DotEscaped(record.class_name);
    }
    path_.BeginRecord();
  }

  void EndRecord(const RecordHead& record, std::string_view raw) override {
    path_.EndRecord();
    Open done = std::move(open_.back());
    open_.pop_back();
    if (!done.drawn) return;
    if (record.undescribed) {
      done.label += "\\n(" + std::to_string(raw.size()) + " bytes not described)";
    }
    nodes_ += "  n" + std::to_string(done.number) + " [label=\"" + done.label + "\"];\n";
  }

  void Write(std::ostream& stream_out) {
    Printer out(stream_out);
    out << "digraph stream {\n  node [shape=box, fontname=\"monospace\"];\n"
        << "  stream [label=\"stream\", shape=ellipse];\n"
        << nodes_ << edges_;
    if (not_drawn_ > 0) {
      out << "  more [label=\"" << not_drawn_ << " more object" << (not_drawn_ == 1 ? "" : "s")
          << " not drawn\\n(--max-objects N draws the first N,\\n--classes the classes)\", "
          << "shape=note];\n";
      for (const auto& [key, pointers] : to_more_) {
        const auto& [from, style] = key;
        out << "  " << from << " -> more [label=\"";
        if (pointers.count == 1) {
          out << pointers.first_label;
        } else {
          out << pointers.count << " pointers";
        }
        out << "\"" << StyleAttributes(static_cast<EdgeStyle>(style)) << "];\n";
      }
    }
    WriteEnd(out);
  }

 private:
  struct Open {
    std::uint32_t number;
    bool drawn;
    std::string label;
    std::size_t shown;  // scalar fields in the label
  };

  // An edge from the innermost open record (or the stream section), when drawn, to object `to`;
  // to the node "more" when `to` is not drawn.
  void Edge(std::string_view name, std::uint32_t to, EdgeStyle style) {
    if (!open_.empty() && !open_.back().drawn) return;
    styles_ |= style;
    const std::string from = open_.empty() ? "stream" : "n" + std::to_string(open_.back().number);
    if (to > max_objects_) {
      ToMore& pointers = to_more_[{from, unsigned{style}}];
      if (pointers.count++ == 0) pointers.first_label = DotEscaped(path_.Label(name, true));
      return;
    }
    edges_ += "  " + from + " -> n" + std::to_string(to) + " [label=\"" +
              DotEscaped(path_.Label(name, true)) + "\"" + StyleAttributes(style) + "];\n";
  }

  std::size_t max_objects_;
  std::uint32_t version_ = 0;
  std::vector<Open> open_;
  std::string nodes_, edges_;
  std::uint64_t not_drawn_ = 0;
  // The pointers to objects not drawn, by node and style: the field's name when there is one.
  struct ToMore {
    std::uint64_t count = 0;
    std::string first_label;
  };
  std::map<std::pair<std::string, unsigned>, ToMore> to_more_;
};

// The class graph: a node per class, an edge per pointer field between two classes.
class ClassGraph : public GraphSink {
 public:
  void OnField(std::string_view name, const Value& v) override {
    if (v.type == FieldType::kPointer && v.pointer == PointerKind::kReference) {
      Edge(name, class_of_[v.target - 1], kBackReference);
    }
  }

  void BeginRecord(std::string_view name, FieldType type, const RecordHead& record) override {
    const auto found = class_index_.find(record.class_name);
    std::uint32_t cls;
    if (found == class_index_.end()) {
      cls = static_cast<std::uint32_t>(classes_.size());
      class_index_.emplace(record.class_name, cls);
      classes_.push_back(Class{record.class_name, 0});
    } else {
      cls = found->second;
    }
    ++classes_[cls].count;
    class_of_.push_back(cls);
    Edge(name, cls, StyleOf(type, false));
    open_.push_back(cls);
    path_.BeginRecord();
  }

  void EndRecord(const RecordHead&, std::string_view) override {
    path_.EndRecord();
    open_.pop_back();
  }

  void Write(std::ostream& stream_out) {
    Printer out(stream_out);
    out << "digraph stream {\n  node [shape=box, fontname=\"monospace\"];\n"
        << "  stream [label=\"stream\", shape=ellipse];\n";
    for (std::size_t i = 0; i < classes_.size(); ++i) {
      out << "  c" << i << " [label=\"" << DotEscaped(classes_[i].name) << "\\n"
          << classes_[i].count << (classes_[i].count == 1 ? " object" : " objects") << "\"];\n";
    }
    for (const auto& [key, count] : edges_) {
      const auto& [from, field, to, style] = key;
      out << "  " << from << " -> c" << to << " [label=\"" << DotEscaped(field) << " (" << count
          << ")\"" << StyleAttributes(static_cast<EdgeStyle>(style)) << "];\n";
    }
    WriteEnd(out);
  }

 private:
  struct Class {
    std::string name;
    std::uint32_t count;
  };

  void Edge(std::string_view name, std::uint32_t to, EdgeStyle style) {
    styles_ |= style;
    const std::string from = open_.empty() ? "stream" : "c" + std::to_string(open_.back());
    ++edges_[{from, path_.Label(name, false), to, unsigned{style}}];
  }

  std::vector<Class> classes_;
  std::map<std::string, std::uint32_t> class_index_;
  std::vector<std::uint32_t> class_of_;  // by object number - 1
  std::vector<std::uint32_t> open_;      // the classes of the records open
  std::map<std::tuple<std::string, std::string, std::uint32_t, unsigned>, std::uint32_t> edges_;
};

}  // namespace

void WriteDot(const std::string& bytes, const Layout* layout, std::ostream& out, Damage& damage,
              const DotOptions& options) {
  if (options.classes) {
    ClassGraph sink;
    DecodeEvents(bytes, layout, sink, damage);
    sink.Write(out);
    return;
  }
  ObjectGraph sink(options.max_objects);
  DecodeEvents(bytes, layout, sink, damage);
  sink.Write(out);
}

}  // namespace torva::streamtool
