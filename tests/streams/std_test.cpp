// SPDX-License-Identifier: MIT
// Standard types in persistent streams (pstream_std.h): the exact bytes of every form, damage,
// bounded memory, and the owners of objects read through smart pointers.
#include <torva/pstream_std.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "std_forms.h"
#include "support/persist.h"
#include "test_shapes.h"
#include "transports.h"

namespace {

using torva::ipstream;
using torva::opstream;
using torva::pstream;
using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;
using torva_test::RoundTrip;
using torva_test::Written;

TEST(StdForms, BytesAreExactAndReadBack) {
  torva_test::ForEachStdForm([](const char* name, const auto& value, const char* expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Hex(Written(value)), expected);
    EXPECT_TRUE(RoundTrip(value) == value);
  });
}

// A target in seconds has to drop the fraction of -1 ns. Integer division truncates toward zero
// and would give 0, the second after the instant; rounding down gives -1.
TEST(StdForms, TimePointsReadInCoarserUnitsRoundDown) {
  using namespace std::chrono;
  bool good = false;
  // -1 ns: the second before 1970 begins.
  const auto back = torva_test::ReadBack<time_point<system_clock, seconds>>(
      kHeader + B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), &good);
  EXPECT_TRUE(good);
  EXPECT_EQ(back.time_since_epoch(), seconds(-1));
}

// Strings inside other forms go out as pstream.h's string does (writeString of the C string: up
// to the first zero), whether the put area has room for them (a stringbuf, a chunk of 64) or
// runs out inside one (chunks of 16 and 3); lengths about each step of the zero test.
TEST(StdForms, StringsInsideOtherFormsStopAtTheirFirstZero) {
  using std::string;
  const std::vector<string> texts = {"",
                                     "a",
                                     string("\0b", 2),
                                     string("ab\0", 3),
                                     "abcd",
                                     string("abc\0efg", 7),
                                     string("abcdefg\0", 8),
                                     string("abcdefgh\0jklmno", 16),
                                     "sixteen chars 16",
                                     string(17, 'q'),
                                     string(40, 'r') + string(1, '\0') + "s"};
  const auto parts = std::make_tuple(std::make_pair(texts[5], 'p'), std::optional<string>(texts[7]),
                                     std::variant<int, string>(texts[2]));
  std::stringbuf expectedBuf;
  opstream expected(&expectedBuf);
  expected.writeWord32(static_cast<std::uint32_t>(texts.size()));
  for (const string& t : texts) expected.writeString(t.c_str());
  expected.writeString(texts[5].c_str());
  expected.writeByte('p');
  expected.writeByte(1);
  expected.writeString(texts[7].c_str());
  expected.writeWord32(1);
  expected.writeString(texts[2].c_str());
  for (const std::size_t chunk : {0, 3, 16, 64}) {
    SCOPED_TRACE("put area of " + std::to_string(chunk) + " bytes (0: a stringbuf)");
    std::stringbuf whole;
    torva_test::ChunkedBuf chunked(Bytes(), chunk == 0 ? 1 : chunk);
    opstream os(chunk == 0 ? static_cast<std::streambuf*>(&whole) : &chunked);
    os << texts << parts;
    EXPECT_TRUE(os.good());
    EXPECT_EQ(Hex(chunk == 0 ? whole.str() : chunked.output()), Hex(expectedBuf.str()));
  }
}

// Strings read inside a container come back as operator>> reads them one by one (cut at a zero),
// whether the get area holds them whole (a stringbuf, chunks of 64) or ends inside one.
TEST(StdForms, StringsReadInsideContainersAsOneByOne) {
  using std::string;
  const std::vector<string> texts = {"",
                                     "a",
                                     string("\0b", 2),
                                     "abcd",
                                     string("abc\0efg", 7),
                                     string("abcdefgh\0jklmno", 16),
                                     string(17, 'q'),
                                     "last"};
  std::stringbuf written;
  opstream out(&written);
  out.writeWord32(static_cast<std::uint32_t>(texts.size()));
  for (const string& t : texts) {
    out.writeWord32(static_cast<std::uint32_t>(t.size()));  // every character, zeros too
    out.writeBytes(t.data(), t.size());
  }
  const string bytes = written.str();
  std::vector<string> oneByOne;
  {
    std::stringbuf sb(bytes);
    ipstream is(&sb);
    is.readWord32();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      string s;
      is >> s;
      oneByOne.push_back(s);
    }
    ASSERT_TRUE(is.good());
  }
  EXPECT_EQ(oneByOne[2], "");  // cut at the zero
  for (const std::size_t chunk : {0, 3, 16, 64}) {
    SCOPED_TRACE("get area of " + std::to_string(chunk) + " bytes (0: a stringbuf)");
    std::stringbuf whole(bytes);
    torva_test::ChunkedBuf chunked(bytes, chunk == 0 ? 1 : chunk);
    ipstream is(chunk == 0 ? static_cast<std::streambuf*>(&whole) : &chunked);
    std::vector<string> read;
    is >> read;
    EXPECT_TRUE(is.good());
    EXPECT_EQ(read, oneByOne);
  }
}

// Declaring the copy constructor suppresses the implicit move, so building one from a temporary
// copies and throws. That is how the test below gets a variant without a value.
struct ThrowsOnCopy {
  ThrowsOnCopy() = default;
  ThrowsOnCopy(const ThrowsOnCopy&) { throw 1; }
};
// Gives the type an inserter so that a variant with this alternative can be streamed. It writes
// nothing, and a valueless variant has no alternative to pass to it.
opstream& operator<<(opstream& os, const ThrowsOnCopy&) { return os; }

TEST(StdForms, ValuesThatHaveNoFormFailTheWrite) {
  using namespace std::chrono;
  // 300 * 366 days is 109,800 days, while a signed 64-bit count of nanoseconds reaches about
  // 106,751 days from 1970. 2^63 is one more than the largest int64.
  const struct {
    const char* name;
    std::function<void(opstream&)> write;
  } kCases[] = {
      {"time point beyond 2262",
       [](opstream& os) { os << time_point<system_clock, hours>(hours(300 * 366 * 24)); }},
      {"unsigned count above int64",
       [](opstream& os) { os << duration<std::uint64_t>(std::uint64_t{1} << 63); }},
      {"valueless variant",
       [](opstream& os) {
         std::variant<int, ThrowsOnCopy> v;
         try {
           // emplace destroys the int before it builds the new alternative, so the exception
           // leaves neither in place.
           v.emplace<ThrowsOnCopy>(ThrowsOnCopy());
         } catch (int) {
         }
         // Checks the setup. A failed ASSERT returns from the lambda alone, and the state check in
         // the loop still runs.
         ASSERT_TRUE(v.valueless_by_exception());
         os << v;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb;
    opstream os(&sb);
    c.write(os);
    // Compares the whole state, not just fail(): badbit or eofbit beside failbit would also be an
    // error here.
    EXPECT_EQ(os.rdstate(), pstream::failbit);
  }
}

// Damage: each input fails the stream and leaves the target as it was.
TEST(StdForms, DamageFailsAndLeavesTheTarget) {
  // The inputs break at different depths. Some have a bad leading byte or count; others decode a
  // valid part first, such as the vector whose first int is whole and whose second has one byte of
  // four. There the new value has to be complete before it is stored, or the target would show the
  // part that was read.
  const struct {
    const char* name;
    Bytes data;
    std::function<bool(ipstream&)> read;  // true: the target is unchanged
  } kCases[] = {
      {"bool 02", B({0x02}),
       [](ipstream& is) {
         bool b = true;
         is >> b;
         return b;
       }},
      {"int cut short", B({0x01, 0x02}),
       [](ipstream& is) {
         int i = 7;
         is >> i;
         return i == 7;
       }},
      {"optional 02", B({0x02, 0x01}),
       [](ipstream& is) {
         std::optional<char> o = 'k';
         is >> o;
         return o == 'k';
       }},
      {"variant index 2 of 2", B({0x02, 0, 0, 0, 0x41}),
       [](ipstream& is) {
         std::variant<char, bool> v = true;
         is >> v;
         return v.index() == 1;
       }},
      {"array count 3 for 2", B({0x03, 0, 0, 0, 1, 0, 2, 0, 3, 0}),
       [](ipstream& is) {
         // Three whole shorts follow the count, so the input is refused for its count alone, which
         // must equal the array's size.
         std::array<short, 2> a{5, 6};
         is >> a;
         return a[0] == 5 && a[1] == 6;
       }},
      {"set repeats an element", B({0x02, 0, 0, 0, 'a', 'a'}),
       [](ipstream& is) {
         std::set<char> s{'z'};
         is >> s;
         return s == std::set<char>{'z'};
       }},
      {"map repeats a key", B({0x02, 0, 0, 0, 'k', 1, 'k', 0}),
       [](ipstream& is) {
         // The key comes twice with different values, 1 and then 0. Keeping either pair would hide
         // the damage, so the map stays empty.
         std::unordered_map<char, bool> m;
         is >> m;
         return m.empty();
       }},
      {"vector element cut short", B({0x02, 0, 0, 0, 1, 0, 0, 0, 2}),
       [](ipstream& is) {
         std::vector<int> v{9};
         is >> v;
         return v == std::vector<int>{9};
       }},
      {"list of bool with a 5", B({0x02, 0, 0, 0, 1, 5}),
       [](ipstream& is) {
         std::list<bool> l;
         is >> l;
         return l.empty();
       }},
      {"tuple cut short", B({0x01, 'x'}),
       [](ipstream& is) {
         // The bool and the char are present and differ from the target's, and the int is absent.
         // The comparison shows that no leading member was assigned early.
         std::tuple<bool, char, int> t{false, 'a', 1};
         is >> t;
         return t == std::make_tuple(false, 'a', 1);
       }},
      {"duration too large for its count", B({0, 0, 0, 0, 1, 0, 0, 0}),
       [](ipstream& is) {
         // The eight bytes are 2^32, whose low 32 bits are zero. Plain truncation to int32 would
         // store 0, which the check for 3 catches.
         std::chrono::duration<std::int32_t> d(3);
         is >> d;
         return d.count() == 3;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(kHeader + c.data);
    ipstream is(&sb);
    EXPECT_TRUE(c.read(is));
    EXPECT_TRUE(is.fail());
  }
}

// ---- smart pointers ------------------------------------------------------------------------

using shapes::Box;
using shapes::Circle;
using shapes::Shape;

// A node held through shared_ptrs, with a weak back edge so that a cycle can be released.
class Node : public torva::TStreamableBase {
 public:
  Node() { ++Live(); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() override { --Live(); }
  static int& Live() {
    static int live = 0;
    return live;
  }
  std::int32_t value = 0;
  std::shared_ptr<Node> next;
  std::vector<std::shared_ptr<Node>> children;
  std::unique_ptr<Node> own;
};

// Write and Read must take the same members in the same order, because the bytes carry no member
// names. A node is written in place where it is first met, so the numbers of shared nodes depend
// on this order too.
class NodeStreamer : public torva::TStreamerOf<Node> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(opstream& os) override {
    os << obj().value << obj().next << obj().children << obj().own;
  }
  void Read(ipstream& is, std::uint32_t) override {
    is >> obj().value >> obj().next >> obj().children >> obj().own;
  }
};

class SmartPointers : public ::testing::Test {
 protected:
  // The destructor's body runs before the members go, so leftover shapes are deleted while their
  // classes are still registered.
  ~SmartPointers() override { Shape::DeleteAll(); }
  shapes::Registrations registrations;
  torva::TStreamableRegistration<Node, NodeStreamer> node{"Node"};
};

TEST_F(SmartPointers, SharedObjectsKeepOneOwner) {
  auto shared = std::make_shared<Node>();
  shared->value = 7;
  auto root = std::make_shared<Node>();
  root->children = {shared, shared, nullptr};
  root->next = shared;
  root->own = std::make_unique<Node>();
  root->own->value = 9;

  std::stringbuf sb;
  opstream os(&sb);
  // shared is met inside root, so the second top-level pointer turns into a back-reference.
  os << root << shared;
  ASSERT_TRUE(os.good());
  // Bytes of the first two levels: a record, then back-references by number.
  EXPECT_EQ(Hex(sb.str().substr(kHeader.size(), 10)), "02 5B 04 00 00 00 4E 6F 64 65");

  // Declared outside the block so that they outlive the stream, which holds a share of its own
  // while it exists.
  std::shared_ptr<Node> back;
  std::shared_ptr<Node> again;
  {
    ipstream is(&sb);
    is >> back >> again;
    ASSERT_TRUE(is.good());
  }
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->children.size(), 3u);
  EXPECT_EQ(back->children[0], back->children[1]);
  EXPECT_EQ(back->children[0], back->next);
  EXPECT_EQ(back->children[2], nullptr);
  EXPECT_EQ(again, back->next);
  EXPECT_EQ(again->value, 7);
  // One owner: the stream is gone, and these are the only shares.
  EXPECT_EQ(again.use_count(), 4);  // again, next and two children
  // Pointer equality would also hold for two control blocks over one address, which would delete
  // the node twice. Ordering before the other in neither direction proves one control block.
  EXPECT_FALSE(again.owner_before(back->next) || back->next.owner_before(again));
  ASSERT_NE(back->own, nullptr);
  EXPECT_EQ(back->own->value, 9);
}

// Programs built against the first 1.x headers read shared_ptrs through ReadSharedObject, which
// hands out a copy of the stream's owner.
TEST_F(SmartPointers, TheEarlierEntryPointGivesTheSameOwner) {
  auto shared = std::make_shared<Node>();
  std::stringbuf sb;
  opstream os(&sb);
  os << shared << shared;
  ASSERT_TRUE(os.good());

  std::shared_ptr<torva::TStreamableBase> first;
  std::shared_ptr<torva::TStreamableBase> second;
  {
    ipstream is(&sb);
    const std::type_info* type = nullptr;
    first = torva::detail::ReadSharedObject(is, type);
    EXPECT_EQ(type, &typeid(Node));
    // The second pointer is a back-reference, so this call must find the owner made by the first
    // instead of creating another.
    second = torva::detail::ReadSharedObject(is, type);
    EXPECT_TRUE(is.good());
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.use_count(), 2);  // the stream's share went with it
}

TEST_F(SmartPointers, CyclesComeBackAsCycles) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  a->next = b;
  b->next = a;  // a cycle through shared_ptrs
  std::stringbuf sb;
  opstream os(&sb);
  os << a;
  // Leaves b -> a as the one remaining link, so both nodes are freed when the locals go. The bytes
  // are already in sb.
  a->next.reset();  // release the written cycle

  std::shared_ptr<Node> back;
  {
    ipstream is(&sb);
    is >> back;
    ASSERT_TRUE(is.good());
  }
  ASSERT_NE(back->next, nullptr);
  EXPECT_EQ(back->next->next, back);
  back->next->next.reset();  // and the one read (a leak is reported under ASan otherwise)
}

TEST_F(SmartPointers, PolymorphicTargetsAndWrongClasses) {
  auto circle = std::make_shared<Circle>();
  circle->r = 3;
  std::stringbuf sb;
  opstream os(&sb);
  // Gives a circle's record, a back-reference to it through another static type, and a box's
  // record. The temporary box is deleted at the end of this statement.
  os << std::shared_ptr<Shape>(circle) << circle << std::unique_ptr<Shape>(new Box);
  {
    // Reads a copy of the bytes, so that the second block can start again at the header.
    std::stringbuf bytes(sb.str());
    ipstream is(&bytes);
    std::shared_ptr<Shape> shape;
    std::shared_ptr<Circle> same;
    std::unique_ptr<Shape> box;
    is >> shape >> same >> box;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(shape.get(), same.get());
    EXPECT_EQ(same->r, 3);
    EXPECT_NE(dynamic_cast<Box*>(box.get()), nullptr);
  }
  {
    std::stringbuf bytes(sb.str());
    ipstream is(&bytes);
    std::unique_ptr<Box> wrong;
    is >> wrong;  // a circle: not a box, kept by the stream and deleted with it
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(wrong, nullptr);
  }
  // What was read has been deleted by now with its pointers or streams, and the temporary box went
  // earlier; circle remains.
  EXPECT_EQ(Shape::Live().size(), 1u);  // the one written
}

// A unique_ptr takes only an object its own record brings.
TEST_F(SmartPointers, SecondOwnersAreRefused) {
  // Writing n twice gives a record and then a back-reference, so the three cases have the same
  // bytes and differ in the pointer types that read them.
  const struct {
    const char* name;
    std::function<void(opstream&, const std::shared_ptr<Node>&)> write;
    std::function<void(ipstream&)> read;
  } kCases[] = {
      {"unique, then unique again",
       [](opstream& os, const std::shared_ptr<Node>& n) { os << n << n; },
       [](ipstream& is) {
         std::unique_ptr<Node> first, second;
         is >> first >> second;
         EXPECT_NE(first, nullptr);
         EXPECT_EQ(second, nullptr);
       }},
      {"unique, then shared", [](opstream& os, const std::shared_ptr<Node>& n) { os << n << n; },
       [](ipstream& is) {
         std::unique_ptr<Node> first;
         std::shared_ptr<Node> second;
         is >> first >> second;
         EXPECT_EQ(second, nullptr);
       }},
      {"shared, then unique", [](opstream& os, const std::shared_ptr<Node>& n) { os << n << n; },
       [](ipstream& is) {
         std::shared_ptr<Node> first;
         std::unique_ptr<Node> second;
         is >> first >> second;
         EXPECT_EQ(second, nullptr);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb;
    opstream os(&sb);
    c.write(os, std::make_shared<Node>());
    ipstream is(&sb);
    c.read(is);
    EXPECT_TRUE(is.fail());
  }
}

// A unique_ptr's object deleted by its owner leaves its address free for the next object the
// stream builds: that one's record gets an owner of its own, and a later reference to the deleted
// object (whose number still stands in the table) is refused rather than handed the new one.
TEST_F(SmartPointers, AnAddressFreedByAUniqueOwnerIsNotConfused) {
  auto first = std::make_shared<Node>();
  auto second = std::make_shared<Node>();
  second->value = 5;
  std::stringbuf sb;
  opstream os(&sb);
  os << first << second << first;
  ASSERT_TRUE(os.good());

  ipstream is(&sb);
  std::unique_ptr<Node> unique;
  is >> unique;
  ASSERT_NE(unique, nullptr);
  unique.reset();  // its address is likely to be the next object's
  std::shared_ptr<Node> shared;
  is >> shared;
  ASSERT_TRUE(is.good());
  ASSERT_NE(shared, nullptr);
  // The value 5 marks the second record's node; the first one holds 0.
  EXPECT_EQ(shared->value, 5);
  std::shared_ptr<Node> stale;
  is >> stale;
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(stale, nullptr);
}

// Every truncation of a graph of smart pointers fails cleanly, and whatever the stream built is
// deleted (the leak checker of the sanitizer build watches this).
TEST_F(SmartPointers, EveryTruncationFailsWithoutLeaks) {
  auto root = std::make_shared<Node>();
  root->own = std::make_unique<Node>();
  root->own->next = std::make_shared<Node>();
  // Children are written before own, so the shared node's record comes with the first child, and
  // own->next becomes the back-reference. Some cuts therefore fall inside a reference.
  root->children = {root->own->next, std::make_shared<Node>()};
  std::stringbuf sb;
  opstream os(&sb);
  os << root;
  const Bytes all = sb.str();
  // Starts after a whole header and stops one byte short of the full stream, so the root's record
  // is missing or unfinished in each pass.
  for (std::size_t cut = kHeader.size(); cut < all.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::stringbuf part(all.substr(0, cut));
    ipstream is(&part);
    std::shared_ptr<Node> back;
    is >> back;
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(back, nullptr);
  }
}

}  // namespace

namespace ownership {

using shapes::Circle;
using shapes::Shape;

// The bytes `write` puts out, followed by `more`.
Bytes WrittenThen(const std::function<void(opstream&)>& write, const Bytes& more) {
  std::stringbuf sb;
  {
    opstream os(&sb);
    write(os);
    EXPECT_TRUE(os.good());
  }
  return sb.str().substr(kHeader.size()) + more;
}

const Bytes kFirstObject = B({0x01, 0x01, 0x00, 0x00, 0x00});  // a back-reference to number 1

// Five bytes that name the program's object must not hand it to a smart pointer: the input
// decides what a back-reference names.
TEST_F(SmartPointers, ABackReferenceNeverHandsTheProgramsObjectToASmartPointer) {
  Circle circle;
  const Bytes pointer =
      WrittenThen([&](opstream& os) { os << static_cast<Shape*>(&circle); }, kFirstObject);
  const Bytes value = WrittenThen([&](opstream& os) { os << circle; }, kFirstObject);
  const struct {
    const char* name;
    const Bytes& bytes;
    bool inPlace;
    bool unique;
  } kCases[] = {
      {"raw pointer, then shared_ptr", pointer, false, false},
      {"raw pointer, then unique_ptr", pointer, false, true},
      {"filled in place, then shared_ptr", value, true, false},
      {"filled in place, then unique_ptr", value, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(kHeader + c.bytes);
    Circle target;  // on the stack: freeing it would be the fault
    Shape* raw = nullptr;
    {
      ipstream is(&sb);
      if (c.inPlace) {
        is >> target;
      } else {
        is >> raw;
      }
      ASSERT_TRUE(is.good());
      if (c.unique) {
        std::unique_ptr<Shape> taken;
        is >> taken;
        EXPECT_EQ(taken, nullptr);
      } else {
        std::shared_ptr<Shape> taken;
        is >> taken;
        EXPECT_EQ(taken, nullptr);
      }
      EXPECT_TRUE(is.fail());
    }
    // The stream is gone and the program's object is still its own.
    EXPECT_EQ(Shape::Live().count(c.inPlace ? &target : raw), 1u);
    delete raw;
  }
}

TEST_F(SmartPointers, SharedTemporariesWrittenInALoopStayDistinct) {
  std::stringbuf sb;
  {
    opstream os(&sb);
    for (std::int32_t r = 1; r <= 3; ++r) {
      auto circle = std::make_shared<Circle>();
      circle->r = r;
      os << std::static_pointer_cast<Shape>(circle);
    }
    ASSERT_TRUE(os.good());
  }
  ipstream is(&sb);
  std::shared_ptr<Shape> read[3];
  is >> read[0] >> read[1] >> read[2];
  ASSERT_TRUE(is.good());
  for (std::int32_t r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    auto* circle = dynamic_cast<Circle*>(read[r - 1].get());
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->r, r);
  }
}

// A class name that is not registered deep inside a read throws; every object that read built
// is deleted with the stream, which is bad afterwards.
TEST_F(SmartPointers, AReadThatThrowsLeavesNothingBehind) {
  const std::size_t before = Shape::Live().size();
  std::vector<std::unique_ptr<Shape>> chain;
  for (int i = 0; i < 50; ++i) chain.emplace_back(new Circle);
  chain.emplace_back(new shapes::Stranger);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->next = chain[i + 1].get();
  std::vector<std::shared_ptr<Shape>> shared;
  for (int i = 0; i < 3; ++i) shared.push_back(std::make_shared<Circle>());
  shared.push_back(std::make_shared<shapes::Stranger>());
  std::stringbuf raw, smart, unique;
  {
    const torva::TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> known(
        "TStranger");
    opstream toRaw(&raw);
    opstream toSmart(&smart);
    opstream toUnique(&unique);
    toRaw << static_cast<const torva::TStreamableBase*>(chain.front().get());
    toSmart << shared;
    toUnique << chain;
  }
  const std::size_t written = Shape::Live().size();
  const struct {
    const char* name;
    std::stringbuf& bytes;
    std::function<void(ipstream&)> read;
  } kCases[] = {
      {"a raw pointer's chain", raw,
       [](ipstream& is) {
         Shape* p = nullptr;
         is >> p;
       }},
      {"shared_ptrs in a vector", smart,
       [](ipstream& is) {
         std::vector<std::shared_ptr<Shape>> v;
         is >> v;
       }},
      {"unique_ptrs in a vector, linked", unique,
       [](ipstream& is) {
         std::vector<std::unique_ptr<Shape>> v;
         is >> v;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool observe : {false, true}) {
      std::stringbuf sb(c.bytes.str());
      {
        ipstream is(&sb);
        is.rawPointersObserve(observe);
        EXPECT_THROW(c.read(is), torva::xmsg);
        EXPECT_TRUE(is.bad());
      }
      EXPECT_EQ(Shape::Live().size(), written);
    }
  }
  chain.clear();
  shared.clear();
  EXPECT_EQ(Shape::Live().size(), before);
}

// Owners in a container, raw links between them reaching cells before their owners do.
TEST_F(SmartPointers, OwnersAndObserversComeBackAsWritten) {
  std::vector<std::unique_ptr<Shape>> cells;
  for (std::int32_t i = 0; i < 6; ++i) {
    cells.emplace_back(new Circle);
    static_cast<Circle*>(cells.back().get())->r = i;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i]->next = cells[(i + 2) % cells.size()].get();  // ahead of its owner
    cells[i]->peer = cells[(i + 5) % cells.size()].get();  // behind it
  }
  std::stringbuf sb;
  {
    opstream os(&sb);
    os << cells;
  }
  const std::size_t written = Shape::Live().size();
  {
    std::stringbuf bytes(sb.str());
    ipstream is(&bytes);  // by default a raw pointer owns, so the vector cannot take the cell
    std::vector<std::unique_ptr<Shape>> back;
    is >> back;
    EXPECT_TRUE(is.fail());
    EXPECT_TRUE(back.empty());
  }
  EXPECT_GE(Shape::Live().size(), written);  // the raw pointers' cells are the program's
  cells.clear();
  Shape::DeleteAll();

  // Written again, read with raw pointers observing.
  for (std::int32_t i = 0; i < 6; ++i) {
    cells.emplace_back(new Circle);
    static_cast<Circle*>(cells.back().get())->r = i;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i]->next = cells[(i + 2) % cells.size()].get();
    cells[i]->peer = cells[(i + 5) % cells.size()].get();
  }
  std::stringbuf again;
  {
    opstream os(&again);
    os << cells;
  }
  std::vector<std::unique_ptr<Shape>> back;
  {
    ipstream is(&again);
    EXPECT_FALSE(is.rawPointersObserve(true));
    is >> back;
    ASSERT_TRUE(is.good());
  }
  ASSERT_EQ(back.size(), cells.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<Circle*>(back[i].get())->r, static_cast<std::int32_t>(i));
    EXPECT_EQ(back[i]->next, back[(i + 2) % back.size()].get());
    EXPECT_EQ(back[i]->peer, back[(i + 5) % back.size()].get());
  }
  EXPECT_EQ(Shape::Live().size(), 2 * cells.size());  // nothing more, nothing less
}

TEST_F(SmartPointers, ObservingStreamsDeleteWhatNoOwnerTookAndRefuseSecondOwners) {
  Circle a;
  Circle b;
  a.next = &b;  // b's record goes out inside a's
  std::stringbuf sb;
  {
    opstream os(&sb);
    os << static_cast<Shape*>(&a);
    sb.sputn(kFirstObject.data(), static_cast<std::streamsize>(kFirstObject.size()));  // a
    const Bytes second = B({0x01, 0x02, 0x00, 0x00, 0x00});                            // b
    sb.sputn(second.data(), static_cast<std::streamsize>(second.size()));
    sb.sputn(second.data(), static_cast<std::streamsize>(second.size()));
  }
  const std::size_t before = Shape::Live().size();
  {
    ipstream is(&sb);
    is.rawPointersObserve(true);
    Shape* raw = nullptr;
    std::shared_ptr<Shape> shared;
    std::unique_ptr<Shape> first, second;
    is >> raw >> shared >> first;  // a observed, then shared; b then taken by a unique_ptr
    ASSERT_TRUE(is.good());
    EXPECT_EQ(shared.get(), raw);
    EXPECT_EQ(first.get(), raw->next);
    is >> second;  // b again: a second owner
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Shape::Live().size(), before + 2);
  }
  EXPECT_EQ(Shape::Live().size(), before);  // a went with the last share, b with its owner

  // Nothing takes either: both are deleted with the stream.
  std::stringbuf plain;
  {
    opstream os(&plain);
    os << static_cast<Shape*>(&a);
  }
  {
    ipstream is(&plain);
    is.rawPointersObserve(true);
    Shape* raw = nullptr;
    is >> raw;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(Shape::Live().size(), before + 2);
  }
  EXPECT_EQ(Shape::Live().size(), before);
}

TEST_F(SmartPointers, WeakPointersShareTheOwnersRead) {
  auto circle = std::make_shared<Circle>();
  circle->r = 7;
  std::weak_ptr<Circle> weak = circle;
  std::stringbuf sb;
  {
    opstream os(&sb);
    os << weak << circle << std::weak_ptr<Circle>();
    ASSERT_TRUE(os.good());
  }
  EXPECT_EQ(Hex(sb.str().substr(kHeader.size(), 1)), "02");  // the weak_ptr carried the record
  std::weak_ptr<Circle> back;
  std::weak_ptr<Circle> expired = circle;
  {
    std::shared_ptr<Circle> owner;
    ipstream is(&sb);
    is >> back >> owner >> expired;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(back.lock(), owner);
    EXPECT_EQ(owner->r, 7);
    EXPECT_TRUE(expired.expired());  // null read
  }
  EXPECT_TRUE(back.expired());  // the stream and the one owner are gone
}

}  // namespace ownership

namespace ownership {

// A record whose unique_ptr names the record's own object: taking it would make the object own
// itself, which nothing could ever delete.
TEST_F(SmartPointers, AnObjectCannotOwnItselfWhereRawPointersObserve) {
  Node node;
  std::stringbuf sb;
  {
    opstream os(&sb);
    os << static_cast<torva::TStreamableBase*>(&node);
  }
  Bytes bytes = sb.str();
  ASSERT_EQ(Hex(bytes.substr(bytes.size() - 2)), "00 5D");  // own: null, then the suffix
  bytes = bytes.substr(0, bytes.size() - 2) + kFirstObject + B({0x5D});
  std::stringbuf in(bytes);
  ipstream is(&in);
  is.rawPointersObserve(true);
  Node* read = nullptr;
  is >> read;
  EXPECT_TRUE(is.fail());  // the stream deletes the object (LeakSanitizer checks)
}

}  // namespace ownership

namespace ownership {

// Registered only while it is written.
class LateNode : public Node {};
class LateNodeStreamer : public torva::TStreamerOf<LateNode> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(opstream&) override {}
  void Read(ipstream&, std::uint32_t) override {}
};

// Reads that fail or throw part way hand nothing to their targets: every object they built goes
// with them, those in cycles of shared_ptrs included, whichever rule raw pointers follow.
TEST_F(SmartPointers, AFailedReadLeavesNoCycleBehind) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  a->next = b;  // a and b name each other; b names itself too, and a's own node names a
  b->next = a;
  b->children = {b, std::make_shared<Node>()};
  a->own = std::make_unique<Node>();
  a->own->next = a;
  std::stringbuf cycles, throwing;
  {
    const torva::TStreamableRegistration<LateNode, LateNodeStreamer> late{"LateNode"};
    opstream os(&cycles);
    os << std::vector<std::shared_ptr<Node>>{a, b};
    auto self = std::make_shared<Node>();
    self->next = self;
    self->children = {std::make_shared<LateNode>()};
    opstream toThrowing(&throwing);
    toThrowing << self;
    self->next.reset();
  }
  const int written = Node::Live();
  for (bool observe : {false, true}) {
    SCOPED_TRACE(observe ? "raw pointers observe" : "raw pointers own");
    const Bytes all = cycles.str();
    for (std::size_t cut = kHeader.size(); cut < all.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::stringbuf part(all.substr(0, cut));
      {
        ipstream is(&part);
        is.rawPointersObserve(observe);
        std::vector<std::shared_ptr<Node>> back;
        is >> back;
        EXPECT_TRUE(is.fail());
      }
      EXPECT_EQ(Node::Live(), written);
    }
    std::stringbuf thrown(throwing.str());
    {
      ipstream is(&thrown);
      is.rawPointersObserve(observe);
      std::shared_ptr<Node> back;
      EXPECT_THROW(is >> back, torva::xmsg);
      EXPECT_EQ(back, nullptr);
    }
    EXPECT_EQ(Node::Live(), written);
  }
  a->next.reset();
  b->children.clear();
  a->own.reset();
}

// The objects a staged read (a container, a pair) built are deleted with the staging when it
// fails: a back-reference read afterwards must not reach one.
TEST_F(SmartPointers, NoBackReferenceNamesAnObjectAFailedReadFreed) {
  using Owned = std::unique_ptr<Shape>;
  const auto twoCircles = [](auto&& container) {
    container.emplace_back(new Circle);
    container.emplace_back(new Circle);
  };
  // Two elements written where three are counted, the third (after `key`, if any) a damaged
  // pointer tag.
  const auto countedThree = [](Bytes body, const Bytes& key) {
    body[0] = 3;
    return body + key + B({0x07});
  };
  std::vector<Owned> vector;
  twoCircles(vector);
  std::map<int, Owned> map;
  map[1].reset(new Circle);
  map[2].reset(new Circle);
  std::pair<Owned, Owned> pair(new Circle, nullptr);
  const struct {
    const char* name;
    Bytes bytes;
    std::function<void(ipstream&)> read;
  } kCases[] = {
      {"vector of unique_ptrs",
       countedThree(WrittenThen([&](opstream& os) { os << vector; }, {}), {}),
       [](ipstream& is) {
         std::vector<Owned> v;
         is >> v;
       }},
      {"map to unique_ptrs",
       countedThree(WrittenThen([&](opstream& os) { os << map; }, {}), B({3, 0, 0, 0})),
       [](ipstream& is) {
         std::map<int, Owned> m;
         is >> m;
       }},
      {"pair of unique_ptrs",  // the second pointer's tag damaged
       [&] {
         Bytes body = WrittenThen([&](opstream& os) { os << pair; }, {});
         body.back() = 0x07;
         return body;
       }(),
       [](ipstream& is) {
         std::pair<Owned, Owned> p;
         is >> p;
       }},
  };
  const std::size_t before = Shape::Live().size();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool observe : {false, true}) {
      SCOPED_TRACE(observe ? "raw pointers observe" : "raw pointers own");
      std::stringbuf sb(kHeader + c.bytes + kFirstObject);
      ipstream is(&sb);
      is.rawPointersObserve(observe);
      c.read(is);
      ASSERT_TRUE(is.fail());
      EXPECT_EQ(Shape::Live().size(), before);  // the staging has deleted what it held
      is.clear();
      Shape* raw = nullptr;
      is >> raw;
      EXPECT_TRUE(is.fail());
      EXPECT_EQ(raw, nullptr);
    }
  }
}

}  // namespace ownership
