// SPDX-License-Identifier: MIT
// Run with an 8 MiB stack limit on the main thread (see CMakeLists.txt).
#include <torva/pstream.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>
#include <vector>

#include "support/exceptions.h"
#include "test_shapes.h"

namespace torva {
namespace {

using shapes::Circle;
using shapes::Shape;

#ifdef TORVA_TEST_CHAIN
constexpr std::size_t kDeepest = TORVA_TEST_CHAIN;
#else
constexpr std::size_t kDeepest = 65534;  // the most objects one stream carries
#endif

class DeepChain : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &limit), 0);
    EXPECT_LE(limit.rlim_cur, 8u * 1024 * 1024) << "run through ctest, with ulimit -s 8192";
  }
  void TearDown() override { Shape::DeleteAll(); }

  // A chain of `n` circles linked through next (and peer), allocated head first so that the
  // written-objects table mostly appends; the last one may be given.
  static Shape* Chain(std::size_t n, Shape* last = nullptr) {
    std::vector<Shape*> links;
    for (std::size_t i = 0; i < n; ++i) {
      auto* c = new Circle;
      c->x = static_cast<std::int32_t>(i + 1);
      links.push_back(c);
    }
    links.push_back(last);
    for (std::size_t i = 0; i < n; ++i) links[i]->next = links[i]->peer = links[i + 1];
    return links[0];
  }

  shapes::Registrations registrations;
};

TEST_F(DeepChain, LongestChainWritesAndReads) {
  Shape* head = Chain(kDeepest);
  std::stringbuf sb;
  opstream os(&sb);
  os << head;
  ASSERT_TRUE(os.good());

  ipstream is(&sb);
  Shape* back = nullptr;
  is >> back;
  ASSERT_TRUE(is.good());
  std::size_t length = 0;
  for (Shape* s = back; s != nullptr; s = s->next) {
    ASSERT_EQ(s->peer, s->next);
    ASSERT_EQ(static_cast<Circle*>(s)->x, static_cast<std::int32_t>(length + 1));
    ++length;
  }
  EXPECT_EQ(length, kDeepest);
}

TEST_F(DeepChain, UnregisteredClassDeepDownThrows) {
  auto* stranger = new shapes::Stranger;
  Shape* head = Chain(kDeepest - 1, stranger);
  std::stringbuf sb;
  {
    opstream os(&sb);
    EXPECT_THROW(os << head, xmsg);
  }

  // The same chain, written while the stranger had a name, read when it no longer has one.
  std::stringbuf written;
  {
    TStreamableRegistration<shapes::Stranger, shapes::StrangerStreamer> known("TStranger");
    opstream os(&written);
    os << head;
    ASSERT_TRUE(os.good());
  }
  ipstream is(&written);
  Shape* back = nullptr;
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>(
      [&] { is >> back; }, "Attempt to stream unregistered type 'TStranger'"));
  // The stream still works afterwards, on this stack.
  is.clear();
  EXPECT_EQ(is.tellg() > 0, true);
}

}  // namespace
}  // namespace torva
