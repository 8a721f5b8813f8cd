// SPDX-License-Identifier: MIT
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stream_helpers.h"
#include "transports.h"

namespace torva {
namespace {

using torva_test::B;
using torva_test::Bytes;
using torva_test::Hex;
using torva_test::kHeader;
using torva_test::kHeader100;

// Pins the exact bytes that opstream writes and ipstream reads for words, strings and the stream
// header, using in-memory buffers. Most tests are tables: each row builds a fresh buffer and
// stream, performs one operation, then compares the bytes or value, the stream state and what is
// left unread. Constructing an opstream already writes the five-byte header, and constructing an
// ipstream already consumes it and fixes the version, so expected output starts with kHeader and
// positions count from 5. The version found there decides how wide later words and string lengths
// are. Custom buffers with limited room or an exactly sized area drive the paths at a buffer's
// end.
TEST(OpStream, NewStreamHoldsOnlyTheHeader) {
  std::stringbuf sb;
  opstream os(&sb);
  EXPECT_EQ(Hex(sb.str()), "3A 01 01 00 00");
  EXPECT_TRUE(os.good());
}

// Multi-byte values go out lowest byte first, and a string is a four-byte length followed by its
// characters without a terminator. A null string is the length FFFFFFFF alone, which keeps it
// distinct from the empty string, whose length is 0.
TEST(OpStream, PrimitiveEncodings) {
  const struct {
    const char* name;
    std::function<void(opstream&)> write;
    // Holds only what follows the header written by the constructor, so the version row ends up
    // with the header twice, ten bytes in all.
    Bytes expected;
  } kCases[] = {
      {"byte", [](opstream& os) { os.writeByte(0xAB); }, B({0xAB})},
      {"word16", [](opstream& os) { os.writeWord16(0x1234); }, B({0x34, 0x12})},
      {"word32", [](opstream& os) { os.writeWord32(0x12345678); }, B({0x78, 0x56, 0x34, 0x12})},
      {"bytes", [](opstream& os) { os.writeBytes("a\0b", 3); }, B({0x61, 0x00, 0x62})},
      {"fbytes", [](opstream& os) { os.fwriteBytes("xyz", 3); }, B({0x78, 0x79, 0x7A})},
      {"no bytes", [](opstream& os) { os.writeBytes(nullptr, 0); }, B({})},
      {"null string", [](opstream& os) { os.writeString(nullptr); }, B({0xFF, 0xFF, 0xFF, 0xFF})},
      {"empty string", [](opstream& os) { os.writeString(""); }, B({0, 0, 0, 0})},
      {"string ab", [](opstream& os) { os.writeString("ab"); }, B({2, 0, 0, 0, 0x61, 0x62})},
      {"string stops at zero", [](opstream& os) { os.writeString("ab\0c"); },
       B({2, 0, 0, 0, 0x61, 0x62})},
      {"fstring", [](opstream& os) { os.fwriteString("ab"); }, B({2, 0, 0, 0, 0x61, 0x62})},
      {"fstring null", [](opstream& os) { os.fwriteString(nullptr); }, B({0xFF, 0xFF, 0xFF, 0xFF})},
      {"version", [](opstream& os) { os.writeVersion(); }, B({0x3A, 0x01, 0x01, 0x00, 0x00})},
      {"std::string", [](opstream& os) { os << string("ab\0c", 4); }, B({2, 0, 0, 0, 0x61, 0x62})},
      {"empty std::string", [](opstream& os) { os << string(); }, B({0, 0, 0, 0})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb;
    opstream os(&sb);
    c.write(os);
    EXPECT_EQ(Hex(sb.str()), Hex(kHeader + c.expected));
    EXPECT_TRUE(os.good());
  }
}

// A std::string goes out as its C string does, up to its first zero: every length the word tests
// split at (below 4, 4 to 7, 8 to 16, longer), with no zero and with one at each place.
TEST(OpStream, StdStringStopsAtItsFirstZero) {
  for (std::size_t length = 0; length <= 33; ++length) {
    for (std::size_t zeroAt = 0; zeroAt <= length; ++zeroAt) {
      SCOPED_TRACE("length " + std::to_string(length) + ", zero at " + std::to_string(zeroAt));
      std::string text(length, 'x');
      if (zeroAt < length) text[zeroAt] = '\0';  // zeroAt == length: none inside
      std::stringbuf viaString;
      std::stringbuf viaChars;
      opstream out(&viaString);
      opstream expected(&viaChars);
      out << text;
      // The C string path serves as the reference, so the two operators must agree on the bytes
      // without this test spelling them out.
      expected.writeString(text.c_str());
      EXPECT_TRUE(out.good());
      EXPECT_EQ(Hex(viaString.str()), Hex(viaChars.str()));
      // Also fixes the size independently of the reference: with length 8 and a zero at 3, that is
      // 5 header bytes, 4 length bytes and 3 characters, 12 in all. Without an inner zero, zeroAt
      // equals length and the whole text counts.
      EXPECT_EQ(viaString.str().size(), kHeader.size() + 4 + zeroAt);
    }
  }
}

// One read and what it must yield, for each version of the stream format.
struct ReadCase {
  const char* name;
  Bytes header;  // empty: a stream without a header (version 0)
  Bytes payload;
  std::function<std::uint32_t(ipstream&)> read;
  // Narrower results are widened to 32 bits, so one field serves bytes, words and lengths.
  std::uint32_t value;
  // The complete rdstate() value, compared exactly; 0 means that no bit at all may be set.
  int state;
  std::size_t leftOver;  // bytes still unread afterwards
};

std::uint32_t Len(ipstream& is) { return is.readStringLength(); }
std::uint32_t Word(ipstream& is) { return is.readWord(); }
// Takes ownership of the array that readString returns and frees it. Null is reported as 0xDEAD,
// because 0 already stands for an empty string.
std::uint32_t StrLenOrNull(ipstream& is) {
  std::unique_ptr<char[]> s(is.readString());
  return s ? static_cast<std::uint32_t>(std::strlen(s.get())) : 0xDEAD;
}

// The same payload can be consumed differently depending on the header: the length bytes 03 00 00
// 00 give 3 in both header versions, but 0x100 takes one byte and leaves three, while 0x101 takes
// all four. Short words yield 0 with failbit and use up the bytes that were there. A byte read at
// the end yields 0xFF with failbit, whereas a version 0 length at the end yields 0 with eofbit.
TEST(IpStream, ReadsByVersion) {
  const int kFail = pstream::failbit;
  const ReadCase kCases[] = {
      // Version 0: words are 2 bytes, lengths 1 byte.
      {"v0 word", B({}), B({0x34, 0x12, 0x99}), Word, 0x1234, 0, 1},
      {"v0 length", B({}), B({0x05, 0x00}), Len, 5, 0, 1},
      {"v0 null length", B({}), B({0xFF}), Len, 0xFFFFFFFF, 0, 0},
      {"v0 string", B({}), B({0x02, 0x61, 0x62}), StrLenOrNull, 2, 0, 0},
      {"v0 null string", B({}), B({0xFF}), StrLenOrNull, 0xDEAD, 0, 0},
      // Version 0x100: words are 4 bytes, lengths still 1 byte.
      {"v100 word", kHeader100, B({0x78, 0x56, 0x34, 0x12}), Word, 0x12345678, 0, 0},
      {"v100 length", kHeader100, B({0x03, 0x00, 0x00, 0x00}), Len, 3, 0, 3},
      {"v100 null length", kHeader100, B({0xFF}), Len, 0xFFFFFFFF, 0, 0},
      // Version 0x101: both 4 bytes.
      {"v101 word", kHeader, B({0x78, 0x56, 0x34, 0x12}), Word, 0x12345678, 0, 0},
      {"v101 length", kHeader, B({0x03, 0x00, 0x00, 0x00}), Len, 3, 0, 0},
      {"v101 null length", kHeader, B({0xFF, 0xFF, 0xFF, 0xFF}), Len, 0xFFFFFFFF, 0, 0},
      {"v101 byte FF is not null", kHeader, B({0xFF, 0, 0, 0}), Len, 0xFF, 0, 0},
      {"v101 string", kHeader, B({2, 0, 0, 0, 0x61, 0x62}), StrLenOrNull, 2, 0, 0},
      {"v101 empty string", kHeader, B({0, 0, 0, 0}), StrLenOrNull, 0, 0, 0},
      // Primitives that do not depend on the version.
      {"byte", kHeader, B({0xAB}), [](ipstream& is) { return is.readByte(); }, 0xAB, 0, 0},
      {"word16", kHeader, B({0x34, 0x12}), [](ipstream& is) { return is.readWord16(); }, 0x1234, 0,
       0},
      {"word32", kHeader, B({0x78, 0x56, 0x34, 0x12}), [](ipstream& is) { return is.readWord32(); },
       0x12345678, 0, 0},
      // Short input.
      {"byte at end", kHeader, B({}), [](ipstream& is) { return is.readByte(); }, 0xFF, kFail, 0},
      {"short word16", kHeader, B({0x34}), [](ipstream& is) { return is.readWord16(); }, 0, kFail,
       0},
      {"short word32", kHeader, B({1, 2, 3}), [](ipstream& is) { return is.readWord32(); }, 0,
       kFail, 0},
      {"short length", kHeader, B({1, 2}), Len, 0, kFail, 0},
      {"v0 length at end", B({}), B({}), Len, 0, pstream::eofbit, 0},
      {"short string", kHeader, B({5, 0, 0, 0, 0x61}), StrLenOrNull, 0xDEAD, kFail, 0},
      {"damaged length", kHeader, B({0xF0, 0xFF, 0xFF, 0xFF, 0x61, 0x62}), StrLenOrNull, 0xDEAD,
       kFail, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(c.header + c.payload);
    // The constructor reads the header here, so c.read starts at the first payload byte. In a
    // version 0 row the payload's own first byte is what the constructor meets, and it must stay
    // unread.
    ipstream is(&sb);
    const std::uint32_t value = c.read(is);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(is.rdstate(), c.state);
    // in_avail() may return -1 when nothing is left, which the cast to an unsigned type would turn
    // into a huge count, so negative results are taken as 0.
    EXPECT_EQ(static_cast<std::size_t>(sb.in_avail() < 0 ? 0 : sb.in_avail()), c.leftOver);
  }
}

// The version is settled during construction, so no row calls readVersion itself. Missing input
// and a cut header both give version 0, but they differ in state: an empty buffer sets eofbit,
// while three of the five header bytes set failbit and are consumed.
TEST(IpStream, ReadVersion) {
  const struct {
    const char* name;
    Bytes input;
    std::uint32_t version;
    int state;
    int nextByte;  // -1: none left
  } kCases[] = {
      {"current", kHeader, 0x101, 0, -1},
      {"0x100", kHeader100, 0x100, 0, -1},
      {"no header", B({0x41, 0x42}), 0, 0, 0x41},
      {"empty", B({}), 0, pstream::eofbit, -1},
      {"header cut short", B({0x3A, 0x01, 0x01}), 0, pstream::failbit, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(c.input);
    ipstream is(&sb);
    EXPECT_EQ(is.getVersion(), c.version);
    EXPECT_EQ(is.rdstate(), c.state);
    // sgetc() looks at the next byte without taking it. For the row without a header this shows
    // that 0x41 was put back or never taken, so it is still available as data.
    EXPECT_EQ(sb.sgetc(), c.nextByte < 0 ? std::char_traits<char>::eof() : c.nextByte);
  }
}

TEST(IpStream, ReadVersionOnFailedStreamGivesZero) {
  std::stringbuf sb(kHeader);
  ipstream is(&sb);
  // clear() replaces the whole state with its argument, so this call puts the stream into a bad
  // state. Construction had found version 0x101, and readVersion must reset that to 0 instead of
  // leaving the old value.
  is.clear(pstream::badbit);
  is.readVersion();
  EXPECT_EQ(is.getVersion(), 0u);
  EXPECT_EQ(sb.in_avail(), 0);  // the header was taken once, at construction
}

// The size passed includes the terminator: with 4, three characters fit and four do not. A null
// result can mean a null string, one that is too long, or short input, so a caller has to look at
// the state to tell a failure from the other two. For a string that is too long only the length is
// consumed, and its four characters remain for the caller to read or skip.
TEST(IpStream, StringIntoCallerBuffer) {
  const struct {
    const char* name;
    Bytes payload;
    // Selects freadString over readString. The two differ on short input: readString leaves the
    // characters that arrived, terminated, while freadString leaves the buffer as it was.
    bool fread;
    bool nonNull;
    const char* contents;  // buffer afterwards
    int state;
    std::size_t leftOver;
  } kCases[] = {
      {"fits", B({3, 0, 0, 0, 'a', 'b', 'c'}), false, true, "abc", 0, 0},
      {"too long stays unread", B({4, 0, 0, 0, 'a', 'b', 'c', 'd'}), false, false, "zzzz", 0, 4},
      {"null", B({0xFF, 0xFF, 0xFF, 0xFF}), false, false, "zzzz", 0, 0},
      {"short keeps what came", B({3, 0, 0, 0, 'a'}), false, false, "a", pstream::failbit, 0},
      {"f fits", B({3, 0, 0, 0, 'a', 'b', 'c'}), true, true, "abc", 0, 0},
      {"f too long", B({4, 0, 0, 0, 'a', 'b', 'c', 'd'}), true, false, "zzzz", 0, 4},
      {"f short untouched", B({3, 0, 0, 0, 'a'}), true, false, "zzzz", pstream::failbit, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(kHeader + c.payload);
    ipstream is(&sb);
    // The calls are told of four bytes only; the fifth is a terminator outside their reach, so
    // that an untouched buffer still compares as the string "zzzz".
    char buf[5] = {'z', 'z', 'z', 'z', '\0'};
    char* result = c.fread ? is.freadString(buf, 4) : is.readString(buf, 4);
    EXPECT_EQ(result != nullptr, c.nonNull);
    if (result != nullptr) {
      EXPECT_EQ(result, buf);
    }
    EXPECT_STREQ(buf, c.contents);
    EXPECT_EQ(is.rdstate(), c.state);
    EXPECT_EQ(static_cast<std::size_t>(sb.in_avail() < 0 ? 0 : sb.in_avail()), c.leftOver);
  }
}

// Both calls ask for four bytes where only two exist, and both must fail. They differ in what the
// destination holds afterwards, which callers of either may depend on.
TEST(IpStream, ShortBlockReads) {
  std::stringbuf sb(kHeader + B({'a', 'b'}));
  ipstream is(&sb);
  char dest[4] = {'w', 'x', 'y', 'z'};
  is.readBytes(dest, 4);
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(std::string(dest, 4), "abyz");  // what arrived is kept

  std::stringbuf sb2(kHeader + B({'a', 'b'}));
  ipstream is2(&sb2);
  char dest2[4] = {'w', 'x', 'y', 'z'};
  is2.freadBytes(dest2, 4);
  EXPECT_TRUE(is2.fail());
  EXPECT_EQ(std::string(dest2, 4), "wxyz");  // untouched
}

// Its input as one get area of exactly its size, so that a read past the area's end is a read
// past the block (seen by AddressSanitizer).
class ExactInputBuf : public std::streambuf {
 public:
  explicit ExactInputBuf(const std::string& bytes) : area_(bytes.begin(), bytes.end()) {
    // The base class's underflow() reports the end of input, so nothing refills the area once
    // these bytes are used up.
    setg(area_.data(), area_.data(), area_.data() + area_.size());
  }

 private:
  // The get area points into this vector, so it must not be resized or replaced after
  // construction.
  std::vector<char> area_;
};

// A text whose characters end at the get area's end, or one or eight bytes before it, with and
// without a zero in it: read whole, cut at the zero, and every byte of it taken.
TEST(IpStream, StringsAtTheEndOfTheGetArea) {
  for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 100}) {
    // Tries no zero, a zero at the front and a zero at the last character. For length 0, length -
    // 1 wraps around to npos and merely repeats the case without a zero.
    for (const std::size_t zeroAt : {std::string::npos, std::size_t{0}, length - 1}) {
      // Drops positions outside the text, which happens for length 0 with a zero at 0.
      if (zeroAt != std::string::npos && zeroAt >= length) continue;
      for (const std::size_t after : {0, 1, 8}) {
        SCOPED_TRACE("length " + std::to_string(length) + ", zero at " +
                     std::to_string(static_cast<long>(zeroAt)) + ", " + std::to_string(after) +
                     " bytes after");
        std::string text(length, 'x');
        if (zeroAt != std::string::npos) text[zeroAt] = '\0';
        const std::string rest(after, 'y');
        // Only the lowest length byte is filled in, so the lengths listed above must stay below
        // 256.
        ExactInputBuf buf(kHeader + B({static_cast<int>(length), 0, 0, 0}) + text + rest);
        ipstream is(&buf);
        // Starts with other contents, so that reading an empty text has to clear the string
        // visibly.
        std::string read = "old";
        is >> read;
        ASSERT_TRUE(is.good());
        // With npos, substr returns the whole text, so one expression covers the texts with and
        // without a zero.
        EXPECT_EQ(read, text.substr(0, zeroAt));
        std::string following(after, '\0');
        // Shows that the stream moved on by the full length even when the text was cut: with
        // length 9 and a zero at 0, the string is empty, yet all nine bytes must be gone before
        // these.
        is.readBytes(following.data(), after);
        EXPECT_TRUE(is.good());
        EXPECT_EQ(following, rest);
      }
    }
  }
}

// After a failure each read returns 0, null or its target unchanged and takes nothing from the
// buffer, so a caller may run a series of reads and check the state once at the end.
TEST(IpStream, FailedStreamIsInertUntilCleared) {
  std::stringbuf sb(kHeader + B({0x41, 0x42, 0x43, 0x44, 0x45, 0x46}));
  ipstream is(&sb);
  is.clear(pstream::failbit);
  const std::streamsize before = sb.in_avail();
  // 0 is the answer of a stream that had already failed; the read that itself runs into the end
  // returns 0xFF instead.
  EXPECT_EQ(is.readByte(), 0);
  EXPECT_EQ(is.readWord16(), 0);
  EXPECT_EQ(is.readWord32(), 0u);
  EXPECT_EQ(is.readWord(), 0u);
  EXPECT_EQ(is.readStringLength(), 0u);
  EXPECT_EQ(is.readString(), nullptr);
  char buf[8] = "keep";
  EXPECT_EQ(is.readString(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(is.tellg(), -1);
  // Without the guard this would move back to the header, and the in_avail() comparison below
  // would show it.
  is.seekg(0);
  string s = "old";
  is >> s;
  EXPECT_EQ(s, "old");
  EXPECT_EQ(sb.in_avail(), before);
  EXPECT_EQ(is.rdstate(), pstream::failbit);

  is.clear();
  EXPECT_EQ(is.readByte(), 0x41);  // clearing resumes where the stream stood
}

// The first read past the end sets failbit rather than eofbit, and from then on the stream is
// inert: the next word is 0, and tellg() gives -1 without adding a bit that would make bad() true.
TEST(IpStream, EndOfInputThenEverythingInert) {
  std::stringbuf sb(kHeader);
  ipstream is(&sb);
  EXPECT_EQ(is.readByte(), 0xFF);
  EXPECT_EQ(is.rdstate(), pstream::failbit);
  EXPECT_EQ(is.readWord32(), 0u);
  EXPECT_EQ(is.tellg(), -1);
  EXPECT_TRUE(is.fail());
  EXPECT_FALSE(is.bad());
  EXPECT_FALSE(static_cast<bool>(is));
}

TEST(PStream, FailureKeepsOnlyHardfail) {
  // Nothing follows the header, so a read that reached the buffer would return 0xFF. The 0
  // expected at the end therefore shows that hardfail stopped it beforehand.
  std::stringbuf sb(kHeader);
  ipstream is(&sb);
  is.clear(pstream::hardfail | pstream::eofbit);
  is.clear(is.rdstate() & ~pstream::eofbit);  // a caller clears eof, keeps hardfail
  EXPECT_EQ(is.rdstate(), pstream::hardfail);
  EXPECT_TRUE(is.bad());
  EXPECT_EQ(is.readByte(), 0);  // hardfail alone still guards
}

// A write that runs out of room sets failbit but does not take back what it already stored. The
// room includes the header: 7 leaves two bytes for a word32, so 78 56 stays, and 9 holds a
// string's length but none of its characters.
TEST(OpStream, ShortPutsFail) {
  const struct {
    const char* name;
    std::size_t room;
    std::function<void(opstream&)> write;
    Bytes kept;
  } kCases[] = {
      {"byte", 5, [](opstream& os) { os.writeByte(1); }, B({})},
      {"word16", 6, [](opstream& os) { os.writeWord16(0x1234); }, B({0x34})},
      {"word32", 7, [](opstream& os) { os.writeWord32(0x12345678); }, B({0x78, 0x56})},
      {"string", 9, [](opstream& os) { os.writeString("abc"); }, B({3, 0, 0, 0})},
      {"fbytes", 6, [](opstream& os) { os.fwriteBytes("ab", 2); }, B({'a'})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    torva_test::LimitedBuf buf(c.room);
    opstream os(&buf);
    // Every room is at least five bytes, so the header fits and any later failure comes from the
    // write under test.
    ASSERT_TRUE(os.good());
    c.write(os);
    EXPECT_EQ(os.rdstate(), pstream::failbit);
    EXPECT_EQ(Hex(buf.bytes()), Hex(kHeader + c.kept));
    os.writeByte(9);  // inert now
    EXPECT_EQ(Hex(buf.bytes()), Hex(kHeader + c.kept));
  }
}

// A string's length and characters go straight into the put area when they fit: the bytes come
// out the same when they fill it exactly, fall one short of it, or leave one byte over.
TEST(OpStream, StringsAtTheEndOfThePutArea) {
  for (const std::size_t length : {0, 1, 3, 4, 59, 60, 61, 200}) {
    const std::string text(length, 'x');
    // The length word and the characters together; for length 60 the rooms tried are 63, 64 and 65
    // bytes.
    const std::size_t exact = 4 + length;
    for (const std::size_t room : {exact - 1, exact, exact + 1}) {
      if (room == 0) continue;
      SCOPED_TRACE("length " + std::to_string(length) + ", room " + std::to_string(room));
      torva_test::ChunkedBuf buf("", room);  // a put area of `room` bytes, emptied when full
      opstream os(&buf);
      // Each string meets an empty area of `room` bytes: flush empties it.
      os.flush();
      os.writeString(text.c_str());
      // Empties the area again, so that fwriteString meets the same room as writeString did.
      os.flush();
      os.fwriteString(text.c_str());
      ASSERT_TRUE(os.good());
      Bytes expected = kHeader;
      for (int copy = 0; copy < 2; ++copy) {
        expected += B({static_cast<int>(length), 0, 0, 0}) + text;
      }
      EXPECT_EQ(Hex(buf.output()), Hex(expected));
    }
  }
}

TEST(OpStream, ShortStringsOfEveryLengthGoIntoThePutAreaExactly) {
  // Distinct characters, so that a copy that lands a byte off or short shows; each string is
  // written a second time over the first, before bytes already there that must survive it.
  const std::string alphabet = "abcdefghijklmnopqrstu";
  const std::string after(24, '!');
  for (std::size_t length = 0; length <= 20; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::string text = alphabet.substr(0, length);
    std::stringbuf buf;
    opstream os(&buf);
    os.writeString(text.c_str());
    os.writeBytes(after.data(), after.size());
    // Goes back to just after the header, so the second write covers the first exactly. A copy
    // that stores too many bytes would overwrite the first '!' marks that follow.
    os.seekp(static_cast<std::streamoff>(kHeader.size()));
    os << text;
    ASSERT_TRUE(os.good());
    EXPECT_EQ(Hex(buf.str()), Hex(kHeader + B({static_cast<int>(length), 0, 0, 0}) + text + after));
  }
}

// Three bytes of room cannot hold the five-byte header, so the stream has failed before its first
// use, and a caller can learn this from the state right after construction.
TEST(OpStream, HeaderThatDoesNotFitFailsTheStream) {
  torva_test::LimitedBuf buf(3);
  opstream os(&buf);
  EXPECT_EQ(os.rdstate(), pstream::failbit);
}

// flush() is not held back by the failed state as the other writes are. A successful sync leaves
// the existing bits alone, and a failing one adds badbit to them.
TEST(OpStream, FlushSynchronisesEvenWhenFailed) {
  torva_test::LimitedBuf buf(100);
  opstream os(&buf);
  os.clear(pstream::failbit);
  os.flush();
  // Exactly one call also shows that constructing the stream does not synchronise the buffer.
  EXPECT_EQ(buf.syncCalls, 1);
  EXPECT_EQ(os.rdstate(), pstream::failbit);
  buf.failSync = true;
  os.clear(pstream::hardfail);
  os.flush();
  EXPECT_EQ(os.rdstate(), pstream::badbit | pstream::hardfail);
}

// Positions are those of the buffer and so include the header. The word is stored as DD CC BB AA
// from position 5, and the byte written after seeking there replaces only DD.
TEST(Positioning, TellAndSeekThroughTheBuffer) {
  std::stringbuf sb;
  opstream os(&sb);
  EXPECT_EQ(os.tellp(), 5);
  os.writeWord32(0xAABBCCDD);
  os.seekp(5);
  os.writeByte(0x11);
  EXPECT_EQ(os.tellp(), 6);
  os.seekp(0, std::ios_base::end);
  EXPECT_EQ(os.tellp(), 9);
  EXPECT_EQ(Hex(sb.str()), "3A 01 01 00 00 11 CC BB AA");

  ipstream is(&sb);
  EXPECT_EQ(is.tellg(), 5);
  // Two before the end is position 7, where BB AA reads as 0xAABB and leaves the stream at 9, from
  // which 100 back cannot exist.
  is.seekg(-2, std::ios_base::end);
  EXPECT_EQ(is.readWord16(), 0xAABB);
  is.seekg(-100, std::ios_base::cur);  // before the start: the buffer refuses
  EXPECT_EQ(is.rdstate(), pstream::failbit);
}

// On a buffer that cannot seek, merely asking for the position fails the stream, so later writes
// would be inert.
TEST(Positioning, UnseekableBufferFailsTell) {
  torva_test::LimitedBuf buf(100);
  opstream os(&buf);
  EXPECT_EQ(os.tellp(), -1);
  EXPECT_EQ(os.rdstate(), pstream::failbit);
}

// A string object cannot hold null, so a null in the stream reads as empty without an error. On
// short or damaged input the target keeps its old value, and only the state tells the caller.
TEST(StringOperators, RoundTripAndNull) {
  const struct {
    const char* name;
    Bytes header;
    Bytes payload;
    const char* expected;
    int state;
  } kCases[] = {
      {"text", kHeader, B({3, 0, 0, 0, 'a', 'b', 'c'}), "abc", 0},
      {"empty", kHeader, B({0, 0, 0, 0}), "", 0},
      {"null reads empty", kHeader, B({0xFF, 0xFF, 0xFF, 0xFF}), "", 0},
      {"embedded zero cut", kHeader, B({3, 0, 0, 0, 'a', 0, 'c'}), "a", 0},
      {"v0 length byte", B({}), B({2, 'h', 'i'}), "hi", 0},
      {"v0 null", B({}), B({0xFF}), "", 0},
      {"short keeps old", kHeader, B({9, 0, 0, 0, 'a'}), "old", pstream::failbit},
      {"damaged length", kHeader, B({0xF0, 0xFF, 0xFF, 0xFF, 'a'}), "old", pstream::failbit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(c.header + c.payload);
    ipstream is(&sb);
    string s = "old";
    is >> s;
    EXPECT_EQ(s, c.expected);
    EXPECT_EQ(is.rdstate(), c.state);
  }
}

TEST(StringOperators, ShortTextsWithMoreBytesAfterThem) {
  // Short texts read in place with at least eight bytes of the buffer at them, the first a zero:
  // a zero is looked for among the text's own bytes only, and the stream moves on by the whole
  // length.
  const struct {
    const char* name;
    // Includes the four length bytes. Rows with an inner zero give the character count explicitly,
    // since a plain literal would end at that zero.
    Bytes text;
    const char* expected;
  } kCases[] = {
      {"text", B({3, 0, 0, 0, 'a', 'b', 'c'}), "abc"},
      {"embedded zero", B({3, 0, 0, 0, 'a', 0, 'c'}), "a"},
      {"zero first", B({2, 0, 0, 0, 0, 'b'}), ""},
      {"eight characters", B({8, 0, 0, 0}) + "abcdefgh", "abcdefgh"},
      {"zero eighth", B({8, 0, 0, 0}) + Bytes("abcdefg\0", 8), "abcdefg"},
      {"nine characters, zero ninth", B({9, 0, 0, 0}) + Bytes("abcdefgh\0", 9), "abcdefgh"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(kHeader + c.text + B({0, 0x7E, 1, 2, 3, 4, 5, 6, 7}));
    ipstream is(&sb);
    string s = "old";
    is >> s;
    EXPECT_EQ(s, c.expected);
    // The two bytes after the text are 0 and 0x7E; reading them in order shows that the stream
    // stands exactly behind the text, neither at the cut nor beyond.
    EXPECT_EQ(is.readByte(), 0);
    EXPECT_EQ(is.readByte(), 0x7E);
    EXPECT_TRUE(is.good());
  }
}

TEST(StringOperators, LongStringRoundTrip) {
  const string text(200000, 'q');  // longer than one read step
  std::stringbuf sb;
  opstream os(&sb);
  // Written once through each call and read back once through each, so both long paths run on the
  // same stream, the second starting where the first ended.
  os << text;
  os.writeString(text.c_str());
  ipstream is(&sb);
  string back;
  is >> back;
  EXPECT_EQ(back, text);
  std::unique_ptr<char[]> again(is.readString());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(string(again.get()), text);
  EXPECT_TRUE(is.good());
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// Without a buffer both streams start with badbit, and the usual guard keeps reads, writes,
// flush() and tellp() from using the null pointer.
TEST(PStream, NullBufferLeavesTheStreamBad) {
  ipstream is(nullptr);
  EXPECT_EQ(is.rdstate(), pstream::badbit);
  EXPECT_EQ(is.readByte(), 0);
  opstream os(nullptr);
  EXPECT_EQ(os.rdstate(), pstream::badbit);
  os.writeWord32(1);
  os.flush();
  EXPECT_EQ(os.tellp(), -1);
}

}  // namespace
}  // namespace torva
