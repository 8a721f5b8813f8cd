// SPDX-License-Identifier: MIT
#include "layout.h"

#include <torva/internal/forms.h>

#include "codecs.h"
#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

namespace torva::streamtool {
namespace {

// Parses the text of a layout into trees of field declarations and looks them up by class and data
// version. Parse goes line by line and keeps a stack of OpenGroup entries, the section at the
// bottom and the groups around the current line above it; indentation decides when a group closes.
// Container and array lines become repeats, and optional and variant lines gain when groups beside
// them in the list. Once the text has been read, CheckBases follows the base parts through the
// classes, and Find then answers lookups.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A decimal number that fits 32 bits, and nothing else.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
  // The largest value, 4294967295, has 10 digits; with longer text refused, strtoull cannot
  // overflow. A 10-digit number such as 4294967296 is caught by the comparison below.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (n > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

// Reads "*" as the whole range, "3" as 3 to 3 and "2-5" as 2 to 5. "5-2", "-5" and "3-" are
// refused, the last two because ParseNumber takes no empty text.
bool ParseVersions(const std::string& text, std::uint32_t& low, std::uint32_t& high) {
  if (text == "*") {
    low = 0;
    high = 0xFFFFFFFFu;
    return true;
  }
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParseNumber(text, low)) return false;
    high = low;
    return true;
  }
  return ParseNumber(text.substr(0, dash), low) && ParseNumber(text.substr(dash + 1), high) &&
         low <= high;
}

// A decimal number, with a '-' when `is_signed`, that fits 64 bits.
bool ParseValue(const std::string& text, bool is_signed, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative && !is_signed) return false;
  const std::string digits = negative ? text.substr(1) : text;
  // The largest signed 64-bit value, 9223372036854775807, has 19 digits.
  if (digits.empty() || digits.size() > 19) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // strtoll leaves errno alone on success, so it is cleared first: 9999999999999999999 passes the
  // length test and is caught here as out of range.
  errno = 0;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

std::size_t IndentOf(const std::string& line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

// True when `fields` reads at least one byte whatever the input: a field outside `when` groups
// and base parts (a base class may be empty) that is not `bytes 0`.
bool ReadsAByte(const std::vector<FieldDecl>& fields) {
  for (const FieldDecl& f : fields) {
    if (f.type == FieldType::kWhen || f.type == FieldType::kBase) continue;
    if (f.type == FieldType::kBytes && f.count == 0) continue;
    return true;
  }
  return false;
}

// The standard containers (the container words of torva/internal/forms.h): each is a
// word32 count, then its elements, which the group below the line describes (a map's key fields,
// then its value fields).
bool IsContainerWord(const std::string& word) {
  for (const layout::FormWord& row : layout::kFormWords) {
    if (row.shape == layout::Shape::kContainer && word == row.word) return true;
  }
  return false;
}

// One section or group being read: its fields, the indentation of the line that opened it
// (none for a section) and the names its fields use. A variant's group holds only its case
// lines, whose when groups go beside the variant's index in `fields`, the list around it;
// `variant` is that index's place in it.
struct OpenGroup {
  // Stays valid while the group is open, because fields are added to the innermost list and the
  // lists that hold it do not grow meanwhile.
  std::vector<FieldDecl>* fields;
  bool is_group;
  std::size_t indent;
  std::set<std::string> names;
  static constexpr std::size_t kNoVariant = static_cast<std::size_t>(-1);
  // An index and not a pointer, because adding the case groups can move the elements of the list.
  std::size_t variant = kNoVariant;
};

// Reads a layout line by line into its stream section and classes. Each step takes the words of
// one line and either places what they declare or says what is wrong with them ("line N: what");
// the groups still open (and so the indentation that closes them) are the only state between
// lines.
class LayoutReader {
 public:
  LayoutReader(std::vector<FieldDecl>& stream,
               std::map<std::string, std::vector<ClassLayout>>& classes, std::string& error)
      : stream_(stream), classes_(classes), error_(error) {}

  // One line of the text, as it stands (a comment and the blanks around words are dropped here).
  bool Line(std::string line) {
    ++number_;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) return true;
    if (words.back().size() > 1 && words.back().back() == ':') {
      words.back().pop_back();
      words.push_back(":");
    }
    if (words[0] == "stream:" || (words[0] == "stream" && words.size() == 2 && words[1] == ":")) {
      return StreamLine();
    }
    if (words[0] == "class") return ClassLine(words);
    if (open_.empty()) return Fail("a field before any stream or class section");
    const std::size_t indent = IndentOf(line);
    // A line no deeper than a group's own line closes that group.
    while (open_.back().is_group && indent <= open_.back().indent) {
      if (!CloseGroup()) return false;
    }
    if (open_.back().variant != OpenGroup::kNoVariant) return CaseLine(words, indent);
    return FieldLine(words, indent);
  }

  // After the last line: every group closed, and the stream section a root pointer if the text
  // gave none.
  bool Finish() {
    if (!CloseAll()) return false;
    if (!has_stream_) {
      FieldDecl root;
      root.type = FieldType::kPointer;
      root.name = "root";
      stream_.push_back(root);
    }
    return true;
  }

 private:
  bool Fail(const std::string& what) {
    error_ = "line " + std::to_string(number_) + ": " + what;
    return false;
  }

  // Closes the innermost group; a repeat must read a byte each time round.
  bool CloseGroup() {
    if (open_.back().variant != OpenGroup::kNoVariant) {
      const FieldDecl& index = (*open_.back().fields)[open_.back().variant];
      open_.pop_back();
      if (index.cases.empty()) return Fail("variant " + index.name + " has no case");
      return true;
    }
    const std::vector<FieldDecl>& fields = *open_.back().fields;
    open_.pop_back();
    const FieldDecl& holder = open_.back().fields->back();
    if (fields.empty()) return Fail("the group of '" + holder.name + "' is empty");
    if (holder.type == FieldType::kRepeat && !ReadsAByte(fields)) {
      return Fail("the group of repeat " + holder.name +
                  " reads no byte for certain (it needs a field outside when and base)");
    }
    return true;
  }

  bool CloseAll() {
    while (open_.size() > 1) {
      if (!CloseGroup()) return false;
    }
    open_.clear();
    return true;
  }

  bool StreamLine() {
    if (!CloseAll()) return false;
    if (has_stream_) return Fail("a second stream section");
    has_stream_ = true;
    open_.push_back(OpenGroup{&stream_, false, 0, {}});
    return true;
  }

  // class NAME VERSIONS:
  bool ClassLine(const std::vector<std::string>& words) {
    if (!CloseAll()) return false;
    if (words.size() != 4 || words[3] != ":") {
      return Fail("a class line is: class NAME VERSIONS:");
    }
    ClassLayout layout;
    if (!ParseVersions(words[2], layout.low, layout.high)) {
      return Fail("bad data versions '" + words[2] + "' (N, N-M or *)");
    }
    std::vector<ClassLayout>& versions = classes_[words[1]];
    for (const ClassLayout& other : versions) {
      if (layout.low <= other.high && other.low <= layout.high) {
        return Fail("class " + words[1] + ": data versions overlap an earlier section");
      }
    }
    versions.push_back(layout);
    open_.push_back(OpenGroup{&versions.back().fields, false, 0, {}});
    return true;
  }

  // case K: the group of alternative K, a when group on the variant's index.
  bool CaseLine(const std::vector<std::string>& words, std::size_t indent) {
    OpenGroup& variant = open_.back();
    FieldDecl& index = (*variant.fields)[variant.variant];
    std::uint32_t k = 0;
    if (words.size() != 3 || words[0] != "case" || words[2] != ":" || !ParseNumber(words[1], k)) {
      return Fail("a variant holds case lines: case N:");
    }
    FieldDecl when;
    when.type = FieldType::kWhen;
    when.when_field = index.name;
    when.when_value = k;
    when.name = index.name + " case " + words[1];
    if (!variant.names.insert(when.name).second) {
      return Fail("variant " + index.name + ": case " + words[1] + " appears twice");
    }
    index.cases.push_back(k);
    variant.fields->push_back(std::move(when));
    open_.push_back(OpenGroup{&variant.fields->back().group, true, indent, {}});
    return true;
  }

  // TYPE NAME and the lines that open a group: the declaration, then its place in the group.
  bool FieldLine(std::vector<std::string> words, std::size_t indent) {
    FieldDecl decl;
    if ((IsContainerWord(words[0]) || words[0] == layout::WordOf(layout::Form::kArray)) &&
        !ContainerWords(words, decl)) {
      return false;
    }
    const Codec* codec = CodecNamed(words[0]);
    if (codec == nullptr) return Fail("unknown type '" + words[0] + "'");
    decl.type = codec->type;
    if (!DeclOf(*codec, words, decl)) return false;
    return Place(std::move(decl), indent);
  }

  // The standard containers are repeats with a word32 count; an array's must be N. The words
  // become those of that repeat.
  bool ContainerWords(std::vector<std::string>& words, FieldDecl& decl) {
    const bool is_array = words[0] == layout::WordOf(layout::Form::kArray);
    const std::size_t name_at = is_array ? 2 : 1;
    if (words.size() != name_at + 2 || words[name_at + 1] != ":" ||
        (is_array && !ParseNumber(words[1], decl.count))) {
      return Fail(is_array ? "an array is: array N NAME:"
                           : "a " + words[0] + " is: " + words[0] + " NAME:");
    }
    words = {layout::WordOf(layout::Form::kRepeat), layout::WordOf(layout::Form::kWord32),
             words[name_at], ":"};
    decl.exact_count = is_array;
    return true;
  }

  // The rest of a declaration after its type word, by the form of the type.
  bool DeclOf(const Codec& codec, const std::vector<std::string>& words, FieldDecl& decl) {
    if (codec.takes_count) {
      if (words.size() != 3 || !ParseNumber(words[1], decl.count)) {
        return Fail(std::string("a ") + codec.name + " field is: " + codec.name + " N NAME");
      }
      decl.name = words[2];
      return true;
    }
    switch (decl.type) {
      case FieldType::kBase:
        return BaseDecl(words, decl);
      case FieldType::kRepeat:
        return RepeatDecl(words, decl);
      case FieldType::kWhen:
        return WhenDecl(words, decl);
      case FieldType::kOptional:
      case FieldType::kVariant:
        if (words.size() != 3 || words[2] != ":") {
          return Fail(std::string("a ") + codec.name + " is: " + codec.name + " NAME:");
        }
        decl.name = words[1];
        decl.referenced = true;
        return true;
      default:
        if (words.size() != 2) return Fail(std::string("a field is: ") + words[0] + " NAME");
        decl.name = words[1];
        return true;
    }
  }

  // base CLASS [N]
  bool BaseDecl(const std::vector<std::string>& words, FieldDecl& decl) {
    if (words.size() != 2 && words.size() != 3) return Fail("a base part is: base CLASS [N]");
    decl.base_class = words[1];
    if (words.size() == 3) {
      if (!ParseNumber(words[2], decl.base_version)) return Fail("bad base data version");
      decl.base_has_version = true;
    }
    decl.name = "base " + decl.base_class;
    return true;
  }

  // repeat byte|word16|word32 NAME:
  bool RepeatDecl(const std::vector<std::string>& words, FieldDecl& decl) {
    const Codec* width = words.size() == 4 ? CodecNamed(words[1]) : nullptr;
    if (words.size() != 4 || words[3] != ":" || width == nullptr ||
        (width->type != FieldType::kByte && width->type != FieldType::kWord16 &&
         width->type != FieldType::kWord32)) {
      return Fail("a repeat is: repeat byte|word16|word32 NAME:");
    }
    decl.count_type = width->type;
    decl.name = words[2];
    decl.items_name = decl.name + "[]";
    return true;
  }

  // when NAME = VALUE: with NAME an integer field read before this line, in this group or one
  // around it.
  bool WhenDecl(const std::vector<std::string>& words, FieldDecl& decl) {
    if (words.size() != 5 || words[2] != "=" || words[4] != ":") {
      return Fail("a when group is: when NAME = VALUE:");
    }
    FieldDecl* named = EarlierField(words[1]);
    if (named == nullptr) {
      return Fail("when " + words[1] + ": no earlier field " + words[1] + " in this section");
    }
    if (!IsInteger(named->type)) return Fail("when " + words[1] + ": not an integer field");
    const bool is_signed = named->type == FieldType::kInt8 || named->type == FieldType::kInt16 ||
                           named->type == FieldType::kInt32 || named->type == FieldType::kInt64;
    if (!ParseValue(words[3], is_signed, decl.when_value)) {
      return Fail("when " + words[1] + ": bad value '" + words[3] + "'");
    }
    named->referenced = true;
    decl.when_field = words[1];
    decl.name = "when " + words[1] + " = " + std::to_string(decl.when_value);
    return true;
  }

  // The last field `name` (not a when group) of the innermost group that has one, out to the
  // section.
  FieldDecl* EarlierField(const std::string& name) {
    FieldDecl* named = nullptr;
    for (auto it = open_.rbegin(); it != open_.rend() && named == nullptr; ++it) {
      for (FieldDecl& earlier : *it->fields) {
        if (earlier.name == name && earlier.type != FieldType::kWhen) named = &earlier;
      }
      if (!it->is_group) break;
    }
    return named;
  }

  // Adds `decl` to the innermost group under a name of its own there, and opens the group it
  // declares, if any.
  bool Place(FieldDecl decl, std::size_t indent) {
    std::set<std::string>& names = open_.back().names;
    if (!names.insert(decl.name).second ||
        (!decl.items_name.empty() && !names.insert(decl.items_name).second)) {
      return Fail("field '" + decl.name + "' appears twice in its section");
    }
    const FieldType type = decl.type;
    std::vector<FieldDecl>& fields = *open_.back().fields;
    fields.push_back(std::move(decl));
    if (type == FieldType::kRepeat || type == FieldType::kWhen) {
      open_.push_back(OpenGroup{&fields.back().group, true, indent, {}});
    } else if (type == FieldType::kOptional) {
      // The value: a when group on the presence byte.
      FieldDecl value;
      value.type = FieldType::kWhen;
      value.when_field = fields.back().name;
      value.when_value = 1;
      value.name = fields.back().name + " value";
      fields.push_back(std::move(value));
      open_.push_back(OpenGroup{&fields.back().group, true, indent, {}});
    } else if (type == FieldType::kVariant) {
      open_.push_back(OpenGroup{&fields, true, indent, {}, fields.size() - 1});
    }
    return true;
  }

  std::vector<FieldDecl>& stream_;
  std::map<std::string, std::vector<ClassLayout>>& classes_;
  std::string& error_;
  std::vector<OpenGroup> open_;  // the section, then the groups around the next line
  bool has_stream_ = false;
  int number_ = 0;  // of the line being read
};

}  // namespace

bool Layout::Parse(const std::string& text, std::string& error) {
  stream_.clear();
  classes_.clear();
  if (!IsUtf8(text)) {
    error = "a layout is UTF-8 text";
    return false;
  }
  LayoutReader reader(stream_, classes_, error);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!reader.Line(line)) return false;
  }
  return reader.Finish() && CheckBases(error);
}

namespace {

// The base classes that `fields` and the groups in them name, walked without recursion: groups
// nest as deep as the layout's indentation goes.
std::vector<const std::string*> BasesIn(const std::vector<FieldDecl>& fields) {
  std::vector<const std::string*> bases;
  std::vector<const std::vector<FieldDecl>*> pending{&fields};
  while (!pending.empty()) {
    const std::vector<FieldDecl>* group = pending.back();
    pending.pop_back();
    for (const FieldDecl& field : *group) {
      if (field.type == FieldType::kBase) bases.push_back(&field.base_class);
      if (!field.group.empty()) pending.push_back(&field.group);
    }
  }
  return bases;
}

bool ChainTooLong(const std::string& name, std::string& error) {
  error =
      "class " + name + ": a chain of more than " + std::to_string(kMaxBaseChain) + " base classes";
  return false;
}

}  // namespace

// Every base part must name a class of the layout, and no class may contain itself through its
// bases: the decoder expands base parts without reading a byte in between. A chain of base
// classes is bounded, as class hierarchies are, so that everything that follows one (the JSON
// reader, the encoder) can do so without a stack of its own. The walk keeps its own stack.
bool Layout::CheckBases(std::string& error) const {
  // For each class: 0 not seen, -1 being walked, else the length of its longest chain.
  std::map<std::string, int> depth;
  struct Step {
    const std::string* name = nullptr;
    std::vector<const std::string*> bases;
    std::size_t next = 0;
    int longest = 0;
  };
  for (const auto& entry : classes_) {
    if (depth[entry.first] != 0) continue;
    std::vector<Step> walk;
    const auto enter = [&](const std::string& name) {
      Step step;
      step.name = &name;
      for (const ClassLayout& layout : classes_.at(name)) {
        for (const std::string* base : BasesIn(layout.fields)) step.bases.push_back(base);
      }
      depth[name] = -1;
      walk.push_back(std::move(step));
    };
    enter(entry.first);
    while (!walk.empty()) {
      Step& top = walk.back();
      if (top.next == top.bases.size()) {
        const int length = top.longest + 1;
        if (static_cast<std::size_t>(length) > kMaxBaseChain) return ChainTooLong(*top.name, error);
        depth[*top.name] = length;
        walk.pop_back();
        if (!walk.empty()) walk.back().longest = std::max(walk.back().longest, length);
        continue;
      }
      const std::string& base = *top.bases[top.next++];
      if (classes_.count(base) == 0) {
        error = "class " + *top.name + ": base part of unknown class " + base;
        return false;
      }
      const int known = depth[base];
      if (known == -1) {
        error = "class " + base + " contains itself through its base parts";
        return false;
      }
      if (known > 0) {
        top.longest = std::max(top.longest, known);
      } else {
        enter(base);
      }
      if (walk.size() > kMaxBaseChain) return ChainTooLong(entry.first, error);
    }
  }
  if (!BasesIn(stream_).empty()) {
    error = "the stream section cannot hold a base part";
    return false;
  }
  return true;
}

// Returns null when the class is unknown or no section covers the version. The pointer leads into
// this layout, so the next Parse invalidates it.
const std::vector<FieldDecl>* Layout::Find(const std::string& class_name,
                                           std::uint32_t version) const {
  const auto it = classes_.find(class_name);
  if (it == classes_.end()) return nullptr;
  for (const ClassLayout& layout : it->second) {
    if (layout.low <= version && version <= layout.high) return &layout.fields;
  }
  return nullptr;
}

}  // namespace torva::streamtool
