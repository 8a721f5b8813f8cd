// The INI engine: parses text into lines, sections and pairs, and edits it by splicing bytes so
// that everything it was not asked to change stays as it was. The grammar is in
// include/torva/platform/profile.h.
#include <torva/platform/profile.h>

#include <utility>

namespace torva::platform {
namespace {

constexpr std::size_t kNone = std::string::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// ASCII-only folding, so that the result never depends on the process locale.
std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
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
  return !HasLineBreak(section) && section.find(']') == kNone;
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
  std::size_t pos = 0;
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
        if (section_index_.emplace(Fold(name), sections_.size()).second) {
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
          if (current->index.emplace(Fold(key), current->pairs.size()).second) {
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
  const auto found = section_index_.find(Fold(Trim(section)));
  return found == section_index_.end() ? nullptr : &sections_[found->second];
}

const std::string* ProfileText::Find(std::string_view section, std::string_view key) const {
  const Section* owner = FindSection(section);
  if (owner == nullptr) return nullptr;
  const auto found = owner->index.find(Fold(Trim(key)));
  return found == owner->index.end() ? nullptr : &owner->pairs[found->second].value;
}

bool ProfileText::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> ProfileText::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  if (const Section* owner = FindSection(section)) {
    names.reserve(owner->pairs.size());
    for (const Pair& pair : owner->pairs) names.push_back(pair.name);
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
  } else if (const auto found = owner->index.find(Fold(keyName)); found != owner->index.end()) {
    const Line& line = lines_[owner->pairs[found->second].line];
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
  const auto found = owner->index.find(Fold(Trim(key)));
  if (found == owner->index.end()) return true;
  const Line& line = lines_[owner->pairs[found->second].line];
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
