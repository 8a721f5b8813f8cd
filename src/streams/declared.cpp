// SPDX-License-Identifier: MIT
// The layouts of declared classes: the registry of declarations and the text WriteLayouts makes
// of them.
//
// A declaration's entries each hold a run of data versions, from `since` to `until`. Between its
// oldest version and its current one the set of entries changes only where an entry starts
// (`since`) or ends (`until` + 1), so those points cut the versions into runs, and each run that
// holds a different set of entries from the run before becomes one class section:
//
//   entries  a since 1, b since 3, c since 1 until 4; current version 5
//   points   1, 3, 5                  runs 1-2 {a c}, 3-4 {a b c}, 5 {a b}
//   text     class X 1-2:   class X 3-4:   class X 5:
#include <torva/declared.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace torva {
namespace {

struct Registry {
  std::mutex lock;
  // By name; declarations of one name in the order they were made.
  std::multimap<std::string, const detail::DeclaredLayout*> layouts;
};

// Made once and never destroyed, so that declarations in statics of any module can leave it
// while the program shuts down.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// A word the layout reader takes as one: printable ASCII without spaces and without '#', which
// would start a comment.
bool IsLayoutWord(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (c <= ' ' || c > '~' || c == '#') return false;
  }
  return true;
}

bool IsFieldName(const std::string& name) {
  return IsLayoutWord(name) && name.find(':') == std::string::npos;
}

bool Holds(const detail::LayoutEntry& entry, std::uint32_t version) {
  return entry.since <= version && version <= entry.until;
}

// The sections of one declaration, or false when it cannot be written as a layout.
bool FormatLayout(const detail::LayoutDescription& d, std::string& text) {
  if (!IsLayoutWord(d.name)) return false;
  std::uint32_t oldest = d.version;
  for (const detail::LayoutEntry& entry : d.entries) {
    if (entry.name.rfind("base ", 0) == 0 ? !IsLayoutWord(entry.name.substr(5))
                                          : !IsFieldName(entry.name)) {
      return false;
    }
    oldest = std::min(oldest, entry.since);
  }
  // Where the set of entries may change, within oldest..version.
  std::set<std::uint32_t> starts{oldest};
  for (const detail::LayoutEntry& entry : d.entries) {
    if (entry.since > oldest && entry.since <= d.version) starts.insert(entry.since);
    if (entry.until >= oldest && entry.until < d.version) starts.insert(entry.until + 1);
  }
  std::ostringstream out;
  std::vector<bool> previous;
  std::uint32_t runStart = oldest;
  std::vector<std::string> lines;
  auto flush = [&](std::uint32_t last) {
    out << "class " << d.name << ' ' << runStart;
    if (last != runStart) out << '-' << last;
    out << ":\n";
    for (const std::string& line : lines) out << "    " << line << '\n';
    out << '\n';
  };
  for (auto it = starts.begin(); it != starts.end(); ++it) {
    const std::uint32_t first = *it;
    std::vector<bool> present;
    for (const detail::LayoutEntry& entry : d.entries) present.push_back(Holds(entry, first));
    if (it != starts.begin() && present == previous) continue;  // the same fields go on
    if (it != starts.begin()) flush(first - 1);
    runStart = first;
    previous = present;
    lines.clear();
    std::set<std::string> names;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      if (!present[i]) continue;
      if (!names.insert(d.entries[i].name).second) return false;  // the reader refuses twins
      lines.insert(lines.end(), d.entries[i].lines.begin(), d.entries[i].lines.end());
    }
  }
  flush(d.version);
  text += out.str();
  return true;
}

}  // namespace

namespace detail {

void RegisterLayout(const char* name, const DeclaredLayout& layout) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> hold(registry.lock);
  registry.layouts.emplace(name == nullptr ? "" : name, &layout);
}

void UnregisterLayout(const DeclaredLayout& layout) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> hold(registry.lock);
  for (auto it = registry.layouts.begin(); it != registry.layouts.end(); ++it) {
    if (it->second == &layout) {
      registry.layouts.erase(it);
      return;
    }
  }
}

}  // namespace detail

bool WriteLayouts(std::ostream& os) {
  std::string text =
      "# The layouts of the declared classes, written by the program (torva::WriteLayouts).\n\n";
  bool complete = true;
  {
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> hold(registry.lock);
    for (auto it = registry.layouts.begin(); it != registry.layouts.end();
         it = registry.layouts.upper_bound(it->first)) {
      detail::LayoutDescription description;
      it->second->Describe(description);
      if (!FormatLayout(description, text)) complete = false;
    }
  }
  os << text;
  return complete && os.good();
}

}  // namespace torva
