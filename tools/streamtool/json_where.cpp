// SPDX-License-Identifier: MIT
#include "json_where.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "convert.h"

namespace torva::streamtool {
namespace {

// One object or array the walk is inside.
struct Open {
  bool is_object = false;
  std::string path;
  std::size_t index = 0;       // an array's next element
  std::string key;             // an object's key for the value that follows
  bool expects_key = true;     // an object: a key comes next (after '{' or ',')
  std::set<std::string> keys;  // an object's keys so far
};

std::string ChildPath(const Open& open) {
  if (!open.is_object) return open.path + "[" + std::to_string(open.index) + "]";
  return open.path.empty() ? open.key : open.path + "." + open.key;
}

// The end of the string that starts at `start` (its opening quote): the offset after its close.
std::size_t StringEnd(const std::string& text, std::size_t start) {
  std::size_t i = start + 1;
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i + 1;
}

std::string KeyText(const std::string& token) {
  if (token.find('\\') == std::string::npos) return token.substr(1, token.size() - 2);
  try {
    return Json::parse(token).get<std::string>();
  } catch (const Json::exception&) {
    return token;
  }
}

// A character that ends a number or a literal (the zero byte ends the text).
bool EndsToken(char c) {
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case ',':
    case ':':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\0':
      return true;
    default:
      return false;
  }
}

// The path of the value the walk is at, `open` the containers around it.
std::string PathHere(const std::vector<Open>& open) {
  return open.empty() ? std::string() : ChildPath(open.back());
}

// Visits each value: `visit(open, offset, token)` (the token is empty for an object or array;
// PathHere(open) names the value) returns false to stop. A key met twice in one object stops the
// walk with `duplicate` set. The token is a view and the path is made only when asked for: a
// string for each of the millions of numbers of a large file took most of the walk's time.
template <typename Visit>
void Walk(const std::string& text, bool& duplicate, const Visit& visit) {
  std::vector<Open> open;
  duplicate = false;
  const std::string_view all(text);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') {
      ++i;
      continue;
    }
    // The parser ends the text at a zero byte; nothing closes or follows outside a container.
    if (c == '\0' || ((c == '}' || c == ']' || c == ',') && open.empty())) return;
    if (c == '}' || c == ']') {
      open.pop_back();
      ++i;
      continue;
    }
    if (c == ',') {
      if (open.back().is_object)
        open.back().expects_key = true;
      else
        ++open.back().index;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (c == '"')
      end = StringEnd(text, i);
    else if (c != '{' && c != '[') {
      while (end < text.size() && !EndsToken(text[end])) ++end;
    }
    const std::string_view token =
        c == '{' || c == '[' ? std::string_view() : all.substr(i, end - i);
    if (!open.empty() && open.back().is_object && open.back().expects_key) {
      open.back().key = KeyText(std::string(token));
      open.back().expects_key = false;
      if (!open.back().keys.insert(open.back().key).second) {
        duplicate = true;
        visit(open, i, token);
        return;
      }
      i = end;
      continue;
    }
    if (!visit(open, i, token)) return;
    if (c == '{' || c == '[') {
      Open inner;
      inner.is_object = c == '{';
      inner.path = PathHere(open);
      open.push_back(std::move(inner));
    }
    i = end;
  }
}

// True when the number `token` may be too large for a double: only one with an exponent or
// with more digits than the largest double has (309) can be, which saves a conversion of each.
// (A loop, not find_first_of: with its call to the C library for each number, --encode of a file
// of numbers took 154 ms, so 133, BM_InspectEncode/Numbers.)
bool MayOverflow(std::string_view token) {
  if (token.size() > 300) return true;
  for (char c : token) {
    if (c == 'e' || c == 'E') return true;
  }
  return false;
}

}  // namespace

bool CheckJsonText(const std::string& text, std::string& path, std::size_t& offset,
                   std::string& what) {
  bool found = false;
  bool duplicate = false;
  Walk(text, duplicate,
       [&](const std::vector<Open>& open, std::size_t where, std::string_view token) {
         if (duplicate) {
           found = true;
           what = "the key appears twice in its object";
         } else if (!token.empty() && token[0] != '"' && token[0] != 't' && token[0] != 'f' &&
                    token[0] != 'n' && MayOverflow(token)) {
           const std::string number(token);
           errno = 0;
           found = std::isinf(std::strtod(number.c_str(), nullptr));
           what = "the number " + number + " is out of range";
         }
         if (found) {
           path = PathHere(open);
           offset = where;
         }
         return !found;
       });
  return !found;
}

std::size_t OffsetOfPath(const std::string& text, const std::string& path) {
  std::size_t best = 0, best_length = 0;
  bool duplicate = false;
  Walk(text, duplicate, [&](const std::vector<Open>& open, std::size_t where, std::string_view) {
    const std::string at = PathHere(open);
    // A value on the way to `path`: its path is a prefix ending where a step of `path` ends.
    const bool on_the_way = path.compare(0, at.size(), at) == 0 &&
                            (at.size() == path.size() || path[at.size()] == '.' ||
                             path[at.size()] == '[' || at.empty());
    if (on_the_way && (at.size() > best_length || best_length == 0)) {
      best = where;
      best_length = at.size();
    }
    return at != path;
  });
  return best;
}

std::string PathOfFault(const std::string& message) {
  const std::size_t colon = message.find(": ");
  return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

}  // namespace torva::streamtool
