// SPDX-License-Identifier: MIT
// Persistent forms in tests: the bytes a value takes on a stream, and the value read back.
//
//   EXPECT_EQ(torva_test::Hex(torva_test::Written(TPoint(-1, 2))), "FF FF FF FF 02 00 00 00");
//   EXPECT_TRUE(torva_test::WritesBytes(TSize(1, 2), "01 00 00 00 02 00 00 00"));
//   EXPECT_EQ(torva_test::RoundTrip(TDate(25, 12, 1995)), TDate(25, 12, 1995));
//
// Each helper writes with a fresh opstream into a std::stringbuf (so after the stream header,
// kHeader) and reads with a fresh ipstream over the bytes.
#ifndef TORVA_TESTS_SUPPORT_PERSIST_H
#define TORVA_TESTS_SUPPORT_PERSIST_H

#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

namespace torva_test {

using Bytes = std::string;

// The bytes `values`, each 0 to 255.
inline Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The header a new output stream writes first, and that of a version 1.00 stream.
inline const Bytes kHeader = B({0x3A, 0x01, 0x01, 0x00, 0x00});
inline const Bytes kHeader100 = B({0x3A, 0x00, 0x01, 0x00, 0x00});

// `bytes` as upper-case hex pairs separated by spaces: "3A 01".
inline std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The bytes `value` takes on a new output stream, after the header.
template <typename T>
Bytes Written(const T& value) {
  std::stringbuf buf;
  torva::opstream os(&buf);
  os << value;
  EXPECT_TRUE(os.good());
  const Bytes all = buf.str();
  EXPECT_EQ(all.substr(0, kHeader.size()), kHeader);
  return all.size() >= kHeader.size() ? all.substr(kHeader.size()) : Bytes();
}

// Whether `value` is written as the bytes `hex` (in Hex's form), after the header.
template <typename T>
::testing::AssertionResult WritesBytes(const T& value, const std::string& hex) {
  const std::string written = Hex(Written(value));
  if (written == hex) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "written as " << written << ", expected " << hex;
}

// Reads a T from `bytes` (which carry their own header, or none) into a copy of `start`, and
// reports the stream's state bits (pstream::failbit...) in `state`.
template <typename T>
T ReadBack(const Bytes& bytes, int* state, T start = T()) {
  std::stringbuf buf(bytes);
  torva::ipstream is(&buf);
  T value = start;
  is >> value;
  *state = is.rdstate();
  return value;
}

// The same, with only whether the stream is still good in `good`.
template <typename T>
T ReadBack(const Bytes& bytes, bool* good, T start = T()) {
  int state = -1;
  T value = ReadBack(bytes, &state, start);
  *good = state == 0;
  return value;
}

// `value` written to a new stream and read back from its bytes; a failed read fails the test.
template <typename T>
T RoundTrip(const T& value, T start = T()) {
  std::stringbuf buf;
  torva::opstream os(&buf);
  os << value;
  EXPECT_TRUE(os.good());
  bool good = false;
  T back = ReadBack(buf.str(), &good, start);
  EXPECT_TRUE(good);
  return back;
}

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_PERSIST_H
