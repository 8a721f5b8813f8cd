// SPDX-License-Identifier: MIT
// Transports for the stream tests: ways of carrying a stream's bytes that reach different paths
// of the stream core. Each one writes through a new output stream and reads through a new input
// stream, with the same two calls:
//
//   torva_test::ChunkedTransport transport;
//   const Bytes bytes = transport.Write([](torva::opstream& os) { os.writeWord32(7); });
//   transport.Read(bytes, [](torva::ipstream& is) { EXPECT_EQ(is.readWord32(), 7u); });
//
// Write returns the stream header and every byte the stream delivered to the transport; Read
// runs `read` on a stream over `bytes`, which carry their own header. A write or open that fails
// fails the test.
//
//   StringTransport      std::stringbuf: the whole input in one get area, a growing put area.
//   ChunkedTransport     get and put areas of a few bytes, refilled and emptied on every
//                        underflow and overflow: every record is split across refills.
//   UnbufferedTransport  no put area (every write is an overflow or xsputn call) and a get area
//                        of one byte at most (underflow looks, uflow takes).
//   FileTransport        the library's file streams, on files in a temporary directory of its
//                        own.
#ifndef TORVA_TESTS_PSTREAM_TRANSPORTS_H
#define TORVA_TESTS_PSTREAM_TRANSPORTS_H

#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/persist.h"  // Bytes
#include "support/temp_dir.h"

namespace torva_test {

// Shows its input through a get area of at most `chunk` bytes, and collects its output through a
// put area of `chunk` bytes that is emptied whenever it is full and on sync.
class ChunkedBuf : public std::streambuf {
 public:
  static constexpr std::size_t kChunk = 3;

  explicit ChunkedBuf(Bytes input = Bytes(), std::size_t chunk = kChunk)
      : input_(std::move(input)), area_(chunk) {
    setp(area_.data(), area_.data() + area_.size());
  }
  const Bytes& output() {
    sync();
    return output_;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (read_ >= input_.size()) return traits_type::eof();
    const std::size_t n = std::min(area_.size(), input_.size() - read_);
    char* begin = &input_[read_];
    read_ += n;
    setg(begin, begin, begin + n);
    return traits_type::to_int_type(*begin);
  }
  int_type overflow(int_type ch) override {
    sync();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }
  int sync() override {
    output_.append(pbase(), pptr());
    setp(area_.data(), area_.data() + area_.size());
    return 0;
  }

 private:
  Bytes input_;
  std::size_t read_ = 0;
  std::vector<char> area_;
  Bytes output_;
};

// No put area: every byte written reaches overflow or xsputn. The get area holds one byte at
// most, and only after a look (underflow); taking a byte without a look goes through uflow,
// which leaves no area behind. Block reads are the base class's, a uflow call per byte.
class UnbufferedBuf : public std::streambuf {
 public:
  explicit UnbufferedBuf(Bytes input = Bytes()) : input_(std::move(input)) {}
  const Bytes& output() const { return output_; }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    output_.push_back(traits_type::to_char_type(ch));
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    output_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (read_ >= input_.size()) return traits_type::eof();
    looked_ = input_[read_++];
    setg(&looked_, &looked_, &looked_ + 1);
    return traits_type::to_int_type(looked_);
  }
  int_type uflow() override {
    if (gptr() < egptr()) {
      const char ch = *gptr();
      setg(nullptr, nullptr, nullptr);
      return traits_type::to_int_type(ch);
    }
    if (read_ >= input_.size()) return traits_type::eof();
    return traits_type::to_int_type(input_[read_++]);
  }

 private:
  Bytes input_;
  std::size_t read_ = 0;
  char looked_ = 0;
  Bytes output_;
};

class StringTransport {
 public:
  template <class WriteFn>
  Bytes Write(WriteFn&& write) {
    std::stringbuf buf;
    torva::opstream os(&buf);
    write(os);
    EXPECT_TRUE(os.good());
    return buf.str();
  }
  template <class ReadFn>
  void Read(const Bytes& bytes, ReadFn&& read) {
    std::stringbuf buf(bytes);
    torva::ipstream is(&buf);
    read(is);
  }
};

class ChunkedTransport {
 public:
  template <class WriteFn>
  Bytes Write(WriteFn&& write) {
    ChunkedBuf buf;
    torva::opstream os(&buf);
    write(os);
    EXPECT_TRUE(os.good());
    os.flush();
    return buf.output();
  }
  template <class ReadFn>
  void Read(const Bytes& bytes, ReadFn&& read) {
    ChunkedBuf buf(bytes);
    torva::ipstream is(&buf);
    read(is);
  }
};

class UnbufferedTransport {
 public:
  template <class WriteFn>
  Bytes Write(WriteFn&& write) {
    UnbufferedBuf buf;
    torva::opstream os(&buf);
    write(os);
    EXPECT_TRUE(os.good());
    return buf.output();
  }
  template <class ReadFn>
  void Read(const Bytes& bytes, ReadFn&& read) {
    UnbufferedBuf buf(bytes);
    torva::ipstream is(&buf);
    read(is);
  }
};

// Each write makes a new file, closed (and so flushed) before its bytes are taken with the C++
// library; each read writes its bytes to a new file with the C++ library and opens that.
class FileTransport {
 public:
  template <class WriteFn>
  Bytes Write(WriteFn&& write) {
    const std::string path = NextPath("written");
    {
      torva::ofpstream os(path.c_str());
      EXPECT_TRUE(os.good()) << path;
      write(os);
      os.close();
      EXPECT_TRUE(os.good()) << path;
    }
    return FileBytes(path);
  }
  template <class ReadFn>
  void Read(const Bytes& bytes, ReadFn&& read) {
    const std::string path = NextPath("read");
    {
      std::ofstream file(path, std::ios::binary);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      file.close();
      EXPECT_TRUE(file.good()) << path;
    }
    torva::ifpstream is(path.c_str());
    read(is);
  }

 private:
  std::string NextPath(const char* kind) {
    const std::string path = dir_.Path(kind + std::to_string(++files_) + ".dat");
    EXPECT_TRUE(dir_.Holds(path));
    return path;
  }

  TempDir dir_;
  int files_ = 0;
};

}  // namespace torva_test

#endif  // TORVA_TESTS_PSTREAM_TRANSPORTS_H
