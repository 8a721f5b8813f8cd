// SPDX-License-Identifier: MIT
// Damaged lengths must not turn into large allocations, and no allocation that fails may throw
// out of a stream: this file replaces the global operator new of the test program to watch the
// largest request and to refuse requests on demand.
#include <torva/fpstream.h>
#include <torva/pstream.h>
#include <torva/pstream_std.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "stream_helpers.h"
#include "support/temp_dir.h"
#include "test_shapes.h"

namespace {
std::size_t g_largest = 0;
std::size_t g_total = 0;  // every byte asked for while watching, freed or not
bool g_watching = false;
std::size_t g_refuseFrom = 0;  // while not 0, requests of at least this many bytes fail
}  // namespace

void* operator new(std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
  if (g_watching) g_total += size;
  const bool refused = g_refuseFrom != 0 && size >= g_refuseFrom;
  if (void* p = refused ? nullptr : std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// Not inlined: where the compiler sees free() given what a replaced operator new returned, it
// takes the pair for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace torva {
namespace {

using torva_test::B;
using torva_test::kHeader;

TEST(DamagedLength, AllocatesOnlyWhatArrives) {
  const torva_test::Bytes input = kHeader + B({0xF0, 0xFF, 0xFF, 0xFF}) + std::string(20000, 'a');
  const struct {
    const char* name;
    void (*read)(ipstream&);
  } kCases[] = {
      {"readString", [](ipstream& is) { delete[] is.readString(); }},
      {"freadString", [](ipstream& is) { delete[] is.freadString(); }},
      {"string operator",
       [](ipstream& is) {
         string s;
         is >> s;
       }},
      {"vector of int32 (one block)",
       [](ipstream& is) {
         std::vector<std::int32_t> v;
         is >> v;
       }},
      {"vector of char",
       [](ipstream& is) {
         std::vector<char> v;
         is >> v;
       }},
      {"deque of short",
       [](ipstream& is) {
         std::deque<short> d;
         is >> d;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(input);
    ipstream is(&sb);
    g_largest = 0;
    g_watching = true;
    c.read(is);
    g_watching = false;
    EXPECT_EQ(is.rdstate(), pstream::failbit);
    EXPECT_LT(g_largest, 3 * input.size());
  }
}

// Every read of a run in steps, with memory refused from the first step on: the stream fails and
// nothing throws; freadBytes leaves its destination as it was.
TEST(DamagedLength, RefusedMemoryFailsTheStream) {
  const torva_test::Bytes text(10000, 'a');
  // A damaged length, far more than the input holds, so that no string is taken in place.
  const torva_test::Bytes counted = kHeader + B({0, 0, 0xF0, 0}) + text;
  const struct {
    const char* name;
    torva_test::Bytes input;
    void (*read)(ipstream&);
  } kCases[] = {
      {"freadBytes", kHeader + text,
       [](ipstream& is) {
         static char into[10000];
         std::memset(into, '-', sizeof into);
         is.freadBytes(into, sizeof into);
         EXPECT_EQ(std::count(into, into + sizeof into, '-'), 10000);
       }},
      {"readString", counted, [](ipstream& is) { EXPECT_EQ(is.readString(), nullptr); }},
      {"freadString", counted, [](ipstream& is) { EXPECT_EQ(is.freadString(), nullptr); }},
      {"string operator", counted,
       [](ipstream& is) {
         string s = "old";
         is >> s;
         EXPECT_EQ(s, "old");
       }},
      {"vector of int32", counted,
       [](ipstream& is) {
         std::vector<std::int32_t> v{1};
         is >> v;
         EXPECT_EQ(v, std::vector<std::int32_t>{1});
       }},
      {"map of strings", counted,
       [](ipstream& is) {
         std::map<std::string, std::string> m;
         is >> m;
         EXPECT_TRUE(m.empty());
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::stringbuf sb(c.input);
    ipstream is(&sb);
    ASSERT_TRUE(is.good());
    g_refuseFrom = 1024;
    EXPECT_NO_THROW(c.read(is));
    g_refuseFrom = 0;
    EXPECT_EQ(is.rdstate(), pstream::failbit);
  }
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

using torva_test::B;
using torva_test::kHeader;

// A count of 2^31 before 256 KiB of zeros: for elements whose every byte read builds far more
// memory than it takes (an empty deque, a list node, an empty string), a read that builds as the
// elements arrive spends many times the input before the end shows the count was damaged. From a
// string buffer and from a file, where the bytes left are known, it spends none of that.
template <class T>
std::size_t BytesSpentOnDamagedCount(bool fromFile, const std::string& path) {
  const torva_test::Bytes input = kHeader + B({0, 0, 0, 0x80}) + std::string(256 * 1024, '\0');
  std::unique_ptr<std::stringbuf> buffer;
  std::unique_ptr<ifpstream> file;
  if (fromFile) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    file = std::make_unique<ifpstream>(path.c_str());
  } else {
    buffer = std::make_unique<std::stringbuf>(input);
  }
  std::unique_ptr<ipstream> in_memory;
  if (!fromFile) in_memory = std::make_unique<ipstream>(buffer.get());
  ipstream& in = fromFile ? static_cast<ipstream&>(*file) : *in_memory;
  T target;
  g_total = 0;
  g_watching = true;
  in >> target;
  g_watching = false;
  EXPECT_EQ(in.rdstate(), pstream::failbit);
  return g_total;
}

TEST(DamagedLength, CountTheInputCannotHoldCostsNothing) {
  torva_test::TempDir dir;
  const std::string path = dir.Path("counted.dat");
  ASSERT_TRUE(dir.Holds(path));
  const struct {
    const char* name;
    std::size_t (*spent)(bool, const std::string&);
  } kCases[] = {
      {"vector<deque<char>>", &BytesSpentOnDamagedCount<std::vector<std::deque<char>>>},
      {"list<char>", &BytesSpentOnDamagedCount<std::list<char>>},
      {"vector<string>", &BytesSpentOnDamagedCount<std::vector<std::string>>},
      {"deque<optional<char>>", &BytesSpentOnDamagedCount<std::deque<std::optional<char>>>},
      {"map<char, char>", &BytesSpentOnDamagedCount<std::map<char, char>>},
      {"set<string>", &BytesSpentOnDamagedCount<std::set<std::string>>},
  };
  for (const auto& c : kCases) {
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromFile ? ", file" : ", memory"));
      EXPECT_LT(c.spent(fromFile, path), std::size_t{4096});
    }
  }
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

using torva_test::B;
using torva_test::kHeader;

// A buffer that cannot tell how much is left, handing out its bytes a few hundred at a time, as
// a buffer of the program's own over a device might.
class TrickleBuf : public std::streambuf {
 public:
  explicit TrickleBuf(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  int_type underflow() override {
    if (next_ == bytes_.size()) return traits_type::eof();
    const std::size_t n = std::min<std::size_t>(300, bytes_.size() - next_);
    setg(&bytes_[next_], &bytes_[next_], &bytes_[next_] + n);
    next_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// The bytes `input` reaching a TFileBuf over a pipe, written by a thread of their own.
class PipeFeed {
 public:
  explicit PipeFeed(const std::string& input) {
    if (pipe(fds_) != 0) return;
    writer_ = std::thread([this, input] {
      std::size_t sent = 0;
      while (sent < input.size()) {
        const ssize_t n = write(fds_[1], input.data() + sent, input.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      close(fds_[1]);
    });
    buffer_.attach(fds_[0]);
  }
  ~PipeFeed() {
    buffer_.close();
    close(fds_[0]);  // a writer still blocked sees the pipe broken
    if (writer_.joinable()) writer_.join();
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  std::streambuf* buffer() { return &buffer_; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
  TFileBuf buffer_;
};

constexpr std::size_t kZeros = 256 * 1024;

// What one read of `T` from `buffer` asks of operator new: the state it leaves, and the bytes.
template <class T>
std::size_t SpentReading(std::streambuf* buffer) {
  ipstream in(buffer);
  T target;
  g_total = 0;
  g_watching = true;
  in >> target;
  g_watching = false;
  EXPECT_EQ(in.rdstate(), pstream::failbit);
  return g_total;
}

template <class T>
std::size_t SpentOnDamagedCount(bool overPipe, const std::string& count) {
  const std::string input = kHeader + count + std::string(kZeros, '\0');
  if (overPipe) {
    PipeFeed feed(input);
    return SpentReading<T>(feed.buffer());
  }
  TrickleBuf buffer(input);
  return SpentReading<T>(&buffer);
}

// Where the buffer cannot tell what is left, a count of 2^31 before 256 KiB of zeros costs a
// small multiple of those bytes in all asked of operator new, not the elements it would build (an
// empty deque takes hundreds of bytes for its 4); also inside a container whose own count is
// honest, and for objects.
TEST(DamagedLength, CountWithNoKnownEndCostsAtMostTheInput) {
  const std::string damaged = B({0, 0, 0, 0x80});
  const std::string nested = B({1, 0, 0, 0}) + damaged;  // one element, itself damaged
  const struct {
    const char* name;
    std::size_t (*spent)(bool, const std::string&);
    const std::string& count;
  } kCases[] = {
      {"vector<deque<char>>", &SpentOnDamagedCount<std::vector<std::deque<char>>>, damaged},
      {"list<char>", &SpentOnDamagedCount<std::list<char>>, damaged},
      {"vector<string>", &SpentOnDamagedCount<std::vector<std::string>>, damaged},
      {"deque<optional<char>>", &SpentOnDamagedCount<std::deque<std::optional<char>>>, damaged},
      {"map<char, char>", &SpentOnDamagedCount<std::map<char, char>>, damaged},
      {"set<string>", &SpentOnDamagedCount<std::set<std::string>>, damaged},
      {"vector<int> (one block)", &SpentOnDamagedCount<std::vector<int>>, damaged},
      {"vector<Shape*>", &SpentOnDamagedCount<std::vector<shapes::Shape*>>, damaged},
      {"list<vector<deque<char>>>", &SpentOnDamagedCount<std::list<std::vector<std::deque<char>>>>,
       nested},
  };
  for (const auto& c : kCases) {
    for (const bool overPipe : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (overPipe ? ", pipe" : ", own buffer"));
      EXPECT_LT(c.spent(overPipe, c.count), 5 * kZeros);  // staging: 4 KiB, 8 KiB, ... 512 KiB
    }
  }
}

// Honest counts through the look-ahead: the values arrive whole, the bytes after them follow in
// order, and the stream reads its own buffer again afterwards. A count that fails keeps the bytes
// it read ahead for the reads after clear().
TEST(DamagedLength, LookAheadKeepsEveryByte) {
  std::stringbuf written;
  std::vector<std::deque<char>> deques(2000, std::deque<char>{'x'});
  deques[7] = {};
  const std::list<std::string> texts(500, "text");
  {
    opstream out(&written);
    out << deques << texts << 'z';
  }
  for (const bool overPipe : {false, true}) {
    SCOPED_TRACE(overPipe ? "pipe" : "own buffer");
    std::unique_ptr<PipeFeed> feed;
    std::unique_ptr<TrickleBuf> trickle;
    std::streambuf* buffer = nullptr;
    if (overPipe) {
      feed = std::make_unique<PipeFeed>(written.str());
      buffer = feed->buffer();
    } else {
      trickle = std::make_unique<TrickleBuf>(written.str());
      buffer = trickle.get();
    }
    ipstream in(buffer);
    std::vector<std::deque<char>> readDeques;
    std::list<std::string> readTexts;
    char last = 0;
    in >> readDeques;
    EXPECT_EQ(in.rdbuf(), buffer);
    in >> readTexts >> last;
    EXPECT_EQ(in.rdstate(), 0);
    EXPECT_EQ(readDeques, deques);
    EXPECT_EQ(readTexts, texts);
    EXPECT_EQ(last, 'z');
    EXPECT_EQ(in.rdbuf(), buffer);
  }

  // 600 words promised, 500 bytes there: the bytes read ahead are the next ones read.
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += static_cast<char>(i);
  TrickleBuf buffer(kHeader + B({0x58, 0x02, 0, 0}) + bytes);
  ipstream in(&buffer);
  std::list<int> values = {1};
  in >> values;
  EXPECT_EQ(in.rdstate(), pstream::failbit);
  EXPECT_EQ(values, std::list<int>{1});
  in.clear();
  std::string again(500, '\0');
  in.readBytes(&again[0], again.size());
  EXPECT_EQ(in.rdstate(), 0);
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(in.rdbuf()->sgetc(), std::char_traits<char>::eof());
}

}  // namespace
}  // namespace torva
