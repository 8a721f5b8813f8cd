#include "layout.h"

#include "codecs.h"
#include "convert.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

namespace torva::inspect {
namespace {

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A decimal number that fits 32 bits, and nothing else.
bool ParseNumber(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (n > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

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

}  // namespace

bool Layout::Parse(const std::string& text, std::string& error) {
  stream_.clear();
  classes_.clear();
  if (!IsUtf8(text)) {
    error = "a layout is UTF-8 text";
    return false;
  }
  bool has_stream = false;
  std::vector<FieldDecl>* section = nullptr;
  std::set<std::string> names_in_section;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) continue;

    if (words.back().size() > 1 && words.back().back() == ':') {
      words.back().pop_back();
      words.push_back(":");
    }
    if (words[0] == "stream:" || (words[0] == "stream" && words.size() == 2 && words[1] == ":")) {
      if (has_stream) return fail("a second stream section");
      has_stream = true;
      section = &stream_;
      names_in_section.clear();
      continue;
    }
    if (words[0] == "class") {
      if (words.size() != 4 || words[3] != ":") {
        return fail("a class line is: class NAME VERSIONS:");
      }
      ClassLayout layout;
      if (!ParseVersions(words[2], layout.low, layout.high)) {
        return fail("bad data versions '" + words[2] + "' (N, N-M or *)");
      }
      std::vector<ClassLayout>& versions = classes_[words[1]];
      for (const ClassLayout& other : versions) {
        if (layout.low <= other.high && other.low <= layout.high) {
          return fail("class " + words[1] + ": data versions overlap an earlier section");
        }
      }
      versions.push_back(layout);
      section = &versions.back().fields;
      names_in_section.clear();
      continue;
    }

    if (section == nullptr) return fail("a field before any stream or class section");
    FieldDecl decl;
    const Codec* codec = CodecNamed(words[0]);
    if (codec == nullptr) return fail("unknown type '" + words[0] + "'");
    decl.type = codec->type;
    if (codec->takes_count) {
      if (words.size() != 3 || !ParseNumber(words[1], decl.count)) {
        return fail(std::string("a ") + codec->name + " field is: " + codec->name + " N NAME");
      }
      decl.name = words[2];
    } else if (decl.type == FieldType::kBase) {
      if (words.size() != 2 && words.size() != 3) return fail("a base part is: base CLASS [N]");
      decl.base_class = words[1];
      if (words.size() == 3) {
        if (!ParseNumber(words[2], decl.base_version)) return fail("bad base data version");
        decl.base_has_version = true;
      }
      decl.name = "base " + decl.base_class;
    } else {
      if (words.size() != 2) return fail(std::string("a field is: ") + words[0] + " NAME");
      decl.name = words[1];
    }
    if (!names_in_section.insert(decl.name).second) {
      return fail("field '" + decl.name + "' appears twice in its section");
    }
    section->push_back(decl);
  }
  if (!has_stream) {
    FieldDecl root;
    root.type = FieldType::kPointer;
    root.name = "root";
    stream_.push_back(root);
  }
  number = 0;
  return CheckBases(error);
}

// Every base part must name a class of the layout, and no class may contain itself through its
// bases: the decoder expands base parts without reading a byte in between.
bool Layout::CheckBases(std::string& error) const {
  std::map<std::string, int> state;  // 1: being visited, 2: done
  std::function<bool(const std::string&)> visit = [&](const std::string& name) {
    int& mark = state[name];
    if (mark == 2) return true;
    if (mark == 1) {
      error = "class " + name + " contains itself through its base parts";
      return false;
    }
    mark = 1;
    for (const ClassLayout& layout : classes_.at(name)) {
      for (const FieldDecl& field : layout.fields) {
        if (field.type != FieldType::kBase) continue;
        if (classes_.count(field.base_class) == 0) {
          error = "class " + name + ": base part of unknown class " + field.base_class;
          return false;
        }
        if (!visit(field.base_class)) return false;
      }
    }
    state[name] = 2;
    return true;
  };
  for (const auto& entry : classes_) {
    if (!visit(entry.first)) return false;
  }
  for (const FieldDecl& field : stream_) {
    if (field.type == FieldType::kBase) {
      error = "the stream section cannot hold a base part";
      return false;
    }
  }
  return true;
}

const std::vector<FieldDecl>* Layout::Find(const std::string& class_name,
                                           std::uint32_t version) const {
  const auto it = classes_.find(class_name);
  if (it == classes_.end()) return nullptr;
  for (const ClassLayout& layout : it->second) {
    if (layout.low <= version && version <= layout.high) return &layout.fields;
  }
  return nullptr;
}

}  // namespace torva::inspect
