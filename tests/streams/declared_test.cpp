// SPDX-License-Identifier: MIT
// Declared classes: the byte form of every member type, older data versions, base parts, the
// layout text, and the layout read back by the inspector.
#include <torva/declared.h>
#include <torva/fpstream.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "support/persist.h"
#include "support/temp_dir.h"

namespace {

using torva::TDeclaredClass;
using torva::TDeclaredPart;
using torva::TField;
using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;

// The classes declared for the whole program. Their layouts use only the words every version of
// the inspector reads, so that the round trip below runs with any of them.
struct Leaf : torva::TStreamableBase {
  std::uint8_t value = 0;
};
// Namespace scope keeps this declaration alive for the whole run, so TLeaf records can be read in
// every test and its section shows in each Layouts() result. The sorted-layout test expects the
// full text, so another declaration at this level changes what that test must list.
const TDeclaredClass<Leaf> kLeaf("TLeaf", 1, {{"value", &Leaf::value}});

// Grew b in version 2 and lost c in version 3.
struct Grown : torva::TStreamableBase {
  std::uint32_t a = 0;
  std::uint16_t b = 0;
  // Current data no longer hold this member, but it has to stay in the struct so that records of
  // versions 1 and 2 have somewhere to put their byte.
  std::uint8_t c = 0;
};
// The number after a member is the first data version that holds it, and a second number is the
// last one. With current version 3 this gives a, c in version 1, then a, b, c in version 2, then
// a, b in version 3.
const TDeclaredClass<Grown> kGrown("TGrown", 3,
                                   {{"a", &Grown::a}, {"b", &Grown::b, 2}, {"c", &Grown::c, 1, 2}});

// A base part that grew `kind` in its version 2; TCircle's version 2 embeds that one.
struct Shape : torva::TStreamableBase {
  std::string label;
  // A plain pointer with no destructor behind it: the writing tests aim it at objects on the
  // stack, while an object made by a read belongs to whoever read it.
  Shape* next = nullptr;
  std::uint8_t kind = 0;
};
struct Circle : Shape {
  std::uint32_t r = 0;
};
// A part has no record of its own. Its fields are written straight into the record of the class
// that embeds it, so the name Shape appears in the layout text but not in the bytes. It has to
// stay defined above kCircle, whose initialiser uses it.
const TDeclaredPart<Shape> kShape(
    "Shape", 2, {{"label", &Shape::label}, {"next", &Shape::next}, {"kind", &Shape::kind, 2}});
// The order of this list is the order of the bytes, so r comes before the base fields although
// Shape is the base class. The first kShape entry puts version 1 of the part into TCircle version
// 1 alone, and the second puts version 2 of the part into TCircle from version 2 on.
const TDeclaredClass<Circle> kCircle("TCircle", 2,
                                     {{"r", &Circle::r}, {kShape, 1, 1, 1}, {kShape, 2, 2}});

// One member of every form, each with a value whose bytes show its width and order.
struct Forms {
  // These initialisers are the sample values themselves, so a freshly made Forms already holds
  // what the tests write. A read test must therefore clear the members first, or a read that did
  // nothing would pass.
  std::uint8_t u8 = 0xAB;
  std::uint16_t u16 = 0x1234;
  std::uint32_t u32 = 0x12345678;
  std::int8_t i8 = -2;
  std::int16_t i16 = -2;
  std::int32_t i32 = -2;
  // In two's complement this is EEDDCCBBAA998878, so the low byte first gives 78 88 99 AA BB CC DD
  // EE. Eight different bytes make any swap of order visible.
  std::int64_t i64 = -0x1122334455667788;
  bool flag = true;
  // Values with an exact binary form, so the expected bytes need no rounding: 1.5f is 3FC00000 and
  // is written as 00 00 C0 3F.
  float f32 = 1.5f;
  double f64 = -2.0;
  std::string text = "ab";
  torva::TDate date{25, 12, 1995};
  torva::TTime time{torva::TDate(25, 12, 1995), 12, 0, 0};
  torva::TPoint point{-1, 2};
  torva::TSize size{3, 4};
  torva::TRect rect{1, 2, 3, 4};
  torva::TPointL pointl{1, -2};
  torva::TPointF pointf{1.5f, -2.0f};
  torva::TResId resid{100};
  // Not owned by Forms. The sample points it at a Leaf on the stack, and a test that reads into it
  // must delete the object.
  Leaf* pointer = nullptr;
  Leaf object;
  std::vector<Leaf*> list;
};

// The bytes of `part` writing `obj`, after the stream header.
template <class T>
Bytes Written(const TDeclaredPart<T>& part, const T& obj) {
  // The opstream puts the stream header into the buffer as soon as it is built, so the result is
  // cut after kHeader.size() bytes to leave what the part wrote. A failed write is reported
  // through EXPECT_TRUE but does not stop the caller, which then compares whatever bytes arrived.
  std::stringbuf buf;
  torva::opstream os(&buf);
  part.Write(os, obj);
  EXPECT_TRUE(os.good());
  return buf.str().substr(kHeader.size());
}

// The text covers the declarations alive at the moment of the call, local ones included, so a test
// that looks for its own part must call this before the part goes out of scope. The optional flag
// receives the result of WriteLayouts, which is false when a declaration had to be left out.
std::string Layouts(bool* complete = nullptr) {
  std::ostringstream text;
  const bool done = torva::WriteLayouts(text);
  if (complete != nullptr) *complete = done;
  return text.str();
}

// Each row wraps one member in a part of its own with a single field, so both the bytes and the
// layout section belong to that member alone.
TEST(Declared, EveryMemberTypeHasItsByteFormAndLayoutWord) {
  Leaf seven;
  seven.value = 7;
  Forms sample;
  sample.pointer = &seven;
  sample.object.value = 9;
  // New object, null and repeated object in one list, which covers the three ways a pointer is
  // written: 02 with a full record, 00, and 01 with the number of an object already in the stream.
  sample.list = {&seven, nullptr, &seven};
  // The opening of a Leaf record: 5B, the name length 5, the five letters of TLeaf and data
  // version 1. The value byte and the closing 5D are left to the rows, because the pointed-to leaf
  // holds 7 and the member object holds 9.
  const std::string leafRecord = "5B 05 00 00 00 54 4C 65 61 66 01 00 00 00";
  const struct {
    const char* name;
    TField<Forms> field;
    std::string hex;
    const char* line;
  } kCases[] = {
      {"uint8", {"v", &Forms::u8}, "AB", "byte v"},
      {"uint16", {"v", &Forms::u16}, "34 12", "word16 v"},
      {"uint32", {"v", &Forms::u32}, "78 56 34 12", "word32 v"},
      {"int8", {"v", &Forms::i8}, "FE", "int8 v"},
      {"int16", {"v", &Forms::i16}, "FE FF", "int16 v"},
      {"int32", {"v", &Forms::i32}, "FE FF FF FF", "int32 v"},
      {"int64", {"v", &Forms::i64}, "78 88 99 AA BB CC DD EE", "int64 v"},
      {"bool", {"v", &Forms::flag}, "01", "bool v"},
      {"float", {"v", &Forms::f32}, "00 00 C0 3F", "float32 v"},
      {"double", {"v", &Forms::f64}, "00 00 00 00 00 00 00 C0", "float64 v"},
      {"string", {"v", &Forms::text}, "02 00 00 00 61 62", "string v"},
      {"date", {"v", &Forms::date}, Hex(torva_test::Written(sample.date)), "date v"},
      {"time", {"v", &Forms::time}, Hex(torva_test::Written(sample.time)), "time v"},
      {"point", {"v", &Forms::point}, "FF FF FF FF 02 00 00 00", "point v"},
      {"size", {"v", &Forms::size}, "03 00 00 00 04 00 00 00", "size v"},
      {"rect", {"v", &Forms::rect}, "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", "rect v"},
      {"pointl", {"v", &Forms::pointl}, "01 00 00 00 FE FF FF FF", "pointl v"},
      {"pointf", {"v", &Forms::pointf}, "00 00 C0 3F 00 00 00 C0", "pointf v"},
      {"resid", {"v", &Forms::resid}, "01 00 00 00 64 00 00 00", "resid v"},
      {"pointer", {"v", &Forms::pointer}, "02 " + leafRecord + " 07 5D", "pointer v"},
      {"object", {"v", &Forms::object}, leafRecord + " 09 5D", "object v"},
      // The second pointer to the same leaf is a back-reference to object 1.
      {"pointer list",
       {"v", &Forms::list},
       "03 00 00 00 02 " + leafRecord + " 07 5D 00 01 01 00 00 00",
       "repeat word32 v:\n        pointer item"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that it is gone before the next row declares another part under
    // the same name and version, and each search of the layouts sees the section of its own row.
    const TDeclaredPart<Forms> part("Form", 1, {c.field});
    const Bytes bytes = Written(part, sample);
    EXPECT_EQ(Hex(bytes), c.hex);

    // Read back into an object of other values, which then writes the same bytes.
    Forms back;
    // Every member starts out different from the sample, since the defaults of Forms equal it. The
    // nested leaf, the pointer and the list need no clearing: they start as 0, null and empty.
    back.u8 = 0, back.u16 = 0, back.u32 = 0, back.i8 = 0, back.i16 = 0, back.i32 = 0;
    back.i64 = 0, back.flag = false, back.f32 = 0, back.f64 = 0, back.text.clear();
    back.date = torva::TDate(), back.time = torva::TTime(), back.point = torva::TPoint();
    back.size = torva::TSize(), back.rect = torva::TRect(), back.pointl = torva::TPointL();
    back.pointf = torva::TPointF(), back.resid = torva::TResId(1);
    // The header goes back in front because the stream is read by its rules: without one, the
    // stream is taken for data version 0 and its lengths have another form.
    std::stringbuf in(kHeader + bytes);
    torva::ipstream is(&in);
    // The version is passed by hand, since a part on its own writes no record that would name it.
    part.Read(is, back, 1);
    EXPECT_TRUE(is.good());
    // Bytes left over would mean that the reader took fewer than the writer gave, which a good
    // stream state alone does not show.
    EXPECT_EQ(in.in_avail(), 0);
    EXPECT_EQ(Hex(Written(part, back)), c.hex);
    // The read made these leaves, and they are freed after the second write has used them. In the
    // list, item 1 is null and item 2 is the same object as item 0, so deleting item 0 frees
    // everything once. In the other rows the pointer is null and the list empty.
    delete back.pointer;
    if (!back.list.empty()) delete back.list[0];

    EXPECT_NE(Layouts().find(std::string("class Form 1:\n    ") + c.line + "\n"),
              std::string::npos);
  }
}

// A member of every form of the standard types, empty until Fill gives it a value whose bytes
// show its form (unordered containers hold one value, or equal ones, so their order is known).
struct StdForms : torva::TStreamableBase {
  char ch = 0;
  long long ll = 0;
  unsigned long long ull = 0;
  char16_t c16 = 0;
  char32_t c32 = 0;
  // The expected bytes FE FF FF FF and the layout word int32 hold where wchar_t is signed and 32
  // bits wide, as on Linux x86.
  wchar_t wc = 0;
  std::deque<std::int16_t> deque;
  std::list<std::string> list;
  std::array<std::uint8_t, 2> array{};
  std::set<std::int32_t> set;
  std::multiset<std::uint8_t> multiset;
  std::unordered_set<std::uint16_t> uset;
  std::unordered_multiset<std::uint8_t> umultiset;
  std::map<std::string, std::vector<std::int8_t>> map;
  std::multimap<std::uint8_t, bool> multimap;
  std::unordered_map<std::uint8_t, std::uint8_t> umap;
  std::unordered_multimap<std::uint8_t, std::uint8_t> umultimap;
  std::pair<std::uint8_t, std::string> pair;
  std::tuple<std::int16_t, bool, double> tuple;
  std::variant<std::monostate, std::string, std::uint32_t> variant;
  std::unique_ptr<Leaf> unique;
  std::shared_ptr<Leaf> shared;
  // Holds no ownership: it has a leaf to write only as long as a shared_ptr elsewhere keeps that
  // leaf alive.
  std::weak_ptr<Leaf> weak;
  std::vector<std::shared_ptr<Leaf>> shareds;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> maybe;
  std::chrono::milliseconds millis{0};
  std::chrono::duration<double> seconds{0};
  std::chrono::duration<float, std::milli> fmillis{0};
  std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> when;

  void Fill() {
    ch = 'A', ll = -2, ull = 5, c16 = 0x1234, c32 = 0x12345678, wc = -2;
    deque = {1, -1};
    list = {"a"};
    array = {7, 8};
    // Given out of order on purpose: a set iterates in sorted order, so the bytes show 1 before 2.
    set = {2, 1};
    multiset = {3, 3};
    uset = {9};
    umultiset = {4, 4};
    map = {{"k", {-1}}};
    // Equal keys keep the order of insertion in a multimap, so true is written before false and
    // the bytes are 01 01 01 00 after the count.
    multimap = {{1, true}, {1, false}};
    umap = {{1, 2}};
    umultimap = {{3, 4}};
    pair = {1, "x"};
    tuple = {-1, true, 0.5};
    // Written as the index of the alternative and then its value: index 2 as 02 00 00 00, then 7
    // as 07 00 00 00.
    variant = std::uint32_t{7};
    unique = std::make_unique<Leaf>();
    unique->value = 7;
    shared = std::make_shared<Leaf>();
    shared->value = 7;
    // shared must be set before this line and the next, which both refer to its leaf. It also
    // keeps that leaf alive for weak.
    weak = shared;
    shareds = {shared, shared};  // the second is a back-reference to the first
    maybe = std::make_pair(std::uint8_t{5}, std::uint8_t{6});
    // The count is written in the duration's own unit: 1500 is 0x5DC, hence DC 05 and six zero
    // bytes. Durations that count in float or double are written as plain floating-point values
    // and carry those layout words instead.
    millis = std::chrono::milliseconds(1500);
    seconds = std::chrono::duration<double>(0.5);
    fmillis = std::chrono::duration<float, std::milli>(1.5f);
    // A time point is written in nanoseconds since the epoch, whatever its own unit: one second
    // becomes 1,000,000,000, or 0x3B9ACA00, which gives 00 CA 9A 3B and four zero bytes.
    when = decltype(when)(std::chrono::seconds(1));
  }
};

TEST(Declared, EveryStandardMemberTypeHasItsByteFormAndLayoutWord) {
  StdForms sample;
  sample.Fill();
  // Unlike the record text in the test above, this one is complete, with the value byte 07 and the
  // closing 5D, because every leaf that Fill makes holds 7.
  const std::string leafRecord = "5B 05 00 00 00 54 4C 65 61 66 01 00 00 00 07 5D";
  const struct {
    const char* name;
    TField<StdForms> field;
    std::string hex;
    const char* lines;  // after "class StdForm 1:\n    "
  } kCases[] = {
      {"char", {"v", &StdForms::ch}, "41", "int8 v"},
      {"long long", {"v", &StdForms::ll}, "FE FF FF FF FF FF FF FF", "int64 v"},
      {"unsigned long long", {"v", &StdForms::ull}, "05 00 00 00 00 00 00 00", "uint64 v"},
      {"char16_t", {"v", &StdForms::c16}, "34 12", "word16 v"},
      {"char32_t", {"v", &StdForms::c32}, "78 56 34 12", "word32 v"},
      {"wchar_t", {"v", &StdForms::wc}, "FE FF FF FF", "int32 v"},
      {"deque", {"v", &StdForms::deque}, "02 00 00 00 01 00 FF FF", "deque v:\n        int16 item"},
      {"list",
       {"v", &StdForms::list},
       "01 00 00 00 01 00 00 00 61",
       "list v:\n        string item"},
      {"array", {"v", &StdForms::array}, "02 00 00 00 07 08", "array 2 v:\n        byte item"},
      {"set",
       {"v", &StdForms::set},
       "02 00 00 00 01 00 00 00 02 00 00 00",
       "set v:\n        int32 item"},
      {"multiset",
       {"v", &StdForms::multiset},
       "02 00 00 00 03 03",
       "multiset v:\n        byte item"},
      {"unordered_set",
       {"v", &StdForms::uset},
       "01 00 00 00 09 00",
       "unordered_set v:\n        word16 item"},
      {"unordered_multiset",
       {"v", &StdForms::umultiset},
       "02 00 00 00 04 04",
       "unordered_multiset v:\n        byte item"},
      {"map",
       {"v", &StdForms::map},
       "01 00 00 00 01 00 00 00 6B 01 00 00 00 FF",
       "map v:\n        string key\n        vector value:\n            int8 item"},
      {"multimap",
       {"v", &StdForms::multimap},
       "02 00 00 00 01 01 01 00",
       "multimap v:\n        byte key\n        bool value"},
      {"unordered_map",
       {"v", &StdForms::umap},
       "01 00 00 00 01 02",
       "unordered_map v:\n        byte key\n        byte value"},
      {"unordered_multimap",
       {"v", &StdForms::umultimap},
       "01 00 00 00 03 04",
       "unordered_multimap v:\n        byte key\n        byte value"},
      {"pair", {"v", &StdForms::pair}, "01 01 00 00 00 78", "byte v.first\n    string v.second"},
      {"tuple",
       {"v", &StdForms::tuple},
       "FF FF 01 00 00 00 00 00 00 E0 3F",
       "int16 v.0\n    bool v.1\n    float64 v.2"},
      {"variant",
       {"v", &StdForms::variant},
       "02 00 00 00 07 00 00 00",
       "variant v:\n        case 0:\n            bytes 0 value\n        case 1:\n"
       "            string value\n        case 2:\n            word32 value"},
      {"unique_ptr", {"v", &StdForms::unique}, "02 " + leafRecord, "pointer v"},
      {"shared_ptr", {"v", &StdForms::shared}, "02 " + leafRecord, "pointer v"},
      {"weak_ptr", {"v", &StdForms::weak}, "02 " + leafRecord, "pointer v"},
      {"vector of shared_ptr",
       {"v", &StdForms::shareds},
       "02 00 00 00 02 " + leafRecord + " 01 01 00 00 00",
       "vector v:\n        pointer item"},
      {"optional pair",
       {"v", &StdForms::maybe},
       "01 05 06",
       "optional v:\n        byte value.first\n        byte value.second"},
      {"duration", {"v", &StdForms::millis}, "DC 05 00 00 00 00 00 00", "duration v"},
      {"double duration", {"v", &StdForms::seconds}, "00 00 00 00 00 00 E0 3F", "float64 v"},
      {"float duration", {"v", &StdForms::fmillis}, "00 00 C0 3F", "float32 v"},
      {"time point", {"v", &StdForms::when}, "00 CA 9A 3B 00 00 00 00", "timepoint v"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TDeclaredPart<StdForms> part("StdForm", 1, {c.field});
    const Bytes bytes = Written(part, sample);
    EXPECT_EQ(Hex(bytes), c.hex);

    // Read back into an empty object, which then writes the same bytes.
    StdForms back;
    std::stringbuf in(kHeader + bytes);
    // The stream stays in scope until back has been written again. In the weak_ptr row back holds
    // no owning pointer, so the leaf just read has to be kept alive from outside back.
    torva::ipstream is(&in);
    part.Read(is, back, 1);
    EXPECT_TRUE(is.good());
    EXPECT_EQ(in.in_avail(), 0);
    EXPECT_EQ(Hex(Written(part, back)), c.hex);

    // The search text ends with the blank line that closes a section, so a layout with extra lines
    // after the expected ones does not match.
    EXPECT_NE(Layouts().find(std::string("class StdForm 1:\n    ") + c.lines + "\n\n"),
              std::string::npos)
        << Layouts();
  }
}

// Damage read into a standard member fails the stream and leaves the member as it was, by the
// rules of pstream_std.h's operators.
TEST(Declared, DamagedStandardMembersFailAndKeepTheirValue) {
  // A complete and valid TGrown record of version 3 with a = 5 and b = 6. Nothing is wrong with it
  // except that a unique_ptr<Leaf> cannot take its object, so that row fails on the class alone.
  const Bytes grown =
      B({0x5B, 6, 0, 0, 0, 'T', 'G', 'r', 'o', 'w', 'n', 3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0x5D});
  // Each row has a single defect: a count of 3 for an array of 2, the value 5 twice in a set, key
  // 1 twice in a map, index 3 where the alternatives are 0 to 2, and a count of 0x7FFFFFFF with
  // nothing after it.
  const struct {
    const char* name;
    TField<StdForms> field;
    Bytes data;
  } kCases[] = {
      {"an array count other than N", {"v", &StdForms::array}, B({3, 0, 0, 0, 1, 2, 3})},
      {"a repeated element of a set",
       {"v", &StdForms::set},
       B({2, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0})},
      {"a repeated key of a map", {"v", &StdForms::umap}, B({2, 0, 0, 0, 1, 2, 1, 3})},
      {"a variant index past its alternatives", {"v", &StdForms::variant}, B({3, 0, 0, 0})},
      {"a count the input cannot hold", {"v", &StdForms::list}, B({0xFF, 0xFF, 0xFF, 0x7F})},
      {"a smart pointer to an object of another class", {"v", &StdForms::unique}, B({2}) + grown},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TDeclaredPart<StdForms> part("StdForm", 1, {c.field});
    StdForms back;
    // Filled first, because an empty member could not show whether the failed read had cleared it.
    // The bytes written before and after stand in for comparing the members, which also covers the
    // leaf behind the smart pointer.
    back.Fill();
    const Bytes before = Written(part, back);
    std::stringbuf in(kHeader + c.data);
    torva::ipstream is(&in);
    part.Read(is, back, 1);
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(Hex(Written(part, back)), Hex(before));
  }
}

TEST(Declared, ABoolByteOtherThanZeroOrOneIsDamage) {
  const TDeclaredPart<Forms> part("Form", 1, {{"v", &Forms::flag}});
  for (const unsigned char byte : {0x00, 0x01, 0x02, 0xFF}) {
    SCOPED_TRACE(int{byte});
    Forms back;
    back.flag = byte == 0;  // the other value, so that a read shows
    std::stringbuf in(kHeader + std::string(1, static_cast<char>(byte)));
    torva::ipstream is(&in);
    part.Read(is, back, 1);
    const bool valid = byte <= 1;
    EXPECT_EQ(is.good(), valid);
    // For 02 and FF the flag began as false, so the expected false means that the refused byte
    // left it untouched.
    EXPECT_EQ(back.flag, valid ? byte == 1 : false);
  }
}

TEST(Declared, ReadsEachDataVersionWithItsOwnFields) {
  Grown current;
  current.a = 5;
  current.b = 6;
  // A value that must not appear in the bytes: c ended with version 2, and the six bytes below are
  // a and b alone.
  current.c = 9;
  // The current version (3) writes a and b only.
  EXPECT_EQ(Hex(Written<Grown>(kGrown, current)), "05 00 00 00 06 00");

  // The record up to the end of the class name. Each row adds its own version word, fields and
  // closing byte, except the row without a header, whose older form has a one-byte name length and
  // no version word.
  const Bytes name = B({0x5B, 0x06, 0, 0, 0, 'T', 'G', 'r', 'o', 'w', 'n'});
  const struct {
    const char* name;
    Bytes stream;  // header or none, then the pointer
    bool good;
    std::uint32_t a;
    std::uint16_t b;
    std::uint8_t c;
  } kCases[] = {
      {"version 1: a, c", kHeader + B({2}) + name + B({1, 0, 0, 0, 5, 0, 0, 0, 9, 0x5D}), true, 5,
       0, 9},
      {"version 2: a, b, c", kHeader + B({2}) + name + B({2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 9, 0x5D}),
       true, 5, 6, 9},
      {"version 3: a, b", kHeader + B({2}) + name + B({3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0x5D}), true,
       5, 6, 0},
      {"version 4 is newer than the declaration", kHeader + B({2}) + name + B({4, 0, 0, 0, 0x5D}),
       false, 0, 0, 0},
      {"a stream without a header gives version 0",
       B({2, 0x5B, 6, 'T', 'G', 'r', 'o', 'w', 'n', 5, 0, 0, 0, 0x5D}), false, 0, 0, 0},
  };
  // In the first row, version 1 selects the fields a and c, so 05 00 00 00 goes to a, the next
  // byte 9 goes to c, and b keeps its default 0. The same bytes under version 2 would be split
  // differently, which is why the version must be known before the fields are read.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf buf(c.stream);
    torva::ipstream is(&buf);
    Grown* read = nullptr;
    is >> read;
    EXPECT_EQ(is.good(), c.good);
    ASSERT_NE(read, nullptr);  // the object is made before its data are read
    // For a refused version only the existence of the object is checked. It still has to be
    // deleted below, since a failed stream does not take it back.
    if (c.good) {
      EXPECT_EQ(read->a, c.a);
      EXPECT_EQ(read->b, c.b);
      EXPECT_EQ(read->c, c.c);
    }
    delete read;
  }
}

TEST(Declared, BasePartsGoWhereListedInTheVersionTheRecordNames) {
  Circle second;
  second.r = 4;
  second.label = "b";
  Circle first;
  first.r = 3;
  first.label = "a";
  first.kind = 7;
  first.next = &second;
  std::stringbuf buf;
  torva::opstream os(&buf);
  // Written through the base pointer, the object is still recorded under the name of its real
  // class, TCircle, with all the fields of that class.
  os << static_cast<const torva::TStreamableBase*>(&first);
  // The opening of both circle records: 5B, length 7, the letters of TCircle and data version 2.
  // The second record sits inside the first, at the place of next, so the kind of the first circle
  // (07) comes after the whole of the second.
  const std::string circle = "5B 07 00 00 00 54 43 69 72 63 6C 65 02 00 00 00";
  EXPECT_EQ(Hex(buf.str().substr(kHeader.size())),
            "02 " + circle + " 03 00 00 00 01 00 00 00 61 " +               // r, label
                "02 " + circle + " 04 00 00 00 01 00 00 00 62 00 00 5D " +  // next, kind
                "07 5D");                                                   // kind

  // A version 1 record embeds version 1 of the part, without kind.
  const Bytes v1 = kHeader + B({2, 0x5B, 7, 0, 0, 0, 'T', 'C', 'i', 'r', 'c', 'l', 'e', 1,
                                0, 0,    0, 3, 0, 0, 0,   1,   0,   0,   0,   'x', 0,   0x5D});
  // Traced through the bytes: version 1, r = 3, a label of length 1 holding x, a null next, and
  // the closing byte. There is no kind, so that member must keep its default.
  std::stringbuf in(v1);
  torva::ipstream is(&in);
  Shape* read = nullptr;
  is >> read;
  ASSERT_TRUE(is.good());
  // The record named TCircle, so reading into a Shape pointer must still have built a whole
  // Circle. The cast proves it and gives access to r.
  auto* circleRead = dynamic_cast<Circle*>(read);
  ASSERT_NE(circleRead, nullptr);
  EXPECT_EQ(circleRead->r, 3u);
  EXPECT_EQ(circleRead->label, "x");
  EXPECT_EQ(circleRead->kind, 0);
  EXPECT_EQ(circleRead->next, nullptr);
  delete read;

  // The part alone refuses a version it never had, in both directions.
  std::stringbuf out;
  torva::opstream partOut(&out);
  // The part has versions 1 and 2, so 3 is refused before any field is written. The buffer then
  // holds just the header that the opstream wrote when it was built.
  kShape.WriteVersion(partOut, first, 3);
  EXPECT_TRUE(partOut.fail());
  EXPECT_EQ(out.str(), kHeader);
}

TEST(Declared, AListReadFromDamagedBytesKeepsOnlyWhatArrived) {
  struct Holder {
    std::vector<Leaf*> items;
  };
  const TDeclaredPart<Holder> holder("THolder", 1, {{"items", &Holder::items}});
  // Stops after the value byte 7, without the closing 5D, so that one row can close the record
  // properly and another can put a wrong byte there.
  const Bytes leaf = B({0x5B, 5, 0, 0, 0, 'T', 'L', 'e', 'a', 'f', 1, 0, 0, 0, 7});
  // In the second row the count is 3 but the data end after a null and one leaf, so two pointers
  // are kept. A damaged count does not decide the size of the list: the pointers that arrived do.
  const struct {
    const char* name;
    Bytes data;
    std::size_t kept;  // pointers in the list afterwards
  } kCases[] = {
      {"a count of 4 billion and no pointers", B({0xFF, 0xFF, 0xFF, 0xFF}), 0},
      {"two of three pointers", B({3, 0, 0, 0, 0}) + B({2}) + leaf + B({0x5D}), 2},
      // The leaf was made before its record turned out bad: the list keeps it for its owner.
      {"a record without its closing byte", B({1, 0, 0, 0, 2}) + leaf + B({0}), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Holder back;
    back.items.push_back(nullptr);  // dropped by the read
    std::stringbuf in(kHeader + c.data);
    torva::ipstream is(&in);
    holder.Read(is, back, 1);
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(back.items.size(), c.kept);
    // A failed read still hands over the objects it made. Null entries are harmless to delete.
    for (Leaf* item : back.items) delete item;
  }
}

TEST(Declared, WritesTheLayoutOfEveryDeclarationSortedByName) {
  bool complete = false;
  // The whole text is compared, so a declaration still alive from another test would show here.
  // Names sort by their characters, which puts Shape before the names that begin with T, and the
  // versions of one name follow in rising order.
  EXPECT_EQ(Layouts(&complete),
            "# The layouts of the declared classes, written by the program "
            "(torva::WriteLayouts).\n"
            "\n"
            "class Shape 1:\n    string label\n    pointer next\n\n"
            "class Shape 2:\n    string label\n    pointer next\n    byte kind\n\n"
            "class TCircle 1:\n    word32 r\n    base Shape 1\n\n"
            "class TCircle 2:\n    word32 r\n    base Shape 2\n\n"
            "class TGrown 1:\n    word32 a\n    byte c\n\n"
            "class TGrown 2:\n    word32 a\n    word16 b\n    byte c\n\n"
            "class TGrown 3:\n    word32 a\n    word16 b\n\n"
            "class TLeaf 1:\n    byte value\n\n");
  EXPECT_TRUE(complete);

  // Versions that hold the same fields share one section.
  struct Holder {
    std::vector<Leaf*> items;
    std::int32_t n = 0;
  };
  // n starts in version 3, so versions 1 and 2 hold the list alone and 3 and 4 hold both members.
  // The text therefore has two sections, 1-2 and 3-4, instead of four.
  const TDeclaredPart<Holder> holder("THolder", 4,
                                     {{"items", &Holder::items}, {"n", &Holder::n, 3}});
  EXPECT_NE(Layouts().find("class THolder 1-2:\n"
                           "    repeat word32 items:\n"
                           "        pointer item\n"
                           "\n"
                           "class THolder 3-4:\n"
                           "    repeat word32 items:\n"
                           "        pointer item\n"
                           "    int32 n\n"),
            std::string::npos);
}

TEST(Declared, LeavesOutWhatTheLayoutReaderCouldNotTake) {
  struct One {
    std::uint8_t x = 0, y = 0;
  };
  const struct {
    const char* name;
    const char* className;
    const char* first;
    const char* second;
  } kCases[] = {
      {"empty class name", "", "x", "y"},
      {"space in the class name", "T One", "x", "y"},
      {"comment in a field name", "TOne", "x#", "y"},
      {"colon in a field name", "TOne", "x:", "y"},
      {"two fields of one name", "TOne", "x", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A name the layout format cannot carry does not stop the declaration from being built. It
    // costs the declaration its place in the layout text and turns the result of WriteLayouts to
    // false.
    const TDeclaredPart<One> part(c.className, 1, {{c.first, &One::x}, {c.second, &One::y}});
    bool complete = true;
    const std::string text = Layouts(&complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(text.find("One"), std::string::npos);
    EXPECT_NE(text.find("class TLeaf 1:"), std::string::npos);  // the others are written
  }
}

#ifdef TORVA_INSPECT_EXE
class DeclaredThroughInspector : public torva_test::TempDirTest {};

// Opened in binary so that files can be compared byte for byte. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DeclaredThroughInspector, DecodesAFileWithTheLayoutTheProgramWrote) {
  const std::string data = dir_.Path("circles.dat");
  const std::string layout = dir_.Path("circles.layout");
  const std::string outline = dir_.Path("outline.txt");
  for (const std::string& path : {data, layout, outline}) ASSERT_TRUE(dir_.Holds(path));
  Circle second;
  second.r = 4;
  second.label = "two";
  Circle first;
  first.r = 3;
  first.label = "one";
  first.kind = 1;
  first.next = &second;
  {
    // The data file is closed before its state is checked, so an error on the last write shows as
    // well. The layout file is closed by the end of this block, which must come before the
    // inspector runs, or it could read a file not yet flushed.
    torva::ofpstream out(data.c_str());
    out << static_cast<const torva::TStreamableBase*>(&first);
    out.close();
    ASSERT_TRUE(out.good());
    std::ofstream text(layout);
    ASSERT_TRUE(torva::WriteLayouts(text));
  }
  // The quotes keep paths with spaces whole in the shell. Error output goes into the outline too,
  // so a failing run shows the inspector's own message in the test output.
  const int status = std::system((std::string(TORVA_INSPECT_EXE) + " --layout '" + layout + "' '" +
                                  data + "' >'" + outline + "' 2>&1")
                                     .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(outline);
  // The extra parentheses around the first iterator keep this line from being parsed as the
  // declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The outline's lines, in order.
  const char* kLines[] = {
      "root: new #1 TCircle, data version 2",
      "\n  r: word32 3\n",
      "\n  base Shape:\n",
      "\n    label: string \"one\"\n",
      "\n    next: new #2 TCircle, data version 2",
      "\n      r: word32 4\n",
      "\n        label: string \"two\"\n",
      "\n        next: null\n",
      "\n        kind: byte 0\n",
      "\n    kind: byte 1\n",
  };
  std::size_t at = 0;
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    // The search resumes at the start of the last match, not past it, because the newline that
    // ends one expected line may also be the one that begins the next. The leading spaces matter:
    // they tell the kind of the inner circle from that of the outer one.
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << text;
  }
}

// One declared class holding every standard form: the inspector reads the layout the program
// wrote, outlines the file and writes its JSON back as the same bytes.
struct AllStd : StdForms {};

TEST_F(DeclaredThroughInspector, RoundTripsAClassOfEveryStandardForm) {
  // Declared here, not for the whole program, whose layouts the test above expects in full.
  const TDeclaredClass<AllStd> declaration("TAllStd", 1,
                                           {{"ch", &AllStd::ch},
                                            {"ll", &AllStd::ll},
                                            {"ull", &AllStd::ull},
                                            {"c16", &AllStd::c16},
                                            {"c32", &AllStd::c32},
                                            {"wc", &AllStd::wc},
                                            {"deque", &AllStd::deque},
                                            {"list", &AllStd::list},
                                            {"array", &AllStd::array},
                                            {"set", &AllStd::set},
                                            {"multiset", &AllStd::multiset},
                                            {"uset", &AllStd::uset},
                                            {"umultiset", &AllStd::umultiset},
                                            {"map", &AllStd::map},
                                            {"multimap", &AllStd::multimap},
                                            {"umap", &AllStd::umap},
                                            {"umultimap", &AllStd::umultimap},
                                            {"pair", &AllStd::pair},
                                            {"tuple", &AllStd::tuple},
                                            {"variant", &AllStd::variant},
                                            {"unique", &AllStd::unique},
                                            {"shared", &AllStd::shared},
                                            {"shareds", &AllStd::shareds},
                                            {"maybe", &AllStd::maybe},
                                            {"millis", &AllStd::millis},
                                            {"seconds", &AllStd::seconds},
                                            {"fmillis", &AllStd::fmillis},
                                            {"when", &AllStd::when}});
  const std::string data = dir_.Path("all.dat");
  const std::string layout = dir_.Path("all.layout");
  const std::string json = dir_.Path("all.json");
  const std::string back = dir_.Path("back.dat");
  const std::string outline = dir_.Path("outline.txt");
  for (const std::string& path : {data, layout, json, back, outline}) {
    ASSERT_TRUE(dir_.Holds(path));
  }
  AllStd all;
  all.Fill();
  all.variant = std::string("text");  // a case other than the one the byte table shows
  {
    torva::ofpstream out(data.c_str());
    out << static_cast<const torva::TStreamableBase*>(&all);
    out.close();
    ASSERT_TRUE(out.good());
    std::ofstream text(layout);
    ASSERT_TRUE(torva::WriteLayouts(text));
  }
  const std::string tool = std::string(TORVA_INSPECT_EXE) + " --layout '" + layout + "' ";
  // A command that was killed or could not be started gives -1, so it cannot be mistaken for
  // success.
  const auto run = [](const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run(tool + "'" + data + "' >'" + outline + "' 2>&1"), 0) << ReadFile(outline);
  const std::string text = ReadFile(outline);
  // Each line is looked for on its own, in no order. The leaf in unique is object 2 and the one in
  // shared comes next, so both items of shareds are back-references by the time they are written.
  for (const char* line :
       {"root: new #1 TAllStd, data version 1", "\n  ch: int8 65\n", "\n  ull: uint64 5\n",
        "\n  wc: int32 -2\n", "\n  deque[0-1]: int16 1 -1\n", "\n    key: string \"k\"\n",
        "\n  pair.second: string \"x\"\n", "\n  tuple.2: float64 0.5\n", "\n  variant: variant 1\n",
        "\n  variant case 1:\n    value: string \"text\"\n", "\n  unique: new #2 TLeaf",
        "\n    item: back-reference", "\n  millis: duration 1500\n", "\n  seconds: float64 0.5\n",
        "\n  fmillis: float32 1.5\n",
        "\n  when: timepoint 1000000000 ns (1970-01-01T00:00:01Z)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Here the error output is kept apart from the JSON, which has to stay clean for the encoding
  // step. The outline file can be reused for it because its text was read above.
  ASSERT_EQ(run(tool + "--json '" + data + "' >'" + json + "' 2>'" + outline + "'"), 0)
      << ReadFile(outline);
  ASSERT_EQ(run(tool + "--encode '" + json + "' '" + back + "' 2>'" + outline + "'"), 0)
      << ReadFile(outline);
  // Equal bytes over the whole file, header included, show that neither the layout nor the JSON
  // lost anything on the way.
  EXPECT_EQ(ReadFile(back), ReadFile(data));
}
#endif

}  // namespace
