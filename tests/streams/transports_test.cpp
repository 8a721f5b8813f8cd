// SPDX-License-Identifier: MIT
// One round-trip body over every transport (transports.h): the classic primitives and the
// persistent types built on them, every standard-type form, declared classes, a shared cyclic
// graph and the longest chain one stream carries. Each is written through the transport and
// through a std::stringbuf, must deliver the same bytes through both, and must read back equal,
// leaving nothing unread.
//
// A program of its own: the declared classes stay in the type registry for the life of the
// program. Run with an 8 MiB stack limit on the main thread (see CMakeLists.txt).
#include <torva/declared.h>
#include <torva/pstream_std.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "std_forms.h"
#include "support/persist.h"
#include "test_shapes.h"
#include "transports.h"

namespace {

using shapes::Box;
using shapes::Circle;
using shapes::Shape;
using torva::ipstream;
using torva::opstream;
using torva_test::Bytes;

#ifdef TORVA_TEST_CHAIN
constexpr std::size_t kDeepest = TORVA_TEST_CHAIN;
#else
constexpr std::size_t kDeepest = 65534;  // the most objects one stream carries
#endif

// Whether `written` and `expected` are the same bytes; else where they first differ.
::testing::AssertionResult SameBytes(const Bytes& written, const Bytes& expected) {
  if (written == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "written " << written.size() << " bytes, expected "
                                       << expected.size() << "; first difference at byte " << at;
}

template <class Transport>
class Transports : public ::testing::Test {
 protected:
  void TearDown() override { Shape::DeleteAll(); }

  // Writes with `write` through this transport and through a std::stringbuf, checks that both
  // delivered the same bytes, then reads those through this transport with `read`, which must
  // leave the stream good with every byte taken.
  template <class WriteFn, class ReadFn>
  void RoundTrip(WriteFn write, ReadFn read) {
    const Bytes expected = torva_test::StringTransport().Write(write);
    const Bytes written = transport_.Write(write);
    ASSERT_TRUE(SameBytes(written, expected));
    transport_.Read(written, [&](ipstream& is) {
      read(is);
      EXPECT_TRUE(is.good());
      is.readByte();
      EXPECT_TRUE(is.fail()) << "bytes left unread";
    });
  }

  Transport transport_;
  shapes::Registrations registrations_;
};

using AllTransports = ::testing::Types<torva_test::StringTransport, torva_test::ChunkedTransport,
                                       torva_test::UnbufferedTransport, torva_test::FileTransport>;

struct TransportNames {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same<T, torva_test::StringTransport>::value) return "StringBuf";
    if (std::is_same<T, torva_test::ChunkedTransport>::value) return "Chunked";
    if (std::is_same<T, torva_test::UnbufferedTransport>::value) return "Unbuffered";
    return "File";
  }
};

TYPED_TEST_SUITE(Transports, AllTransports, TransportNames);

// ---- classic primitives and the persistent types built on them ------------------------------

TYPED_TEST(Transports, ClassicPrimitives) {
  const std::string longText(300, 'l');     // more than a one-byte length could say
  const std::string hugeText(200000, 'h');  // more than one step of a bounded read
  const torva::TDate date(25, 12, 1995);
  const torva::TTime time(date, 12, 34, 56);
  this->RoundTrip(
      [&](opstream& os) {
        os.writeByte(0xAB);
        os.writeBytes("a\0b", 3);
        os.fwriteBytes("xyz", 3);
        os.writeWord16(0x1234);
        os.writeWord32(0x12345678);
        os.writeWord32(0xCAFEF00D);  // read back as a word
        os.writeString(nullptr);
        os.fwriteString("");
        os.writeString("ab");
        os.fwriteString(longText.c_str());
        os.writeString("toolong");
        os << torva::string(hugeText) << torva::string();
        os << date << time << torva::TPoint(-1, 2) << torva::TSize(3, 4) << torva::TRect(1, 2, 3, 4)
           << torva::TPointL(1, -2) << torva::TPointF(1.5f, -2.0f) << torva::TResId(100);
      },
      [&](ipstream& is) {
        EXPECT_EQ(is.readByte(), 0xAB);
        char three[3] = {};
        is.readBytes(three, sizeof three);
        EXPECT_EQ(Bytes(three, 3), Bytes("a\0b", 3));
        is.freadBytes(three, sizeof three);
        EXPECT_EQ(Bytes(three, 3), "xyz");
        EXPECT_EQ(is.readWord16(), 0x1234);
        EXPECT_EQ(is.readWord32(), 0x12345678u);
        EXPECT_EQ(is.readWord(), 0xCAFEF00Du);
        EXPECT_EQ(std::unique_ptr<char[]>(is.readString()), nullptr);
        const std::unique_ptr<char[]> empty(is.freadString());
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty.get(), "");
        char ab[3] = {};
        EXPECT_STREQ(is.readString(ab, sizeof ab), "ab");
        const std::unique_ptr<char[]> longBack(is.freadString());
        ASSERT_NE(longBack, nullptr);
        EXPECT_EQ(longBack.get(), longText);
        // Too long for the caller's buffer: the characters stay, after the length.
        char small[4] = {};
        EXPECT_EQ(is.readString(small, sizeof small), nullptr);
        EXPECT_TRUE(is.good());
        char rest[7] = {};
        is.readBytes(rest, sizeof rest);
        EXPECT_EQ(Bytes(rest, 7), "toolong");
        torva::string hugeBack;
        torva::string emptyBack = "old";
        is >> hugeBack >> emptyBack;
        EXPECT_EQ(hugeBack, hugeText);
        EXPECT_EQ(emptyBack, "");
        torva::TDate dateBack;
        torva::TTime timeBack;
        torva::TPoint point;
        torva::TSize size;
        torva::TRect rect;
        torva::TPointL pointl;
        torva::TPointF pointf;
        torva::TResId resid(1);
        is >> dateBack >> timeBack >> point >> size >> rect >> pointl >> pointf >> resid;
        EXPECT_EQ(dateBack, date);
        EXPECT_EQ(timeBack, time);
        EXPECT_EQ(point, torva::TPoint(-1, 2));
        EXPECT_EQ(size, torva::TSize(3, 4));
        EXPECT_EQ(rect, torva::TRect(1, 2, 3, 4));
        EXPECT_EQ(pointl, torva::TPointL(1, -2));
        EXPECT_EQ(pointf, torva::TPointF(1.5f, -2.0f));
        EXPECT_EQ(resid, torva::TResId(100));
      });
}

// ---- standard-type forms --------------------------------------------------------------------

// Every form of the table in one stream, one after the other, so that the small transports split
// them at every kind of place.
TYPED_TEST(Transports, StandardTypeForms) {
  this->RoundTrip(
      [](opstream& os) {
        torva_test::ForEachStdForm(
            [&](const char*, const auto& value, const char*) { os << value; });
      },
      [](ipstream& is) {
        torva_test::ForEachStdForm([&](const char* name, const auto& value, const char*) {
          std::decay_t<decltype(value)> back{};
          is >> back;
          EXPECT_TRUE(back == value) << name;
        });
      });
}

// ---- declared classes -----------------------------------------------------------------------

struct Leaf : torva::TStreamableBase {
  std::uint8_t value = 0;
};
const torva::TDeclaredClass<Leaf> kLeaf("TTransportLeaf", 1, {{"value", &Leaf::value}});

// One member of every declared form.
struct Record : torva::TStreamableBase {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int8_t i8 = 0;
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  bool flag = false;
  float f32 = 0;
  double f64 = 0;
  std::string text;
  torva::TDate date;
  torva::TTime time;
  torva::TPoint point;
  torva::TSize size;
  torva::TRect rect;
  torva::TPointL pointl;
  torva::TPointF pointf;
  torva::TResId resid{1};
  std::vector<std::string> words;
  std::optional<std::int32_t> maybe;
  Leaf leaf;
  Record* next = nullptr;
  std::vector<Leaf*> leaves;

  // Every member held by value, for comparing two records.
  auto Values() const {
    return std::tie(u8, u16, u32, u64, i8, i16, i32, i64, flag, f32, f64, text, date, time, point,
                    size, rect, pointl, pointf, resid, words, maybe, leaf.value);
  }
};
const torva::TDeclaredClass<Record> kRecord(
    "TTransportRecord", 1,
    {{"u8", &Record::u8},         {"u16", &Record::u16},     {"u32", &Record::u32},
     {"u64", &Record::u64},       {"i8", &Record::i8},       {"i16", &Record::i16},
     {"i32", &Record::i32},       {"i64", &Record::i64},     {"flag", &Record::flag},
     {"f32", &Record::f32},       {"f64", &Record::f64},     {"text", &Record::text},
     {"date", &Record::date},     {"time", &Record::time},   {"point", &Record::point},
     {"size", &Record::size},     {"rect", &Record::rect},   {"pointl", &Record::pointl},
     {"pointf", &Record::pointf}, {"resid", &Record::resid}, {"words", &Record::words},
     {"maybe", &Record::maybe},   {"leaf", &Record::leaf},   {"next", &Record::next},
     {"leaves", &Record::leaves}});

TYPED_TEST(Transports, DeclaredClasses) {
  Leaf shared;
  shared.value = 7;
  Record first;
  first.u8 = 0xAB, first.u16 = 0x1234, first.u32 = 0x12345678, first.u64 = 0x0102030405060708;
  first.i8 = -2, first.i16 = -3, first.i32 = -4, first.i64 = -0x1122334455667788;
  first.flag = true, first.f32 = 1.5f, first.f64 = -2.25, first.text = "first";
  first.date = torva::TDate(25, 12, 1995), first.time = torva::TTime(first.date, 1, 2, 3);
  first.point = {-1, 2}, first.size = {3, 4}, first.rect = {1, 2, 3, 4};
  first.pointl = {5, -6}, first.pointf = {0.5f, -8.0f}, first.resid = torva::TResId(100);
  first.words = {"a", "", "bc"}, first.maybe = -9, first.leaf.value = 9;
  first.leaves = {&shared, nullptr, &shared};
  Record second;
  second.text = "second";
  second.maybe = std::nullopt;
  second.leaves = {&shared};
  first.next = &second;
  second.next = &first;  // a cycle

  this->RoundTrip([&](opstream& os) { os << static_cast<const torva::TStreamableBase*>(&first); },
                  [&](ipstream& is) {
                    Record* back = nullptr;
                    is >> back;
                    ASSERT_NE(back, nullptr);
                    ASSERT_NE(back->next, nullptr);
                    Record* secondBack = back->next;
                    EXPECT_EQ(secondBack->next, back);
                    EXPECT_TRUE(back->Values() == first.Values());
                    EXPECT_TRUE(secondBack->Values() == second.Values());
                    ASSERT_EQ(back->leaves.size(), 3u);
                    ASSERT_EQ(secondBack->leaves.size(), 1u);
                    Leaf* leafBack = back->leaves[0];
                    ASSERT_NE(leafBack, nullptr);
                    EXPECT_EQ(leafBack->value, 7);
                    EXPECT_EQ(back->leaves[1], nullptr);
                    EXPECT_EQ(back->leaves[2], leafBack);
                    EXPECT_EQ(secondBack->leaves[0], leafBack);
                    delete leafBack;
                    delete secondBack;
                    delete back;
                  });
}

// ---- object graphs --------------------------------------------------------------------------

// The graph reachable from `root`, numbered in the order a breadth-first walk meets its shapes
// (null is 0): each shape's class, label, values and the numbers of its next and peer. Two graphs
// have the same text exactly when they have the same shape. No recursion, for the deep chain.
std::string Describe(const Shape* root) {
  std::unordered_map<const Shape*, std::size_t> number{{nullptr, 0}};
  std::vector<const Shape*> order;
  const auto numberOf = [&](const Shape* s) {
    const auto found = number.emplace(s, number.size());
    if (found.second) order.push_back(s);
    return found.first->second;
  };
  numberOf(root);
  std::string text;
  for (std::size_t i = 0; i < order.size(); ++i) {  // the walk appends to `order`
    const Shape* s = order[i];
    if (const auto* c = dynamic_cast<const Circle*>(s)) {
      text += "circle " + std::to_string(c->x) + ' ' + std::to_string(c->y) + ' ' +
              std::to_string(c->r);
    } else if (const auto* b = dynamic_cast<const Box*>(s)) {
      text += "box " + std::to_string(b->left) + ' ' + std::to_string(b->top) + ' ' +
              std::to_string(b->right) + ' ' + std::to_string(b->bottom);
    }
    text += " '" + s->label + "' -> " + std::to_string(numberOf(s->next)) + ", " +
            std::to_string(numberOf(s->peer)) + '\n';
  }
  return text;
}

TYPED_TEST(Transports, SharedCyclicGraph) {
  // Twenty shapes of both classes on a ring of `next`, each with a peer further back or ahead.
  constexpr std::size_t kCount = 20;
  std::vector<Shape*> ring;
  for (std::size_t i = 0; i < kCount; ++i) {
    Shape* s = nullptr;
    if (i % 2 == 0) {
      auto* c = new Circle;
      c->x = static_cast<std::int32_t>(i), c->y = -1, c->r = 3;
      s = c;
    } else {
      auto* b = new Box;
      b->left = static_cast<std::int32_t>(i), b->top = 1, b->right = 2, b->bottom = -3;
      s = b;
    }
    s->label = "shape " + std::to_string(i);
    ring.push_back(s);
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    ring[i]->next = ring[(i + 1) % kCount];
    ring[i]->peer = ring[(i * 7) % kCount];
  }
  const std::string expected = Describe(ring[0]);

  this->RoundTrip([&](opstream& os) { os << ring[0] << ring[5] << static_cast<Shape*>(nullptr); },
                  [&](ipstream& is) {
                    Shape* root = nullptr;
                    Shape* fifth = nullptr;
                    Shape* none = ring[0];
                    is >> root >> fifth >> none;
                    EXPECT_EQ(Describe(root), expected);
                    Shape* walk = root;
                    for (int i = 0; i < 5 && walk != nullptr; ++i) walk = walk->next;
                    EXPECT_EQ(fifth, walk);  // a back-reference to the one already read
                    EXPECT_EQ(none, nullptr);
                  });
}

// ---- a streamer that writes through the stream's buffer as well as through the stream ------

// A node whose streamer puts some of its bytes through rdbuf() between the stream's own writes:
// raw runs short and long (more than a few kilobytes), single bytes, and a nested record.
struct RawNode : torva::TStreamableBase {
  std::uint32_t id = 0;
  RawNode* child = nullptr;
};

std::string RawRun(std::uint32_t id) { return std::string(id % 2 == 0 ? 5 : 9000, 'a' + id % 26); }

class RawNodeStreamer : public torva::TStreamerOf<RawNode> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(opstream& os) override {
    const std::string run = RawRun(obj().id);
    os.writeWord32(obj().id);
    os.rdbuf()->sputc('<');
    os.rdbuf()->sputn(run.data(), static_cast<std::streamsize>(run.size()));
    os << obj().child;
    os.rdbuf()->sputc('>');
    os.writeByte(0x7E);
  }
  void Read(ipstream& is, std::uint32_t) override {
    obj().id = is.readWord32();
    std::string run(RawRun(obj().id).size() + 1, '\0');
    is.readBytes(run.data(), run.size());
    EXPECT_EQ(run, '<' + RawRun(obj().id));
    is >> obj().child;
    EXPECT_EQ(is.readByte(), '>');
    EXPECT_EQ(is.readByte(), 0x7E);
  }
};
const torva::TStreamableRegistration<RawNode, RawNodeStreamer> kRawNode("TTransportRawNode");

TYPED_TEST(Transports, StreamerWritingThroughItsBufferKeepsItsBytesInOrder) {
  std::vector<RawNode> nodes(6);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    nodes[i].id = i + 1;
    nodes[i].child = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  }
  this->RoundTrip([&](opstream& os) { os << &nodes[0] << &nodes[3]; },
                  [&](ipstream& is) {
                    RawNode* root = nullptr;
                    RawNode* fourth = nullptr;
                    is >> root >> fourth;
                    std::uint32_t id = 1;
                    for (RawNode* n = root; n != nullptr; n = n->child) EXPECT_EQ(n->id, id++);
                    EXPECT_EQ(id, nodes.size() + 1);
                    ASSERT_NE(root, nullptr);
                    EXPECT_EQ(fourth, root->child->child->child);
                    while (root != nullptr) delete std::exchange(root, root->child);
                  });
}

TYPED_TEST(Transports, DeepestChain) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &limit), 0);
  EXPECT_LE(limit.rlim_cur, 8u * 1024 * 1024) << "run through ctest, with ulimit -s 8192";

  // kDeepest circles, each nesting the next one's record in its own (next and peer alike).
  std::vector<Shape*> links;
  for (std::size_t i = 0; i < kDeepest; ++i) {
    auto* c = new Circle;
    c->x = static_cast<std::int32_t>(i + 1);
    links.push_back(c);
  }
  links.push_back(nullptr);
  for (std::size_t i = 0; i < kDeepest; ++i) links[i]->next = links[i]->peer = links[i + 1];
  const std::string expected = Describe(links[0]);

  this->RoundTrip([&](opstream& os) { os << links[0]; },
                  [&](ipstream& is) {
                    Shape* back = nullptr;
                    is >> back;
                    EXPECT_TRUE(Describe(back) == expected);
                  });
}

}  // namespace
