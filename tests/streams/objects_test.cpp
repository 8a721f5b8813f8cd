// SPDX-License-Identifier: MIT
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "stream_helpers.h"
#include "support/exceptions.h"
#include "test_shapes.h"
#include "transports.h"

namespace torva {
namespace {

using shapes::Box;
using shapes::Circle;
using shapes::Shape;
using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;
using torva_test::kHeader100;

// Checks how objects are written through an opstream and read back through an ipstream: the exact
// bytes of a record, pointer graphs, older formats, damaged input, the limit on object numbers and
// the lookup of classes by name. Most tests write raw Shape pointers into a string buffer and
// compare either the bytes or the graph that comes back. The fixture keeps the shape classes
// registered while a test runs, and shapes still in Shape::Live() are deleted in TearDown. The
// Registry tests do without the fixture, because they make their own records and one of them needs
// to start with no registry at all.
class Objects : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone but before the fixture's members are
  // destroyed, so the shapes deleted here are heap objects left by the test and their classes are
  // still registered.
  void TearDown() override { Shape::DeleteAll(); }

  // Reads one object pointer from `bytes`.
  Shape* ReadPointer(const Bytes& bytes, int* state = nullptr) {
    // The buffer and the stream end with this call, but the object read does not: it stays in
    // Shape::Live() until TearDown or the test deletes it.
    std::stringbuf sb(bytes);
    ipstream is(&sb);
    Shape* p = nullptr;
    is >> p;
    // Taken after the extraction, so a caller that starts its variable at -1 also sees that the
    // state was really stored.
    if (state != nullptr) *state = is.rdstate();
    return p;
  }

  shapes::Registrations registrations;
};

// Low byte first, as the stream writes its words: 0xABCD becomes CD AB 00 00. The top byte needs
// no mask, since shifting a 32-bit value right by 24 leaves eight bits.
Bytes Word32(std::uint32_t v) {
  return B({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
            static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
}

// A Box record's data with all four coordinates 0, an empty label and the given pointers.
Bytes BoxData(const Bytes& next, const Bytes& peer) {
  // The fifth word is the length of the empty label. `next` and `peer` are complete pointer
  // encodings, so a caller passes a single 0 for null or a tag followed by an object number for a
  // back-reference.
  return Word32(0) + Word32(0) + Word32(0) + Word32(0) + Word32(0) + next + peer;
}

TEST_F(Objects, RecordBytesAreExact) {
  auto* box = new Box;
  std::stringbuf sb;
  opstream os(&sb);
  os << static_cast<Shape*>(box) << static_cast<Shape*>(box) << static_cast<Shape*>(nullptr);
  ASSERT_TRUE(os.good());
  // Tag 02 announces a new object, 5B opens its record, then come the name length as a word, the
  // name, data version 2, the data and the closing 5D. The second pointer to the box is tag 01
  // with object number 1, and the null pointer is the single byte 00.
  const Bytes record = B({0x02, 0x5B, 0x04, 0, 0, 0, 'T', 'B', 'o', 'x', 0x02, 0, 0, 0}) +
                       BoxData(B({0}), B({0})) + B({0x5D});
  EXPECT_EQ(Hex(sb.str()), Hex(kHeader + record + B({0x01, 0x01, 0, 0, 0}) + B({0x00})));

  // A string buffer keeps separate read and write positions, so the reader starts at the header
  // although the writer stands at the end.
  ipstream is(&sb);
  // `c` starts out pointing at the box, so the null check below proves that reading tag 00 stores
  // a null.
  Shape *a = nullptr, *b = nullptr, *c = box;
  is >> a >> b >> c;
  EXPECT_TRUE(is.good());
  ASSERT_NE(dynamic_cast<Box*>(a), nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(a->versionRead, 2u);
}

TEST_F(Objects, GraphRoundTripKeepsShape) {
  // A cycle (c1 <-> b1), a shared object (c2 from two places) and a self pointer.
  auto* c1 = new Circle;
  auto* b1 = new Box;
  auto* c2 = new Circle;
  c1->x = -5, c1->y = 7, c1->r = 1 << 30, c1->label = "first";
  b1->left = 1, b1->top = 2, b1->right = 3, b1->bottom = -4, b1->label = "box";
  c2->label = "shared";
  c1->next = b1, c1->peer = c2;
  b1->next = c1, b1->peer = c2;
  c2->next = c2;

  std::stringbuf sb;
  opstream os(&sb);
  os << static_cast<Shape*>(c1);
  ASSERT_TRUE(os.good());

  ipstream is(&sb);
  Shape* root = nullptr;
  is >> root;
  ASSERT_TRUE(is.good());
  auto* r1 = dynamic_cast<Circle*>(root);
  ASSERT_NE(r1, nullptr);
  auto* rb = dynamic_cast<Box*>(r1->next);
  ASSERT_NE(rb, nullptr);
  auto* r2 = dynamic_cast<Circle*>(r1->peer);
  ASSERT_NE(r2, nullptr);
  // These compare addresses, not contents: a reader that built a second copy for a back-reference
  // would match on the labels and still fail here.
  EXPECT_EQ(rb->next, r1);
  EXPECT_EQ(rb->peer, r2);
  EXPECT_EQ(r2->next, r2);
  EXPECT_EQ(r2->peer, nullptr);
  EXPECT_EQ(r1->x, -5);
  EXPECT_EQ(r1->y, 7);
  EXPECT_EQ(r1->r, 1 << 30);
  EXPECT_EQ(r1->label, "first");
  EXPECT_EQ(rb->bottom, -4);
  EXPECT_EQ(rb->label, "box");
  EXPECT_EQ(r2->label, "shared");
  EXPECT_EQ(r1->versionRead, 1u);
  EXPECT_EQ(rb->versionRead, 2u);
  EXPECT_EQ(Shape::Live().size(), 6u);  // three written, three read
}

TEST_F(Objects, ObjectByValueThenPointedTo) {
  // An object written by value has no 02 tag and starts straight at 5B, yet it takes number 1 all
  // the same, so the pointer that follows is the five-byte back-reference.
  Box box;
  box.label = "v";
  std::stringbuf sb;
  opstream os(&sb);
  os << static_cast<const TStreamableBase&>(box) << static_cast<Shape*>(&box);
  const Bytes record = B({0x5B, 0x04, 0, 0, 0, 'T', 'B', 'o', 'x', 0x02, 0, 0, 0}) + Word32(0) +
                       Word32(0) + Word32(0) + Word32(0) + Word32(1) + B({'v'}) + B({0, 0, 0x5D});
  EXPECT_EQ(Hex(sb.str()), Hex(kHeader + record + B({0x01, 0x01, 0, 0, 0})));

  ipstream is(&sb);
  // The reader has to enter the caller's own object under number 1. The back-reference then
  // resolves to `into`, and no new Box is built.
  Box into;
  Shape* again = nullptr;
  is >> static_cast<TStreamableBase&>(into) >> again;
  EXPECT_TRUE(is.good());
  EXPECT_EQ(into.label, "v");
  EXPECT_EQ(again, &into);  // filled in place, then referred to
}

// In both records `next` is a back-reference to object 1, the box being read, so it must be in the
// reader's table before its data is read. Version 0 carries no data version and the streamer is
// given 0; the 0x100 record carries 7, which must arrive unchanged.
TEST_F(Objects, OlderFormatsRead) {
  // Version 0: no header, no data version, one-byte string lengths, two-byte back-references.
  const Bytes v0 = B({0x02, 0x5B, 0x04, 'T', 'B', 'o', 'x'}) + Word32(0) + Word32(0) + Word32(0) +
                   Word32(0) + B({0x01, 'z'}) + B({0x01, 0x01, 0x00}) + B({0x00}) + B({0x5D});
  // Version 0x100: header and data version, but one-byte string lengths.
  const Bytes v100 = kHeader100 + B({0x02, 0x5B, 0x04, 'T', 'B', 'o', 'x'}) + Word32(7) +
                     Word32(0) + Word32(0) + Word32(0) + Word32(0) + B({0x01, 'z'}) +
                     B({0x01, 0x01, 0x00, 0x00, 0x00}) + B({0x00}) + B({0x5D});
  const struct {
    const char* name;
    Bytes bytes;
    std::uint32_t dataVersion;
  } kCases[] = {{"version 0", v0, 0}, {"version 0x100", v100, 7}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int state = -1;
    Shape* p = ReadPointer(c.bytes, &state);
    EXPECT_EQ(state, 0);
    ASSERT_NE(dynamic_cast<Box*>(p), nullptr);
    EXPECT_EQ(p->label, "z");
    EXPECT_EQ(p->next, p);
    EXPECT_EQ(p->peer, nullptr);
    EXPECT_EQ(p->versionRead, c.dataVersion);
  }
}

TEST_F(Objects, DamagedRecordsFailCleanly) {
  const Bytes boxPrefix = B({0x02, 0x5B, 0x04, 0, 0, 0, 'T', 'B', 'o', 'x', 0x02, 0, 0, 0});
  // All 128 characters that the length 0x80 announces are present, so this case fails on the
  // length itself and not on running out of input.
  const Bytes longName = B({0x02, 0x5B, 0x80, 0, 0, 0}) + Bytes(128, 'N');
  // The cases split by how far the reader gets. Without a known tag the caller's pointer is left
  // alone; once a tag is accepted, a failure before an object exists stores null. In the last case
  // a Box has been built before its data runs out, so one object is expected and the pointer is
  // not checked. The name with a zero inside is followed by a full valid Box record, so a
  // comparison that stopped at the zero would wrongly find TBox.
  const struct {
    const char* name;
    Bytes payload;
    bool keepsCallerPointer;  // else null
    std::size_t built;        // objects created
  } kCases[] = {
      {"tag 03", B({0x03}), true, 0},
      {"no tag", B({}), true, 0},
      {"prefix byte wrong", B({0x02, 0x5C}), false, 0},
      {"empty name", B({0x02, 0x5B, 0, 0, 0, 0}), false, 0},
      {"null name", B({0x02, 0x5B, 0xFF, 0xFF, 0xFF, 0xFF}), false, 0},
      {"name of 128 characters", longName, false, 0},
      {"name cut short", B({0x02, 0x5B, 0x04, 0, 0, 0, 'T', 'B'}), false, 0},
      {"back-reference never read", B({0x01, 0x01, 0, 0, 0}), false, 0},
      {"back-reference far out", B({0x01, 0xFF, 0xFF, 0, 0}), false, 0},
      {"back-reference cut short", B({0x01, 0x01}), false, 0},
      {"back-reference to object 0", B({0x01, 0, 0, 0, 0}), false, 0},
      {"name with a zero inside",
       B({0x02, 0x5B, 0x0A, 0, 0, 0}) + Bytes("TBox\0junk!", 10) + Word32(2) +
           BoxData(B({0}), B({0})) + B({0x5D}),
       false, 0},
      {"data cut short", boxPrefix + Word32(1), false, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(kHeader + c.payload);
    ipstream is(&sb);
    // The sentinel is a live shape too, which is why the count below is c.built + 1.
    Box sentinel;
    Shape* p = &sentinel;
    is >> p;
    EXPECT_EQ(is.rdstate(), pstream::failbit);
    if (c.keepsCallerPointer) {
      TStreamableBase* base = &sentinel;
      // The first stream has already failed, so readObjectPointer gets a fresh buffer and stream
      // to show that it leaves its argument alone and also returns it.
      std::stringbuf sb2(kHeader + c.payload);
      ipstream is2(&sb2);
      EXPECT_EQ(is2.readObjectPointer(base), &sentinel);
      EXPECT_EQ(base, &sentinel);
    } else if (c.built == 0) {
      EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(Shape::Live().size(), c.built + 1);
    // The sentinel is a local, so it is taken out of the live set while DeleteAll frees the heap
    // objects, and put back before its own destructor runs.
    Shape::Live().erase(&sentinel);
    Shape::DeleteAll();
    Shape::Live().insert(&sentinel);
  }
}

TEST_F(Objects, WrongSuffixKeepsTheObject) {
  auto* box = new Box;
  std::stringbuf out;
  opstream os(&out);
  os << static_cast<Shape*>(box);
  Bytes bytes = out.str();
  // The last byte is the record's closing 5D. By the time it is checked the object is complete, so
  // the caller gets both the failure bit and the object.
  bytes.back() = 0x5C;
  int state = 0;
  Shape* p = ReadPointer(bytes, &state);
  EXPECT_EQ(state, pstream::failbit);
  EXPECT_NE(dynamic_cast<Box*>(p), nullptr);
}

// A record of a class the stream has read before (found in its cache of classes) ends as the
// first one does: the object kept with failbit for a wrong suffix, its number taken either way.
TEST_F(Objects, ARecordOfAClassReadBeforeEndsAsTheFirstDoes) {
  auto* outer = new Box;
  auto* inner = new Box;
  outer->next = inner;
  inner->peer = outer;
  std::stringbuf out;
  opstream os(&out);
  os << static_cast<Shape*>(outer) << static_cast<Shape*>(inner);
  const Bytes full = out.str();
  const std::size_t innerEnd = full.size() - 8;  // ']', the outer peer, ']', the second pointer
  ASSERT_EQ(Hex(full.substr(innerEnd)), "5D 00 5D 01 02 00 00 00");
  const struct {
    const char* name;
    std::size_t at;  // the byte changed
  } kCases[] = {
      {"the inner record's suffix", innerEnd},
      {"the outer record's suffix", innerEnd + 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = full;
    bytes[c.at] = 0x5C;
    std::stringbuf sb(bytes);
    ipstream is(&sb);
    Shape* p = nullptr;
    is >> p;
    EXPECT_EQ(is.rdstate(), pstream::failbit);
    ASSERT_NE(dynamic_cast<Box*>(p), nullptr);
    EXPECT_NE(dynamic_cast<Box*>(p->next), nullptr);
    EXPECT_EQ(p->next->peer, p);
    Shape::Live().erase(outer);
    Shape::Live().erase(inner);
    Shape::DeleteAll();
    Shape::Live().insert(outer);
    Shape::Live().insert(inner);
  }
}

// A stream buffer over `bytes` whose get area ends at `end`, where it throws for more.
class ThrowingBuffer : public std::streambuf {
 public:
  ThrowingBuffer(Bytes bytes, std::size_t end) : bytes_(std::move(bytes)) {
    setg(&bytes_[0], &bytes_[0], &bytes_[0] + end);
  }

 protected:
  int_type underflow() override { throw std::runtime_error("buffer"); }

 private:
  Bytes bytes_;
};

// An exception from the buffer in a record of a class read before, at its data version or at its
// suffix, makes the stream bad and leaves the record's object to the stream, which deletes it.
TEST_F(Objects, BufferThrowingInARecordOfAClassReadBefore) {
  auto* outer = new Box;
  auto* inner = new Box;
  outer->next = inner;
  std::stringbuf out;
  opstream os(&out);
  os << static_cast<Shape*>(outer);
  const Bytes full = out.str();
  const std::size_t innerStart = full.find("TBox", full.find("TBox") + 4) + 4;
  const struct {
    const char* name;
    std::size_t end;
  } kCases[] = {
      {"at the data version", innerStart},
      {"at the suffix", full.size() - 3},  // ']', the outer peer, ']'
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(full[c.end - 1], c.end == innerStart ? 'x' : '\0');  // the name's end, the peer
    const std::size_t before = Shape::Live().size();
    ThrowingBuffer sb(full, c.end);
    {
      ipstream is(&sb);
      Shape* p = nullptr;
      EXPECT_THROW(is >> p, std::runtime_error);
      EXPECT_TRUE(is.bad());
    }
    EXPECT_EQ(Shape::Live().size(), before);
  }
}

TEST_F(Objects, EveryTruncationFails) {
  auto* c1 = new Circle;
  auto* b1 = new Box;
  c1->label = "abc", c1->next = b1, b1->peer = c1, b1->next = b1;
  std::stringbuf out;
  opstream os(&out);
  os << static_cast<Shape*>(c1);
  const Bytes full = out.str();
  // Each proper prefix is tried, from no bytes at all through cuts inside the header, a name, a
  // word or a nested record, up to the whole stream less its last byte.
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    int state = 0;
    ReadPointer(full.substr(0, n), &state);
    EXPECT_NE(state & (pstream::failbit | pstream::eofbit), 0);
    // Each round deletes what the cut stream left half read. The two written shapes are kept out
    // of that and go back into the set, so that TearDown frees them once.
    Shape::Live().erase(c1);
    Shape::Live().erase(b1);
    Shape::DeleteAll();
    Shape::Live().insert(c1);
    Shape::Live().insert(b1);
  }
}

// Every single-byte corruption of a valid stream reads to an end without crashing: a clean
// state, a failure bit, or the unregistered-class exception for a damaged name.
TEST_F(Objects, SingleByteCorruptionsEndCleanly) {
  std::vector<std::unique_ptr<Shape>> graph;
  for (int i = 0; i < 40; ++i) {
    graph.emplace_back(i % 2 ? static_cast<Shape*>(new Box) : new Circle);
    graph.back()->label = "obj" + std::to_string(i);
  }
  for (std::size_t i = 0; i < graph.size(); ++i) {
    graph[i]->next = i + 1 < graph.size() ? graph[i + 1].get() : nullptr;
    graph[i]->peer = graph[(i * 7) % graph.size()].get();
  }
  std::stringbuf out;
  opstream os(&out);
  os << graph[0].get();
  const Bytes valid = out.str();
  std::set<Shape*> written;
  for (const auto& shape : graph) written.insert(shape.get());

  std::size_t failed = 0;
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (int flip : {0x01, 0x80, 0xFF}) {
      Bytes damaged = valid;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      {
        // The stream first: it deletes what a read that threw had built.
        std::stringbuf in(damaged);
        ipstream is(&in);
        Shape* p = nullptr;
        try {
          is >> p;
        } catch (const xmsg&) {
          ++failed;
        }
        if (!is.good()) ++failed;
      }
      for (auto it = Shape::Live().begin(); it != Shape::Live().end();) {
        Shape* s = *it++;
        if (written.count(s) == 0) delete s;
      }
    }
  }
  EXPECT_GT(failed, valid.size());  // most damage is noticed
  EXPECT_EQ(Shape::Live().size(), graph.size());
}

TEST_F(Objects, UnregisteredClassThrowsItsName) {
  shapes::Stranger stranger;
  std::stringbuf sb;
  opstream os(&sb);
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>(
      [&] { os << static_cast<Shape*>(&stranger); },
      "Attempt to stream unregistered type 'shapes::Stranger'"));
  EXPECT_TRUE(os.good());
  // Prefix and name went out before the lookup.
  EXPECT_EQ(sb.str().substr(0, 7), kHeader + B({0x02, 0x5B}));

  const Bytes unknown = kHeader + B({0x02, 0x5B, 0x04, 0, 0, 0, 't', 'b', 'o', 'x', 0x77});
  std::stringbuf in(unknown);
  ipstream is(&in);
  Shape* p = nullptr;
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>([&] { is >> p; },
                                                  "Attempt to stream unregistered type 'tbox'"));
  EXPECT_TRUE(is.bad());  // as an iostream whose extraction throws
  is.clear();
  EXPECT_EQ(is.readByte(), 0x77);          // positioned after the name
  EXPECT_TRUE(Shape::Live().size() == 1);  // the stranger only: nothing was built
}

TEST_F(Objects, UnregisteredClassCanFailTheStreamInstead) {
  const Bytes unknown = kHeader + B({0x02, 0x5B, 0x04, 0, 0, 0, 't', 'b', 'o', 'x', 0x77});
  std::stringbuf in(unknown);
  ipstream is(&in);
  // The call returns the setting it replaces: false for a new stream, then true once it has been
  // turned on.
  EXPECT_FALSE(is.failOnUnregisteredType(true));  // the default: throw
  EXPECT_TRUE(is.failOnUnregisteredType(true));
  // This value is only compared and never dereferenced; it makes the null check below show that
  // the failed read stored a null.
  Shape* p = reinterpret_cast<Shape*>(&is);  // anything but null
  EXPECT_NO_THROW(is >> p);
  EXPECT_EQ(is.rdstate(), pstream::failbit);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(Shape::Live().empty());

  // The setting belongs to that one stream.
  std::stringbuf again(unknown);
  ipstream other(&again);
  EXPECT_THROW(other >> p, xmsg);
}

// A stream that ends hands its emptied tables to the next stream of its direction on the thread;
// nothing it held or was told carries over.
TEST_F(Objects, StreamsOneAfterAnotherEachStartAfresh) {
  auto* box = new Box;
  // Each call makes its own stream. If the table of written objects carried over, the second
  // result would hold a back-reference where the first has the whole box.
  const auto write = [&] {
    std::stringbuf sb;
    opstream os(&sb);
    os << static_cast<Shape*>(box) << static_cast<Shape*>(box);
    EXPECT_TRUE(os.good());
    return sb.str();
  };
  const Bytes first = write();
  EXPECT_EQ(Hex(write()), Hex(first));  // the box is new to the second stream: written in full

  // The object read is left in Shape::Live() for TearDown; only the state is returned, since that
  // is what the checks compare.
  const auto read = [](const Bytes& bytes, bool failOnUnregistered) {
    std::stringbuf sb(bytes);
    ipstream is(&sb);
    if (failOnUnregistered) is.failOnUnregisteredType(true);
    Shape* p = nullptr;
    is >> p;
    return is.rdstate();
  };
  const Bytes unknown = kHeader + B({0x02, 0x5B, 0x04, 0, 0, 0, 't', 'b', 'o', 'x', 0x77});
  EXPECT_EQ(read(unknown, true), pstream::failbit);
  EXPECT_THROW(read(unknown, false), xmsg);  // the setting went with its stream
  EXPECT_EQ(read(first, false), 0);
  // Numbering starts again: object 1 of the stream before is not this stream's.
  EXPECT_EQ(read(kHeader + B({0x01, 0x01, 0, 0, 0}), false), pstream::failbit);
}

// The record names TBox but the target is a Circle. A record can fill an existing object only if
// it is of the class the record names; BuildThing below shows the same rule by returning null when
// its cast fails.
TEST_F(Objects, ReadingIntoObjectOfAnotherClassFails) {
  std::stringbuf sb;
  opstream os(&sb);
  Box box;
  os << static_cast<const TStreamableBase&>(box);
  ipstream is(&sb);
  Circle circle;
  is >> static_cast<TStreamableBase&>(circle);
  EXPECT_EQ(is.rdstate(), pstream::failbit);
}

TEST_F(Objects, SeekRestartsNumberingOnBothSides) {
  auto* box = new Box;
  std::stringbuf sb;
  opstream os(&sb);
  os << static_cast<Shape*>(box);
  const std::streamoff second = os.tellp();
  // Seeking to the current position moves nothing. Its one visible effect is to empty the table of
  // written objects, without which the next write would be five bytes of back-reference.
  os.seekp(second);
  os << static_cast<Shape*>(box);  // written again in full, as number 1
  const Bytes bytes = sb.str();
  // The stream position counts the header, so the header's size is taken off to get the length of
  // the record alone.
  const std::size_t recordSize = static_cast<std::size_t>(second) - kHeader.size();
  EXPECT_EQ(bytes.substr(kHeader.size(), recordSize), bytes.substr(second, recordSize));

  ipstream is(&sb);
  Shape* first = nullptr;
  is >> first;
  // The reader has to restart its numbering at the same place as the writer did, or the numbers of
  // later back-references would no longer agree.
  is.seekg(second);
  Shape* again = nullptr;
  is >> again;
  EXPECT_TRUE(is.good());
  EXPECT_NE(first, again);
}

TEST_F(Objects, SeekOnFailedStreamKeepsTheTable) {
  auto* box = new Box;
  std::stringbuf sb;
  opstream os(&sb);
  os << static_cast<Shape*>(box);
  os.clear(pstream::failbit);
  // On a failed stream the seek does nothing, so the table must stay as well. The back-reference
  // after clear() shows that the box still has number 1.
  os.seekp(0, std::ios_base::end);
  os.clear();
  os << static_cast<Shape*>(box);
  EXPECT_EQ(Hex(sb.str().substr(sb.str().size() - 5)), "01 01 00 00 00");
}

// 16-bit object numbers: 65,534 objects fit in one stream; the next one fails the stream on
// either side instead of wrapping around, and what came before stays as it was.
TEST_F(Objects, OneObjectTooManyFailsBothSides) {
  // Numbers run from 1 to 65534. The vector holds one box more, and boxes[kMost] is the one that
  // must be refused.
  constexpr std::size_t kMost = 65534;
  std::vector<std::unique_ptr<Box>> boxes;
  for (std::size_t i = 0; i <= kMost; ++i) boxes.emplace_back(new Box);
  std::stringbuf sb;
  opstream os(&sb);
  for (std::size_t i = 0; i < kMost; ++i) os << static_cast<Shape*>(boxes[i].get());
  ASSERT_TRUE(os.good());
  const Bytes allowed = sb.str();
  os << static_cast<Shape*>(boxes[kMost].get());
  EXPECT_EQ(os.rdstate(), pstream::failbit);
  // The refusal comes before a byte of the record is written, so what is in the buffer remains a
  // complete stream of 65534 objects.
  EXPECT_EQ(sb.str().size(), allowed.size());
  os.clear();
  os << static_cast<Shape*>(boxes[0].get());  // earlier numbers still stand
  EXPECT_EQ(Hex(sb.str().substr(allowed.size())), "01 01 00 00 00");

  // A reader given one record more than that fails on it.
  const Bytes oneRecord = allowed.substr(kHeader.size(), (allowed.size() - kHeader.size()) / kMost);
  std::stringbuf in(allowed + oneRecord);
  ipstream is(&in);
  std::vector<Shape*> read(kMost + 1, nullptr);
  for (std::size_t i = 0; i < kMost; ++i) is >> read[i];
  ASSERT_TRUE(is.good());
  is >> read[kMost];
  EXPECT_EQ(is.rdstate(), pstream::failbit);
  boxes.clear();
}

}  // namespace
}  // namespace torva

// A class registered by hand, with its own build function, under its C++ name.
namespace rawtest {

// Counts the calls of BuildThing. Writing needs a streamer as much as reading does, so one round
// trip makes two.
int builds = 0;
int streamersAlive = 0;

class Thing : public torva::TStreamableBase {
 public:
  std::uint32_t value = 0;
};

// Written as a streamer of the old interface is: no `override`, and DataVersion not const. It
// must override all three and so be a concrete class.
class ThingStreamer : public torva::TStreamer {
 public:
  // The streamer refers to the thing without owning it, so destroying the streamer leaves the
  // object with whoever asked for it.
  explicit ThingStreamer(Thing* thing) : TStreamer(thing), thing_(thing) { ++streamersAlive; }
  ~ThingStreamer() { --streamersAlive; }
  void Read(torva::ipstream& is, std::uint32_t) { thing_->value = is.readWord32(); }
  void Write(torva::opstream& os) { os.writeWord32(thing_->value); }
  std::uint32_t DataVersion() { return 9; }

 private:
  Thing* thing_;
};

// If one of the signatures stopped matching the base, that function would no longer override its
// pure virtual counterpart and this would fail at compile time.
static_assert(!std::is_abstract<ThingStreamer>::value, "an old-interface streamer overrides all");

// A null `existing` asks for a new object and a non-null one for a streamer over that object. A
// null result means the object is of another class. The caller takes over the streamer.
torva::TStreamer* BuildThing(torva::TStreamableBase* existing) {
  ++builds;
  Thing* thing = existing != nullptr ? dynamic_cast<Thing*>(existing) : new Thing;
  return thing != nullptr ? new ThingStreamer(thing) : nullptr;
}

}  // namespace rawtest

namespace torva {
namespace {

TEST(Registry, HandMadeRecordUsesItsBuildFunction) {
  // The last two arguments are the adjustment and the tag. The tag is nonzero because a record of
  // tag 0 is not entered in the registry.
  TStreamableClass record("rawtest::Thing", &rawtest::BuildThing, 0, 1);
  rawtest::Thing thing;
  thing.value = 0xABCD;
  std::stringbuf sb;
  opstream os(&sb);
  os << &thing;
  const Bytes name = "rawtest::Thing";
  EXPECT_EQ(Hex(sb.str()), Hex(kHeader + B({0x02, 0x5B, 14, 0, 0, 0}) + name + B({9, 0, 0, 0}) +
                               B({0xCD, 0xAB, 0, 0, 0x5D})));
  ipstream is(&sb);
  TStreamableBase* back = nullptr;
  is.readObjectPointer(back);
  ASSERT_TRUE(is.good());
  // The object read belongs to the caller, and a Thing is not in the shapes' live set, so the test
  // has to free it itself.
  std::unique_ptr<rawtest::Thing> owned(dynamic_cast<rawtest::Thing*>(back));
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->value, 0xABCDu);
  EXPECT_EQ(rawtest::builds, 2);
  EXPECT_EQ(rawtest::streamersAlive, 0);  // each streamer released after its one call
}

TEST(Registry, RecordsTagsAndLifetime) {
  ASSERT_EQ(pstream::types, nullptr) << "no registration may outlive its test";
  // The tests of lookup and lifetime never call the build function, so one that returns null is
  // enough.
  auto build = [](TStreamableBase*) -> TStreamer* { return nullptr; };
  {
    TStreamableClass key("Key", build, 0, 0);
    ASSERT_NE(pstream::types, nullptr);  // a record of tag 0 creates the registry...
    EXPECT_THROW(pstream::types->Lookup(0, "Key"), xmsg);  // ...but is not in it
  }
  ASSERT_NE(pstream::types, nullptr);  // and unregisters nothing
  // The tag-0 record created the registry but was never in it, so its destructor did not remove
  // the registry and it has to be released by hand.
  pstream::releaseTypes();

  {
    auto one = std::make_unique<TStreamableClass>("Same", build, 11, 1);
    auto two = std::make_unique<TStreamableClass>("Same", build, 22, 2);
    TStreamableClass other("Other", build, 33, 1);
    // The number 5 is the tag of neither record, and the name still finds one of them. Which of
    // the two is left open; the test only requires that the other takes over when one is
    // destroyed.
    const ObjectBuilder* found = pstream::types->Lookup(5, "Same");
    EXPECT_TRUE(found == one.get() || found == two.get());
    two.reset();
    EXPECT_EQ(pstream::types->Lookup(0, "Same"), one.get());
    one.reset();
    EXPECT_THROW(pstream::types->Lookup(0, "Same"), xmsg);
    EXPECT_EQ(pstream::types->Lookup(0, "Other")->Adjustment, 33);
    EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>([&] { pstream::types->Lookup(0, "other"); },
                                                    "Attempt to stream unregistered type 'other'"));
  }
  EXPECT_EQ(pstream::types, nullptr);  // the last registered record took the registry with it
  TStreamableClass again("Again", build, 0, 3);
  ASSERT_NE(pstream::types, nullptr);
  EXPECT_NE(pstream::types->Lookup(0, "Again"), nullptr);
}

// Records are ordered by name first and then by tag, so A with tag 2 comes before B with tag 1.
// Tag 0 matches another tag under the same name: a0 and a1 are equal and neither is less than the
// other.
TEST(Registry, RecordOrderAndEquality) {
  auto build = [](TStreamableBase*) -> TStreamer* { return nullptr; };
  TStreamableClass a1("A", build, 0, 1), a2("A", build, 0, 2), a0("A", build, 0, 0),
      b1("B", build, 0, 1);
  EXPECT_TRUE(a1 == a0);
  EXPECT_FALSE(a1 == a2);
  EXPECT_TRUE(a1 < a2);
  EXPECT_FALSE(a0 < a1);
  EXPECT_FALSE(a1 < a0);
  EXPECT_TRUE(a2 < b1);
}

TEST(Registry, StreamerNameIsNull) {
  struct Plain : TStreamer {
    Plain() : TStreamer(nullptr) {}
    void Read(ipstream&, std::uint32_t) override {}
    void Write(opstream&) override {}
    std::uint32_t DataVersion() override { return 0; }
  } plain;
  EXPECT_EQ(plain.StreamableName(), nullptr);
}

// Get and put areas of at most `chunk` bytes (transports.h), so that every primitive meets the end
// of an area at every possible place.
TEST_F(Objects, SmallBufferAreasGiveTheSameBytesAndGraph) {
  // Twenty shapes of both classes on a `next` chain, each with a peer further back or ahead.
  constexpr std::size_t kCount = 20;
  std::vector<Shape*> shapes;
  for (std::size_t i = 0; i < kCount; ++i) {
    Shape* s = i % 2 == 0 ? static_cast<Shape*>(new Circle) : static_cast<Shape*>(new Box);
    s->label = "shape " + std::to_string(i);
    shapes.push_back(s);
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    shapes[i]->next = i + 1 < kCount ? shapes[i + 1] : nullptr;
    shapes[i]->peer = shapes[(i * 7) % kCount];
  }
  std::stringbuf whole;
  {
    opstream os(&whole);
    os << shapes[0];
    ASSERT_TRUE(os.good());
  }
  const Bytes expected = whole.str();

  for (std::size_t chunk : {1, 2, 3, 4, 5, 7, 64}) {
    SCOPED_TRACE(chunk);
    torva_test::ChunkedBuf out("", chunk);
    {
      opstream os(&out);
      os << shapes[0];
      EXPECT_TRUE(os.good());
    }
    EXPECT_EQ(Hex(out.output()), Hex(expected));

    torva_test::ChunkedBuf in(expected, chunk);
    ipstream is(&in);
    Shape* root = nullptr;
    is >> root;
    ASSERT_TRUE(is.good());
    std::vector<Shape*> chain;
    for (Shape* s = root; s != nullptr && chain.size() <= kCount; s = s->next) chain.push_back(s);
    ASSERT_EQ(chain.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(dynamic_cast<Circle*>(chain[i]) != nullptr, i % 2 == 0);
      EXPECT_EQ(chain[i]->label, "shape " + std::to_string(i));
      EXPECT_EQ(chain[i]->peer, chain[(i * 7) % kCount]);
    }
  }

  // A buffer without a put area that fills up after any byte holds exactly the bytes that fit,
  // and the stream fails just when some did not.
  for (std::size_t room = 0; room <= expected.size(); ++room) {
    SCOPED_TRACE("room " + std::to_string(room));
    torva_test::LimitedBuf out(room);
    opstream os(&out);
    os << shapes[0];
    ASSERT_EQ(os.good(), room == expected.size());
    ASSERT_EQ(Hex(out.bytes()), Hex(expected.substr(0, room)));
  }
}

// A graph of more bytes than the stream gathers for a buffer with no put area at a time.
std::vector<Shape*> LongChain(std::size_t count) {
  std::vector<Shape*> chain;
  for (std::size_t i = 0; i < count; ++i) {
    Shape* s = i % 2 == 0 ? static_cast<Shape*>(new Circle) : static_cast<Shape*>(new Box);
    s->label = "link " + std::to_string(i);
    chain.push_back(s);
  }
  for (std::size_t i = 0; i < count; ++i) {
    chain[i]->next = i + 1 < count ? chain[i + 1] : nullptr;
    chain[i]->peer = chain[(i * 7) % count];
  }
  return chain;
}

TEST_F(Objects, BufferWithoutPutAreaHoldsEveryByteWhenEachWriteReturns) {
  const std::vector<Shape*> first = LongChain(400);  // about 18 KB
  const std::vector<Shape*> second = LongChain(400);
  shapes::Stranger stranger;
  second[300]->peer = &stranger;  // unregistered: its write throws in the middle of the graph
  std::stringbuf whole;
  opstream expected(&whole);
  torva_test::UnbufferedBuf bare;
  opstream os(&bare);
  const auto sameSoFar = [&] {
    EXPECT_EQ(os.rdbuf(), &bare);
    EXPECT_EQ(os.rdstate(), expected.rdstate());
    ASSERT_EQ(bare.output().size(), whole.str().size());
    EXPECT_TRUE(bare.output() == whole.str());
  };
  for (opstream* s : {&expected, &os}) *s << first[0];
  sameSoFar();
  for (opstream* s : {&expected, &os}) *s << first[5];  // a back-reference alone
  sameSoFar();
  Circle lone;
  for (opstream* s : {&expected, &os}) s->writeObject(&lone);  // a bare record
  sameSoFar();
  for (opstream* s : {&expected, &os}) EXPECT_THROW(*s << second[0], xmsg);
  sameSoFar();
}

TEST_F(Objects, BufferWithoutPutAreaThatFillsUpHoldsTheBytesThatFit) {
  const std::vector<Shape*> chain = LongChain(1000);
  std::stringbuf whole;
  {
    opstream os(&whole);
    os << chain[0];
    ASSERT_TRUE(os.good());
  }
  const Bytes expected = whole.str();
  ASSERT_GT(expected.size(), 40000u);
  // Around the first pieces the stream hands over, and at the end.
  for (std::size_t room :
       {std::size_t{0}, std::size_t{5}, std::size_t{6}, std::size_t{8191}, std::size_t{8192},
        std::size_t{8197}, std::size_t{16389}, expected.size() - 1, expected.size()}) {
    SCOPED_TRACE("room " + std::to_string(room));
    torva_test::LimitedBuf out(room);
    opstream os(&out);
    os << chain[0];
    EXPECT_EQ(os.good(), room == expected.size());
    EXPECT_EQ(os.rdbuf(), &out);
    ASSERT_EQ(out.bytes().size(), room);
    EXPECT_TRUE(out.bytes() == expected.substr(0, room));
  }
}

// A shape whose streamer flushes the stream in the middle of its data.
class Flushing : public Shape {};
class FlushingStreamer : public shapes::ShapeStreamer<Flushing> {
 public:
  using ShapeStreamer::ShapeStreamer;
  std::uint32_t DataVersion() override { return 0; }
  void Write(opstream& os) override {
    os.flush();
    WriteShape(os);
  }
  void Read(ipstream& is, std::uint32_t version) override { ReadShape(is, version); }
};

TEST_F(Objects, FlushInsideAnObjectWriteToABufferThatFillsUp) {
  // The buffer takes 8 bytes: the header and 3 of the record's start. Put by put, the stream
  // fails there and the streamer never runs; through the gathering block the flush finds the
  // buffer full. Either way the stream fails (failbit) holding those 8 bytes, once each.
  const TStreamableRegistration<Flushing, FlushingStreamer> flushing("TFlushing");
  Flushing shape;
  std::stringbuf whole;
  {
    opstream os(&whole);
    os << static_cast<Shape*>(&shape);
  }
  for (const bool failSync : {false, true}) {
    SCOPED_TRACE(failSync ? "sync fails" : "sync succeeds");
    torva_test::LimitedBuf out(8);
    out.failSync = failSync;
    opstream os(&out);
    os << static_cast<Shape*>(&shape);
    EXPECT_EQ(os.rdstate(), pstream::failbit);
    EXPECT_TRUE(out.bytes() == whole.str().substr(0, 8));
  }
}

// Same layout as the Stranger, under a class of its own.
class Other : public Shape {};
// Both directions go through the shared shape functions, so the data is the label, `next` and
// `peer`, with nothing of its own.
class OtherStreamer : public shapes::ShapeStreamer<Other> {
 public:
  using ShapeStreamer::ShapeStreamer;
  std::uint32_t DataVersion() override { return 0; }
  void Write(opstream& os) override { WriteShape(os); }
  void Read(ipstream& is, std::uint32_t version) override { ReadShape(is, version); }
};

TEST_F(Objects, OneStreamFollowsChangesOfTheRegistry) {
  // Three records of the name TOdd; its registration changes between them.
  const Bytes record = B({0x02, 0x5B, 0x04, 0, 0, 0, 'T', 'O', 'd', 'd'}) + Word32(0) + Word32(0) +
                       B({0x00, 0x00, 0x5D});
  std::stringbuf sb(kHeader + record + record + record);
  ipstream is(&sb);
  Shape* first = nullptr;
  Shape* second = nullptr;
  {
    // The registration lasts only for this block. Its end withdraws the name while the stream
    // lives on, so the next read must look the name up afresh.
    const TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> odd("TOdd");
    is >> first;
  }
  {
    const TStreamableRegistration<Other, OtherStreamer> odd("TOdd");
    is >> second;
  }
  ASSERT_TRUE(is.good());
  EXPECT_NE(dynamic_cast<shapes::Stranger*>(first), nullptr);
  EXPECT_NE(dynamic_cast<Other*>(second), nullptr);
  Shape* third = nullptr;
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>([&] { is >> third; },
                                                  "Attempt to stream unregistered type 'TOdd'"));
  EXPECT_EQ(third, nullptr);
}

TEST_F(Objects, ClassNamesThatDifferOnlyPastTheirFirstBytes) {
  // Two names of one length that share their first ten bytes, records of both in turn, each
  // with as many bytes after its name as before the end: every record must find its own class.
  const auto record = [](const std::string& name) {
    // Both names are 13 characters long, so neither the length nor the first ten bytes tells them
    // apart.
    return B({0x02, 0x5B, static_cast<unsigned char>(name.size()), 0, 0, 0}) + name + Word32(0) +
           Word32(0) + B({0x00, 0x00, 0x5D});
  };
  const TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> one("TPrefixed_One");
  const TStreamableRegistration<Other, OtherStreamer> two("TPrefixed_Two");
  std::stringbuf sb(kHeader + record("TPrefixed_One") + record("TPrefixed_Two") +
                    record("TPrefixed_One") + record("TPrefixed_Two"));
  ipstream is(&sb);
  Shape* read[4] = {};
  for (Shape*& shape : read) is >> shape;
  ASSERT_TRUE(is.good());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dynamic_cast<shapes::Stranger*>(read[i]) != nullptr, i % 2 == 0);
    EXPECT_EQ(dynamic_cast<Other*>(read[i]) != nullptr, i % 2 == 1);
  }
  for (Shape* shape : read) delete shape;
}

TEST_F(Objects, OneOutputStreamFollowsChangesOfTheRegistry) {
  shapes::Stranger first;
  shapes::Stranger second;
  // The third shape has to be one the stream has not seen. A pointer to `first` would go out as a
  // back-reference, which carries no class name.
  shapes::Stranger third;
  std::stringbuf sb;
  opstream os(&sb);
  {
    const TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> odd("TOdd");
    os << static_cast<Shape*>(&first);
  }
  {
    const TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> even("TEven");
    os << static_cast<Shape*>(&second);
  }
  ASSERT_TRUE(os.good());
  // The same class goes out under whichever name is registered at the time of the write, and these
  // bytes after the name are the same for both.
  const Bytes data = Word32(0) + Word32(0) + B({0x00, 0x00, 0x5D});
  EXPECT_EQ(Hex(sb.str()), Hex(kHeader + B({0x02, 0x5B, 0x04, 0, 0, 0, 'T', 'O', 'd', 'd'}) + data +
                               B({0x02, 0x5B, 0x05, 0, 0, 0, 'T', 'E', 'v', 'e', 'n'}) + data));
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>(
      [&] { os << static_cast<Shape*>(&third); },
      "Attempt to stream unregistered type 'shapes::Stranger'"));
}

TEST_F(Objects, BackReferenceToAnotherClassFails) {
  std::stringbuf sb;
  opstream os(&sb);
  Circle circle;
  os << static_cast<Shape*>(&circle) << static_cast<Shape*>(&circle);
  ipstream is(&sb);
  Shape* first = nullptr;
  // The number refers to a Circle already in the table, but the caller asks for a Box. The reader
  // must check the class here too, and not hand out the stored address as it is.
  Box* second = nullptr;
  is >> first;
  ASSERT_TRUE(is.good());
  is >> second;
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(is.rdstate(), pstream::failbit);
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// A class without a default constructor, registered to be read into existing objects only.
class Sized : public TStreamableBase {
 public:
  // The count is required, so the registry has no way to make a Sized by itself; this is what
  // calls for kReadIntoExisting below.
  explicit Sized(std::uint32_t n) : n(n) {}
  std::uint32_t n;
};
class SizedStreamer : public TStreamerOf<Sized> {
 public:
  using TStreamerOf::TStreamerOf;
  void Read(ipstream& is, std::uint32_t) override { obj().n = is.readWord32(); }
  void Write(opstream& os) override { os.writeWord32(obj().n); }
  std::uint32_t DataVersion() override { return 0; }
};

TEST(Registry, ClassReadIntoExistingObjectsOnly) {
  const TStreamableRegistration<Sized, SizedStreamer> reg(kReadIntoExisting, "Sized");
  Sized written(42);
  std::stringbuf sb;
  opstream os(&sb);
  os << written;
  // The same object is written again in pointer form into its own buffer, since that form is the
  // one that asks the reader to create an object.
  std::stringbuf pointerBytes;
  opstream pointerOut(&pointerBytes);
  pointerOut << static_cast<const TStreamableBase*>(&written);
  ASSERT_TRUE(os.good() && pointerOut.good());

  std::stringbuf in(sb.str());
  ipstream is(&in);
  Sized into(0);
  is >> into;  // filled in place
  EXPECT_TRUE(is.good());
  EXPECT_EQ(into.n, 42u);

  std::stringbuf again(pointerBytes.str());
  ipstream pointers(&again);
  Sized* built = nullptr;
  pointers >> built;  // a record that needs a new object
  // The class is registered, so there is no exception; the stream fails because no new object can
  // be built, and the pointer is null.
  EXPECT_TRUE(pointers.fail());
  EXPECT_EQ(built, nullptr);
}

}  // namespace
}  // namespace torva
