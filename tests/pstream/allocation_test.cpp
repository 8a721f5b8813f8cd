// Damaged lengths must not turn into large allocations: this file replaces the global operator
// new of the test program to watch the largest request.
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>

#include "stream_helpers.h"

namespace {
// Updated only while g_watching is set, so that allocations made by the test's own setup and by
// googletest do not count.
std::size_t g_largest = 0;
bool g_watching = false;
}  // namespace

void* operator new(std::size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Goes through the throwing form, so that these requests are measured too.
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
// The memory comes from malloc, so each form of delete has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    // The limit leaves room for a buffer that grows as bytes arrive: the input is a little over
    // 20000 bytes, so requests must stay below some 60000.
    EXPECT_LT(g_largest, 3 * input.size());
  }
}

}  // namespace
}  // namespace torva
