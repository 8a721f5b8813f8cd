// SPDX-License-Identifier: MIT
// One value of every standard-type form of <torva/pstream_std.h>, with the bytes it is written as
// (after the stream header), for the tests that check the forms one by one and those that carry
// them all through other stream buffers.
//
//   torva_test::ForEachStdForm([](const char* name, const auto& value, const char* hex) {
//     EXPECT_EQ(torva_test::Hex(torva_test::Written(value)), hex) << name;
//   });
#ifndef TORVA_TESTS_PSTREAM_STD_FORMS_H
#define TORVA_TESTS_PSTREAM_STD_FORMS_H

#include <torva/pstream_std.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace torva_test {

// Calls visit(name, value, hex) for each form, always in the same order and with the same
// values, so that two passes (one writing, one reading) meet the same sequence.
template <class Visit>
void ForEachStdForm(Visit&& visit) {
  using namespace std::chrono;
  // The expected text is compared as a string with what Hex returns, so its upper-case digits and
  // single spaces matter.
  visit("bool false", false, "00");
  visit("bool true", true, "01");
  visit("char", 'A', "41");
  visit("signed char", static_cast<signed char>(-2), "FE");
  visit("unsigned char", static_cast<unsigned char>(0xAB), "AB");
  visit("short", static_cast<short>(-2), "FE FF");
  visit("unsigned short", static_cast<unsigned short>(0x1234), "34 12");
  // Integers go out low byte first: 0x20AC becomes AC, then 20.
  visit("char16_t", u'\u20AC', "AC 20");
  visit("int", 0x12345678, "78 56 34 12");
  visit("int literal 0", 0, "00 00 00 00");
  visit("unsigned", 0xFFFFFFFEu, "FE FF FF FF");
  visit("char32_t", U'\U0001F600', "00 F6 01 00");
  visit("wchar_t", L'\u00E9', "E9 00 00 00");
  visit("long", -1L, "FF FF FF FF FF FF FF FF");
  visit("unsigned long", 0x0102030405060708UL, "08 07 06 05 04 03 02 01");
  // The minimum is -2^63, where only the top bit is set, so the 80 lands in the last byte.
  visit("long long", std::numeric_limits<long long>::min(), "00 00 00 00 00 00 00 80");
  visit("unsigned long long", 1ULL, "01 00 00 00 00 00 00 00");
  // 1.0f has the IEEE 754 bits 0x3F800000, written low byte first.
  visit("float", 1.0f, "00 00 80 3F");
  visit("double", -2.0, "00 00 00 00 00 00 00 C0");
  visit("std::string", std::string("ab"), "02 00 00 00 61 62");
  // The leading 32-bit number counts elements, not bytes: 2 here, with eight bytes after it.
  visit("vector<int32>", std::vector<std::int32_t>{1, -1}, "02 00 00 00 01 00 00 00 FF FF FF FF");
  // Each element takes a whole byte; the bits are not packed.
  visit("vector<bool>", std::vector<bool>{true, false}, "02 00 00 00 01 00");
  visit("empty vector", std::vector<std::string>{}, "00 00 00 00");
  // The count is written although the type fixes it, which lets a read refuse input whose count
  // differs.
  visit("array<short, 2>", std::array<short, 2>{1, 2}, "02 00 00 00 01 00 02 00");
  visit("array<string, 1>", std::array<std::string, 1>{"x"}, "01 00 00 00 01 00 00 00 78");
  visit("deque<char>", std::deque<char>{'a', 'b'}, "02 00 00 00 61 62");
  visit("list<uint8>", std::list<unsigned char>{9}, "01 00 00 00 09");
  // A set iterates in key order, so 1 is written before 3 whatever the order of insertion.
  visit("set<int> sorted", std::set<int>{3, 1}, "02 00 00 00 01 00 00 00 03 00 00 00");
  visit("multiset<char>", std::multiset<char>{'b', 'a', 'b'}, "03 00 00 00 61 62 62");
  // Iteration order of unordered containers is unspecified, so exact bytes can be expected only
  // with one element or, as in the next form, equal ones.
  visit("unordered_set<char>", std::unordered_set<char>{'z'}, "01 00 00 00 7A");
  visit("unordered_multiset", std::unordered_multiset<char>{'z', 'z'}, "02 00 00 00 7A 7A");
  visit("map<string, int>", std::map<std::string, int>{{"b", 2}, {"a", 1}},
        "02 00 00 00 01 00 00 00 61 01 00 00 00 01 00 00 00 62 02 00 00 00");
  // Equal keys keep their insertion order in a multimap, so '1' is sure to precede '2'.
  visit("multimap<char, char>", std::multimap<char, char>{{'k', '1'}, {'k', '2'}},
        "02 00 00 00 6B 31 6B 32");
  visit("unordered_map<char, bool>", std::unordered_map<char, bool>{{'k', true}},
        "01 00 00 00 6B 01");
  visit("unordered_multimap", std::unordered_multimap<char, char>{{'k', 'v'}}, "01 00 00 00 6B 76");
  // No count and no padding: one byte for the char, then two for the short.
  visit("pair", std::make_pair('a', static_cast<short>(1)), "61 01 00");
  visit("tuple", std::make_tuple(true, 'x', 2), "01 78 02 00 00 00");
  visit("empty tuple", std::tuple<>(), "");
  visit("optional empty", std::optional<int>(), "00");
  visit("optional value", std::optional<int>(5), "01 05 00 00 00");
  // A 32-bit index of the active alternative comes first, then its value; 'q' selects char, index
  // 0, while "q" below selects the string, index 1.
  visit("variant first", std::variant<char, std::string>('q'), "00 00 00 00 71");
  visit("variant second", std::variant<char, std::string>("q"), "01 00 00 00 01 00 00 00 71");
  visit("variant monostate", std::variant<std::monostate, int>(), "00 00 00 00");
  // Reads as one entry, key 6B, two elements, 00 for the empty optional, then 01 76 for 'v'.
  visit("nested", std::map<char, std::vector<std::optional<char>>>{{'k', {std::nullopt, 'v'}}},
        "01 00 00 00 6B 02 00 00 00 00 01 76");
  visit("seconds", seconds(-1), "FF FF FF FF FF FF FF FF");
  visit("milliseconds", milliseconds(1000), "E8 03 00 00 00 00 00 00");
  // The 32-bit count is widened to eight bytes, as for the other integer durations.
  visit("uint32 count duration", duration<std::uint32_t>(7), "07 00 00 00 00 00 00 00");
  visit("double seconds", duration<double>(1.5), "00 00 00 00 00 00 F8 3F");
  // The period is not written: -2.0 hours gives the bytes of the plain double -2.0, not of -7200
  // seconds.
  visit("double hours", duration<double, std::ratio<3600>>(-2.0), "00 00 00 00 00 00 00 C0");
  visit("double infinity", duration<double>(std::numeric_limits<double>::infinity()),
        "00 00 00 00 00 00 F0 7F");
  visit("float milliseconds", duration<float, std::milli>(0.5f), "00 00 00 3F");
  // Time points are written as nanoseconds since the epoch: 1 s is 1,000,000,000, or 0x3B9ACA00.
  // The coarser time point below therefore has the same bytes.
  visit("time point: epoch + 1 s", system_clock::time_point(seconds(1)), "00 CA 9A 3B 00 00 00 00");
  visit("time point in seconds", time_point<system_clock, seconds>(seconds(1)),
        "00 CA 9A 3B 00 00 00 00");
  // Compiles only where system_clock ticks in nanoseconds or finer, since a coarser clock would
  // need an explicit cast.
  visit("time point: 1 ns before 1970", system_clock::time_point(nanoseconds(-1)),
        "FF FF FF FF FF FF FF FF");
}

}  // namespace torva_test

#endif  // TORVA_TESTS_PSTREAM_STD_FORMS_H
