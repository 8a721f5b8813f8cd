// SPDX-License-Identifier: MIT
#include <torva/droplet.h>
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/persist.h"

namespace torva {
namespace {

using platform::DragCreate;
using platform::DragQueryFile;
using platform::DragQueryPoint;
using platform::HDROP;
using platform::kDragFileCount;

// A drop record released at the end of the test.
struct Drop {
  // DragCreate answers null for names it refuses, so a test that uses the handle directly should
  // assert it first.
  Drop(std::vector<std::string> names, TPoint point, bool inClient)
      : info(DragCreate(names, point, inClient)) {}
  // Runs on an early return from a failed ASSERT too, so the record is released on that path as
  // well.
  ~Drop() { info.DragFinish(); }
  TDropInfo info;
};

// DragQueryFile does three jobs, chosen by its arguments: kDragFileCount as the index asks for the
// number of files, a null buffer asks for a name's length, and a real buffer receives the name and
// gets back the number of characters copied.
TEST(DropRecord, QueryServices) {
  // The empty name and the negative coordinate are deliberate edge cases: one has length 0 yet
  // counts as a file, the other must keep its sign.
  Drop drop({"/tmp/report.txt", "", "b"}, TPoint(-3, 40), true);
  const HDROP h = drop.info.Handle;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DragQueryFile(h, kDragFileCount, nullptr, 0), 3u);
  EXPECT_EQ(drop.info.DragQueryFileCount(), 3u);
  // The length leaves out the terminator: 5 characters for "/tmp/" and 10 for "report.txt". A
  // caller has to allocate one more.
  EXPECT_EQ(DragQueryFile(h, 0, nullptr, 0), 15u);
  // The same 0 comes back for an index past the end, so just the file count tells an empty name
  // from a missing one.
  EXPECT_EQ(DragQueryFile(h, 1, nullptr, 0), 0u);

  char buffer[8];
  // Filled with a nonzero byte so that no zero already in the buffer can pass for the terminator.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(DragQueryFile(h, 0, buffer, sizeof buffer), 7u);  // cut to fit, terminated
  EXPECT_STREQ(buffer, "/tmp/re");
  EXPECT_EQ(DragQueryFile(h, 2, buffer, sizeof buffer), 1u);
  EXPECT_STREQ(buffer, "b");
  // With size 0 there is no room even for a terminator, so nothing may be written; the check after
  // the next call confirms that the buffer still holds "b".
  EXPECT_EQ(DragQueryFile(h, 0, buffer, 0), 0u);
  EXPECT_EQ(DragQueryFile(h, 3, buffer, sizeof buffer), 0u);  // past the last file
  EXPECT_STREQ(buffer, "b");

  TPoint p;
  EXPECT_TRUE(DragQueryPoint(h, &p));
  EXPECT_EQ(p, TPoint(-3, 40));
  EXPECT_FALSE(DragQueryPoint(h, nullptr));

  // A null handle answers nothing.
  EXPECT_EQ(DragQueryFile(nullptr, kDragFileCount, nullptr, 0), 0u);
  EXPECT_FALSE(DragQueryPoint(nullptr, &p));
}

TEST(DropRecord, RefusesWhatCannotBeRead) {
  const char* withNull[] = {"a", nullptr};
  // One null entry refuses the whole record; it is not skipped or turned into an empty name.
  EXPECT_EQ(DragCreate(withNull, 2, TPoint(), false), nullptr);
  // The explicit length 3 keeps the zero byte inside the string. Such a name is refused, since a C
  // string read back from it would end after "a".
  EXPECT_EQ(DragCreate(std::vector<std::string>{std::string("a\0b", 3)}, TPoint(), false), nullptr);
  // 65,535 names still have indices of their own (0xFFFF, the count query, is not one); more do
  // not.
  EXPECT_EQ(DragCreate(std::vector<std::string>(kDragFileCount + 1u), TPoint(), false), nullptr);
  // 65,535 names use the indices 0 to 65,534, the largest record that leaves 0xFFFF free for the
  // count query.
  std::vector<std::string> most(kDragFileCount);
  most.back() = "last";
  HDROP full = DragCreate(most, TPoint(), false);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(DragQueryFile(full, kDragFileCount, nullptr, 0), 65535u);
  // The last name is the one that is not empty, so the answer 4 proves that index 65,534 is
  // reached; an unknown index would give 0.
  EXPECT_EQ(DragQueryFile(full, kDragFileCount - 1, nullptr, 0), 4u);
  platform::DragFinish(full);
  // A null array is accepted when the count is 0 and gives a real record without files, which must
  // be released like the others.
  HDROP empty = DragCreate(nullptr, 0, TPoint(), false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(DragQueryFile(empty, kDragFileCount, nullptr, 0), 0u);
  platform::DragFinish(empty);
  platform::DragFinish(nullptr);
}

// A null name is stored as the empty string, so readers of FileName need no null check.
TEST(FileDroplet, FromValues) {
  TPoint p(7, -8);
  TFileDroplet none(nullptr, p, false);
  ASSERT_NE(none.FileName, nullptr);
  EXPECT_STREQ(none.FileName, "");
  EXPECT_EQ(none.DropPos, p);
  EXPECT_FALSE(none.InClientArea);

  TFileDroplet named("/home/u/notes.txt", TPoint(1, 2), true);
  EXPECT_STREQ(named.FileName, "/home/u/notes.txt");
  EXPECT_EQ(named.DropPos, TPoint(1, 2));
  EXPECT_TRUE(named.InClientArea);
}

// The index picks the name, while the drop point and the client-area flag belong to the whole drop
// and are the same for each of its files.
TEST(FileDroplet, FromADrop) {
  Drop drop({"report12.txt", "/srv/b"}, TPoint(10, 20), false);
  TFileDroplet first(drop.info, 0);
  EXPECT_STREQ(first.FileName, "report12.txt");
  EXPECT_EQ(first.DropPos, TPoint(10, 20));
  EXPECT_FALSE(first.InClientArea);
  // A 12-character name with its terminator: the sanitizer build catches a copy past the array.
  EXPECT_EQ(std::strlen(first.FileName), 12u);

  Drop inside({"x"}, TPoint(1, 1), true);
  TFileDroplet second(inside.info, 0);
  EXPECT_STREQ(second.FileName, "x");
  EXPECT_TRUE(second.InClientArea);

  // Indices the drop does not hold give the empty name (and still the drop point).
  for (std::int16_t index : {2, -1, 32767}) {
    SCOPED_TRACE(index);
    // Index 2 is one past the two files. As an unsigned 16-bit number -1 is 0xFFFF, the count
    // query, whose answer here would be 2 and not a name length, so negative indices must not
    // reach it as a file index.
    TFileDroplet missing(drop.info, index);
    ASSERT_NE(missing.FileName, nullptr);
    EXPECT_STREQ(missing.FileName, "");
    EXPECT_EQ(missing.DropPos, TPoint(10, 20));
  }
}

TEST(FileDroplet, CopiesOwnTheirName) {
  TFileDroplet original("a.txt", TPoint(1, 2), true);
  TFileDroplet copy(original);
  // Compares addresses, not text: with a shared array, destroying one droplet would leave the
  // other pointing at released memory.
  EXPECT_NE(copy.FileName, original.FileName);
  EXPECT_STREQ(copy.FileName, "a.txt");
  // Starts with another name, point and flag, so the checks below fail if the assignment misses a
  // field.
  TFileDroplet assigned("other", TPoint(), false);
  assigned = original;
  const TFileDroplet& self = assigned;
  // Source and target are one object here, so releasing the old name before copying it would read
  // freed memory.
  assigned = self;  // self-assignment keeps the name
  EXPECT_STREQ(assigned.FileName, "a.txt");
  EXPECT_EQ(assigned.DropPos, TPoint(1, 2));
  EXPECT_TRUE(assigned.InClientArea);
}

TEST(ResId, IntegersAndNames) {
  static const char kName[] = "MAINMENU";
  const struct {
    TResId id;
    bool isString;
    std::uint16_t number;
    const char* text;
  } kCases[] = {
      {TResId(5), false, 5, "5"},
      {TResId(0), false, 0, "0"},
      {TResId(), false, 0, "0"},
      {TResId(65535), false, 65535, "65535"},
      {TResId(65536 + 7), false, 7, "7"},  // modulo 65536, as the 16-bit form holds it
      {TResId(static_cast<const char*>(nullptr)), false, 0, "0"},
      {TResId(kName), true, 0, "MAINMENU"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.id.IsString(), c.isString);
    // A name also answers 0, so IsString, not GetInt, tells a name from the integer id 0.
    EXPECT_EQ(c.id.GetInt(), c.number);
    // Both sides are pointers, so this checks the address: the id refers to the caller's
    // characters and keeps no copy, and they must outlive it.
    EXPECT_EQ(c.id.GetString(), c.isString ? kName : nullptr);
    std::ostringstream os;
    os << c.id;
    EXPECT_EQ(os.str(), c.text);
  }
  // Integer ids print with the stream's formatting.
  std::ostringstream os;
  // The hex and showbase settings last, but setw covers one output: "0x5" is padded to four
  // characters, which gives the second space in the result.
  os << std::hex << std::showbase << TResId(255) << ' ' << std::setw(4) << TResId(5);
  EXPECT_EQ(os.str(), "0xff  0x5");

  // Any real object, however allocated, is a name.
  auto heap = std::make_unique<char[]>(1);
  EXPECT_TRUE(TResId(heap.get()).IsString());
  // An empty string is still a name, unlike the null pointer above, which is the integer id 0.
  EXPECT_TRUE(TResId("").IsString());
}

using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;
using torva_test::kHeader100;
using torva_test::Written;

// Reads one id from `bytes`; a name read back is handed to `name` so that it is released.
TResId ReadId(const Bytes& bytes, bool* good, std::unique_ptr<const char[]>* name) {
  // No case below expects 77, so an id left at this starting value shows up as a wrong number.
  const TResId id = torva_test::ReadBack(bytes, good, TResId(77));
  // Taken over just for a name, because the Id of an integer is not an allocation and must not be
  // deleted. The returned id still points at the characters, so `name` has to live as long as the
  // id is used.
  if (id.IsString()) name->reset(id.Id);
  return id;
}

// A 4-byte tag comes first, low byte first: 1 for an integer, 0 for a name. An integer follows in
// 4 bytes with its upper half zero; a name follows as a 4-byte length and its characters without a
// terminator. The empty name and the id 0 therefore differ in the tag alone.
TEST(ResIdPersist, Bytes) {
  EXPECT_EQ(Hex(Written(TResId(100))), "01 00 00 00 64 00 00 00");
  EXPECT_EQ(Hex(Written(TResId(0xBEEF))), "01 00 00 00 EF BE 00 00");
  EXPECT_EQ(Hex(Written(TResId())), "01 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(Written(TResId("ab"))), "00 00 00 00 02 00 00 00 61 62");
  EXPECT_EQ(Hex(Written(TResId(""))), "00 00 00 00 00 00 00 00");
}

// The high word of a stored integer is dropped, so 0xCDAB0005 reads as 5. Bytes without a header
// in front are read as a version 0 stream.
TEST(ResIdPersist, Reads) {
  const struct {
    const char* name;
    Bytes bytes;
    bool isString;
    std::uint16_t number;
    const char* text;
  } kCases[] = {
      {"integer", kHeader + B({1, 0, 0, 0, 0x64, 0, 0, 0}), false, 100, nullptr},
      {"integer, high word set", kHeader + B({1, 0, 0, 0, 5, 0, 0xAB, 0xCD}), false, 5, nullptr},
      {"any nonzero tag", kHeader + B({9, 9, 9, 9, 5, 0, 0, 0}), false, 5, nullptr},
      {"name", kHeader + B({0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}), true, 0, "abc"},
      {"empty name", kHeader + B({0, 0, 0, 0, 0, 0, 0, 0}), true, 0, ""},
      // Older streams: the tag is still 4 bytes, a string length is one byte.
      {"version 0 integer", B({1, 0, 0, 0, 7, 0, 0, 0}), false, 7, nullptr},
      {"version 0 name", B({0, 0, 0, 0, 2, 'h', 'i'}), true, 0, "hi"},
      {"version 0x100 name", kHeader100 + B({0, 0, 0, 0, 2, 'h', 'i'}), true, 0, "hi"},
      // The null string is no name: the id 0.
      {"null string", kHeader + B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), false, 0, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of what is expected, so the read has to set it; the damaged cases
    // below start from true.
    bool good = false;
    std::unique_ptr<const char[]> name;
    const TResId id = ReadId(c.bytes, &good, &name);
    EXPECT_TRUE(good);
    EXPECT_EQ(id.IsString(), c.isString);
    EXPECT_EQ(id.GetInt(), c.number);
    if (c.text != nullptr) {
      EXPECT_STREQ(id.GetString(), c.text);
    }
  }
}

// A read that fails must leave an integer id, so a caller never has a half-read name to use or
// release. The huge length claims 0x7FFFFFF0 characters with one present and has to end as a
// failed read too.
TEST(ResIdPersist, DamagedInputNeverLeavesAName) {
  const struct {
    const char* name;
    Bytes bytes;
    std::uint16_t number;
  } kCases[] = {
      {"empty", kHeader, 0},
      {"tag cut short", kHeader + B({0, 0}), 0},
      {"integer cut short", kHeader + B({1, 0, 0, 0, 0x34}), 0x34},
      {"name length cut short", kHeader + B({0, 0, 0, 0, 3, 0}), 0},
      {"name text cut short", kHeader + B({0, 0, 0, 0, 9, 0, 0, 0, 'a', 'b'}), 0},
      {"huge name length", kHeader + B({0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F, 'a'}), 0},
      {"version 0 name cut short", B({0, 0, 0, 0, 5, 'a'}), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool good = true;
    std::unique_ptr<const char[]> name;
    const TResId id = ReadId(c.bytes, &good, &name);
    EXPECT_FALSE(good);
    EXPECT_FALSE(id.IsString());
    // An integer keeps the bytes that did arrive, so the lone 0x34 gives 0x34 although the stream
    // has failed.
    EXPECT_EQ(id.GetInt(), c.number);
  }
}

TEST(ResIdPersist, RoundTrips) {
  std::stringbuf buf;
  {
    // The inner block ends the writer before the reader opens on the same buffer.
    opstream os(&buf);
    os << TResId("MAINMENU") << TResId(65535) << TResId("");
  }
  ipstream is(&buf);
  TResId menu, number, empty;
  is >> menu >> number >> empty;
  // Stops here on a failed read, before the pointers below take ownership of ids that may not be
  // names.
  ASSERT_TRUE(is.good());
  // Names read from a stream belong to the caller, the empty one included; `number` holds an
  // integer and has nothing to release.
  std::unique_ptr<const char[]> menuName(menu.Id), emptyName(empty.Id);
  EXPECT_STREQ(menu.GetString(), "MAINMENU");
  EXPECT_EQ(number.GetInt(), 65535);
  EXPECT_STREQ(empty.GetString(), "");
}

}  // namespace
}  // namespace torva
