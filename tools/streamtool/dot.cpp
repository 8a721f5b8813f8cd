// SPDX-License-Identifier: MIT
#include "dot.h"

#include <cstdint>
#include <map>
#include <tuple>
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

class DotSink : public Sink {
 public:
  void Begin(const Stream& head) override { version_ = head.version; }

  void OnField(std::string_view name, const Value& v) override {
    if (v.type == FieldType::kPointer) {
      // A pointer to a new record gets its edge in BeginRecord, and a null pointer gets none.
      // constraint=false keeps a back-reference out of Graphviz's ranking, so the nested records
      // decide the layout.
      if (v.pointer == PointerKind::kReference)
        Edge(name, v.target, "style=dashed, constraint=false");
      return;
    }
    // The stream section has no label to add to, and the class graph shows no values.
    if (open_.empty() || class_mode_) return;
    Open& record = open_.back();
    if (record.shown == kFieldsShown) return;
    ++record.shown;
    std::string value = CodecOf(v.type).outline(v, version_);
    // Cut before DotEscaped adds its backslashes, so an escaped pair is not split: 40 characters
    // become the first 32 and "...".
    if (value.size() > kLongestValue) value = value.substr(0, kLongestValue) + "...";
    record.label += "\\n" + DotEscaped(std::string(name) + " = " + value);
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
    // Stored before the Edge call below, which looks up the class of its target as
    // class_of_[number - 1]. This relies on records beginning in the order 1, 2, 3.
    class_of_.push_back(cls);
    // First true at object 501; the mode is not left again.
    if (class_of_.size() > kMaxObjectNodes && !class_mode_) {
      // Too many objects to draw one by one: the classes instead, counted from the start.
      class_mode_ = true;
      nodes_.clear();
      edges_.clear();
      nodes_.shrink_to_fit();
      edges_.shrink_to_fit();
    }
    // Drawn before this record is pushed, so that the edge starts at the enclosing record.
    Edge(name, record.number,
         type == FieldType::kObject ? "arrowhead=diamond" : std::string_view());
    open_.push_back(Open{record.number,
                         "#" + std::to_string(record.number) + " " + DotEscaped(record.class_name),
                         0});
  }

  void EndRecord(const RecordHead& record, std::string_view raw) override {
    // Popped in class mode as well, since Edge takes its source from the top of open_.
    Open done = std::move(open_.back());
    open_.pop_back();
    if (class_mode_) return;
    if (record.undescribed)
      done.label += "\\n(" + std::to_string(raw.size()) + " bytes not described)";
    nodes_ += "  n" + std::to_string(done.number) + " [label=\"" + done.label + "\"];\n";
  }

  void End(std::string_view, const Damage& damage) override { damage_ = damage; }

  void Write(std::ostream& stream_out) {
    Printer out(stream_out);
    out << "digraph stream {\n  node [shape=box, fontname=\"monospace\"];\n"
        << "  stream [label=\"stream\", shape=ellipse];\n";
    if (!class_mode_) {
      out << nodes_ << edges_;
    } else {
      for (std::size_t i = 0; i < classes_.size(); ++i) {
        out << "  c" << i << " [label=\"" << DotEscaped(classes_[i].name) << "\\n"
            << classes_[i].count << (classes_[i].count == 1 ? " object" : " objects") << "\"];\n";
      }
      for (const auto& [key, count] : class_edges_) {
        const auto& [from, field, to, style] = key;
        out << "  " << from << " -> c" << to << " [label=\"" << DotEscaped(field) << " (" << count
            << ")\"" << (style.empty() ? "" : ", ") << style << "];\n";
      }
    }
    // Escaped alone is enough in a comment, where quotes need no backslash.
    if (damage_.found) {
      out << "  // decoding stopped at byte " << damage_.offset << ": " << Escaped(damage_.what)
          << "\n";
    }
    out << "}\n";
  }

 private:
  struct Open {
    std::uint32_t number;
    std::string label;
    std::size_t shown;  // scalar fields in the label
  };
  struct Class {
    std::string name;
    std::uint32_t count;
  };

  // An edge from the innermost open record (or the stream section) to object `to`.
  // Counted for the class graph from the start, in case it is drawn.
  void Edge(std::string_view name, std::uint32_t to, std::string_view style) {
    const std::string from_class =
        open_.empty() ? "stream" : "c" + std::to_string(class_of_[open_.back().number - 1]);
    // The style is part of the key, so new records and back-references through one field are
    // counted apart.
    ++class_edges_[{from_class, std::string(name), class_of_[to - 1], std::string(style)}];
    if (class_mode_) return;
    const std::string from = open_.empty() ? "stream" : "n" + std::to_string(open_.back().number);
    edges_ += "  " + from + " -> n" + std::to_string(to) + " [label=\"" + DotEscaped(name) + "\"" +
              (style.empty() ? "" : ", ") + std::string(style) + "];\n";
  }

  std::uint32_t version_ = 0;
  std::vector<Open> open_;
  std::string nodes_, edges_;  // object graph, while it is drawn
  bool class_mode_ = false;
  std::vector<Class> classes_;
  std::map<std::string, std::uint32_t> class_index_;
  std::vector<std::uint32_t> class_of_;  // by object number - 1
  std::map<std::tuple<std::string, std::string, std::uint32_t, std::string>, std::uint32_t>
      class_edges_;
  Damage damage_;
};

}  // namespace

void WriteDot(const std::string& bytes, const Layout* layout, std::ostream& out, Damage& damage) {
  DotSink sink;
  DecodeEvents(bytes, layout, sink, damage);
  // The graph is written even when decoding met damage.
  sink.Write(out);
}

}  // namespace torva::streamtool
