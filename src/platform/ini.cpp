// SPDX-License-Identifier: MIT
// The INI engine: parses text into lines, sections and pairs, and edits it by splicing bytes so
// that everything it was not asked to change stays as it was. The grammar is in
// include/torva/platform/profile.h.
#include <torva/platform/profile.h>

#include <utility>

namespace torva::platform {
namespace {

constexpr std::size_t kNone = std::string::npos;
// The UTF-8 byte-order mark some editors put at the start of a file: not part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Names match without regard to ASCII letter case only, so that nothing depends on the locale.
unsigned char FoldByte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::size_t FoldedHash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a over the folded bytes
  for (const char c : text) {
    hash ^= FoldByte(c);
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  }
  return true;
}

// The name indexes are open-addressed hash tables with linear probing over slots of a vector of
// named things: an entry holds slot + 1, 0 marks a free place; the size is a power of two and the
// table is kept at most half full. Look-ups fold as they go, so they allocate nothing.
template <typename NameOf>
std::size_t IndexFind(const std::vector<std::size_t>& table, std::string_view name, NameOf nameOf) {
  if (table.empty()) return kNone;
  const std::size_t mask = table.size() - 1;
  for (std::size_t i = FoldedHash(name) & mask;; i = (i + 1) & mask) {
    const std::size_t entry = table[i];
    if (entry == 0) return kNone;
    if (FoldedEqual(nameOf(entry - 1), name)) return entry - 1;
  }
}

void IndexPlace(std::vector<std::size_t>& table, std::string_view name, std::size_t slot) {
  const std::size_t mask = table.size() - 1;
  std::size_t i = FoldedHash(name) & mask;
  while (table[i] != 0) i = (i + 1) & mask;
  table[i] = slot + 1;
}

// Indexes slot `count` (the next one) under `name` unless the name is already there.
template <typename NameOf>
bool IndexAdd(std::vector<std::size_t>& table, std::size_t count, std::string_view name,
              NameOf nameOf) {
  if (IndexFind(table, name, nameOf) != kNone) return false;
  if ((count + 1) * 2 > table.size()) {
    std::vector<std::size_t> bigger(table.empty() ? 8 : table.size() * 2, 0);
    for (std::size_t slot = 0; slot < count; ++slot) IndexPlace(bigger, nameOf(slot), slot);
    table.swap(bigger);
  }
  IndexPlace(table, name, count);
  return true;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != kNone; }

}  // namespace

ProfileText::ProfileText(std::string bytes) : text_(std::move(bytes)) { Parse(); }

bool ProfileText::SafeSection(std::string_view section) {
  return !HasLineBreak(section) && section.find(']') == kNone && !Trim(section).empty();
}

bool ProfileText::SafeKey(std::string_view key) {
  if (HasLineBreak(key) || key.find('=') != kNone) return false;
  const std::string_view name = Trim(key);
  return name.empty() || (name.front() != '[' && name.front() != ';');
}

bool ProfileText::SafeValue(std::string_view value) { return !HasLineBreak(value); }

void ProfileText::Parse() {
  lines_.clear();
  sections_.clear();
  section_index_.clear();

  const std::string_view text = text_;
  Section* current = nullptr;  // the section that owns the lines being read, if a first one
  // The mark stays in the text, before the first line, so that a rewrite keeps it.
  std::size_t pos =
      text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    std::uint8_t eol = 0;
    if (end == kNone) {
      end = text.size();
    } else {
      eol = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    Line line{pos, end, eol, kNone};
    const std::size_t index = lines_.size();

    std::size_t first = pos;
    while (first < end && IsBlank(text[first])) ++first;
    if (first < end && text[first] == '[') {
      const std::size_t last = text.substr(first, end - first).rfind(']');
      if (last != kNone && last > 0) {
        const std::size_t close = first + last;
        if (current != nullptr) current->end = index;
        current = nullptr;
        const std::string_view name = Trim(text.substr(first + 1, close - first - 1));
        const auto sectionName = [this](std::size_t slot) -> std::string_view {
          return sections_[slot].name;
        };
        if (IndexAdd(section_index_, sections_.size(), name, sectionName)) {
          sections_.push_back(Section{std::string(name), index, index + 1, {}, {}});
          current = &sections_.back();
        }
      }
    } else if (first < end && text[first] != ';') {
      const std::size_t equals = text.substr(0, end).find('=', first);
      if (equals != kNone) {
        line.equals = equals;
        if (current != nullptr) {
          const std::string_view key = Trim(text.substr(first, equals - first));
          const auto pairName = [current](std::size_t slot) -> std::string_view {
            return current->pairs[slot].name;
          };
          if (IndexAdd(current->index, current->pairs.size(), key, pairName)) {
            const std::string_view value = Unquote(Trim(text.substr(equals + 1, end - equals - 1)));
            current->pairs.push_back(Pair{std::string(key), std::string(value), index});
          }
        }
      }
    }
    lines_.push_back(line);
    if (current != nullptr) current->end = index + 1;
    pos = end + eol;
  }
}

const ProfileText::Section* ProfileText::FindSection(std::string_view section) const {
  const std::size_t slot = IndexFind(section_index_, Trim(section), [this](std::size_t s) {
    return std::string_view(sections_[s].name);
  });
  return slot == kNone ? nullptr : &sections_[slot];
}

const ProfileText::Pair* ProfileText::FindPair(const Section& owner, std::string_view key) {
  const std::size_t slot = IndexFind(owner.index, Trim(key), [&owner](std::size_t s) {
    return std::string_view(owner.pairs[s].name);
  });
  return slot == kNone ? nullptr : &owner.pairs[slot];
}

const std::string* ProfileText::Find(std::string_view section, std::string_view key) const {
  const Section* owner = FindSection(section);
  if (owner == nullptr) return nullptr;
  const Pair* pair = FindPair(*owner, key);
  return pair == nullptr ? nullptr : &pair->value;
}

bool ProfileText::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> ProfileText::SectionNames() const {
  // An empty name (`[]`) cannot be listed: its zero would end the list.
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) {
    if (!section.name.empty()) names.push_back(section.name);
  }
  return names;
}

std::vector<std::string> ProfileText::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* owner = FindSection(section)) {
    names.reserve(owner->pairs.size());
    for (const Pair& pair : owner->pairs) {
      if (!pair.name.empty()) names.push_back(pair.name);
    }
  }
  return names;
}

std::string ProfileText::LineEnd() const {
  for (const Line& line : lines_) {
    if (line.eol != 0) return text_.substr(line.end, line.eol);
  }
  return "\n";
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!SafeSection(section) || !SafeKey(key) || !SafeValue(value)) return false;
  const std::string_view name = Trim(section);
  const std::string_view keyName = Trim(key);
  const std::string eol = LineEnd();
  const std::string pairLine = std::string(keyName) + "=" + std::string(value);

  const Section* owner = FindSection(name);
  if (owner == nullptr) {
    std::string added;
    if (!lines_.empty() && lines_.back().eol == 0) added += eol;
    added += "[" + std::string(name) + "]" + eol + pairLine + eol;
    text_ += added;
  } else if (const Pair* pair = FindPair(*owner, keyName)) {
    const Line& line = lines_[pair->line];
    std::size_t from = line.equals + 1;
    while (from < line.end && IsBlank(text_[from])) ++from;
    text_.replace(from, line.end - from, value.data(), value.size());
  } else {
    // After the section's last non-blank line, so that blank lines before the next header stay
    // where they are.
    std::size_t last = owner->header;
    for (std::size_t i = owner->header + 1; i < owner->end; ++i) {
      if (!Trim(std::string_view(text_).substr(lines_[i].start, lines_[i].end - lines_[i].start))
               .empty()) {
        last = i;
      }
    }
    const Line& after = lines_[last];
    if (after.eol == 0) {
      text_.insert(after.end, eol + pairLine + eol);
    } else {
      text_.insert(after.end + after.eol, pairLine + eol);
    }
  }
  Parse();
  return true;
}

bool ProfileText::RemoveKey(std::string_view section, std::string_view key) {
  if (!SafeSection(section) || !SafeKey(key)) return false;
  const Section* owner = FindSection(section);
  if (owner == nullptr) return true;
  const Pair* pair = FindPair(*owner, key);
  if (pair == nullptr) return true;
  const Line& line = lines_[pair->line];
  text_.erase(line.start, line.end + line.eol - line.start);
  Parse();
  return true;
}

bool ProfileText::RemoveSection(std::string_view section) {
  if (!SafeSection(section)) return false;
  const Section* owner = FindSection(section);
  if (owner == nullptr) return true;
  const Line& first = lines_[owner->header];
  const Line& last = lines_[owner->end - 1];
  text_.erase(first.start, last.end + last.eol - first.start);
  Parse();
  return true;
}

}  // namespace torva::platform
