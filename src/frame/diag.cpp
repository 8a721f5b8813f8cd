// SPDX-License-Identifier: MIT
#include <torva/diag.h>
#include <torva/profile.h>

#include <cstdint>

namespace torva {
namespace {

constexpr const char* kSection = "Diagnostics";
constexpr const char* kMasterKey = "Enabled";
constexpr unsigned kValueBuffer = 32;  // so at most 31 characters of a value count

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C library's decimal conversion, made total: white space, a sign, digits up to the first
// other character, 0 without a digit; wraps modulo 2^32 rather than overflowing.
std::int32_t Convert(const char* text) {
  while (IsSpace(*text)) ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// The `index`-th (0 or 1) blank-separated token of `value`, or null when there is none. Only the
// space character separates; the token is ended in place.
char* Token(char* value, int index) {
  char* p = value;
  for (int i = 0;; ++i) {
    while (*p == ' ') ++p;
    if (*p == '\0') return nullptr;
    char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    if (i == index) {
      *p = '\0';
      return start;
    }
  }
}

std::int32_t ReadMasterSwitch(const char* fileName) {
  TProfile profile(kSection, fileName);
  char value[kValueBuffer] = {};
  profile.GetString(kMasterKey, value, sizeof value, "0");
  return Convert(value);
}

unsigned char GroupNumber(const char* fileName, const char* groupName, int index,
                          unsigned char fallback) {
  TProfile profile(kSection, fileName);
  char value[kValueBuffer] = {};
  profile.GetString(groupName, value, sizeof value, "");
  const char* token = Token(value, index);
  return token == nullptr ? fallback : static_cast<unsigned char>(Convert(token) & 0xFF);
}

}  // namespace

const unsigned char DiagGroupRecord[kDiagGroupRecordSize] = {
    '$', '*', '$', '*', '$', '*', 0,   3, 0, 4,  // marker and its three bytes
    'K', 'I', 'T', 'C', 'O', 'R', 'E', 0,        // group name
    'K', 'I', 'T', 'C', 'O', 'R', 'E', 0};       // and again
static_assert(sizeof DiagGroupRecord == 7 + 3 + 8 + 8, "the record's byte layout is fixed");

unsigned char GetDiagEnabled(const char* fileName, const char* groupName,
                             unsigned char defEnabled) {
  // Read once, by the first call, from the file that call names (thread-safe initialisation).
  static const std::int32_t master = ReadMasterSwitch(fileName);
  if (master == 0) return 0;
  return GroupNumber(fileName, groupName, 0, defEnabled);
}

unsigned char GetDiagLevel(const char* fileName, const char* groupName, unsigned char defLevel) {
  return GroupNumber(fileName, groupName, 1, defLevel);
}

}  // namespace torva
