// SPDX-License-Identifier: MIT
#include <torva/frame.h>

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>

#include "support/exceptions.h"

namespace torva {
namespace {

TEST(StrNewDup, SizesAndContents) {
  const struct {
    const char* source;
    // A lower bound on the allocation, not a limit on the text: "abcdef" with 3 is still copied
    // whole, and 4 is exactly "abc" with its terminator.
    std::uint16_t minimum;
    const char* expected;
  } kCases[] = {
      {nullptr, 0, ""},        {"", 0, ""},       {"abc", 0, "abc"}, {"abc", 10, "abc"},
      {"abcdef", 3, "abcdef"}, {"abc", 4, "abc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source ? c.source : "(null)");
    // The caller owns the result and releases it with delete[], also for a null source, which
    // gives an empty string and not a null pointer.
    std::unique_ptr<char[]> copy(strnewdup(c.source, c.minimum));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), c.expected);
    EXPECT_NE(copy.get(), c.source);
  }
}

TEST(StrNewDup, MinimumSizeIsAllocated) {
  // The array is at least `minimum` bytes: writing its last byte must be valid (the sanitizer
  // build checks the bounds).
  std::unique_ptr<char[]> copy(strnewdup("abc", 10));
  copy[9] = 'x';
  // Four bytes cover the three letters and the terminator, which the write at index 9 must leave
  // alone.
  EXPECT_EQ(std::memcmp(copy.get(), "abc", 4), 0);
}

// Adds only the inherited constructors. With no Clone or Throw of its own, it shows what the base
// versions make of a derived object.
class Derived : public TXBase {
 public:
  using TXBase::TXBase;
};

TEST(TXBase, CountsConstructionsAndClones) {
  // Counts are compared with this starting value, so the test does not depend on the counter being
  // zero.
  const std::int16_t before = TXBase::InstanceCount;
  {
    TXBase first("boom");
    std::unique_ptr<TXBase> clone(first.Clone());
    EXPECT_EQ(TXBase::InstanceCount, before + 2);
    EXPECT_EQ(clone->why(), "boom");
    clone.reset();
    EXPECT_EQ(TXBase::InstanceCount, before + 1);
  }
  EXPECT_EQ(TXBase::InstanceCount, before);
}

TEST(TXBase, RaiseIsCaughtAsEveryBase) {
  const std::int16_t before = TXBase::InstanceCount;
  try {
    TXBase::Raise("disk full");
    FAIL() << "Raise returned";
  } catch (const TXBase& e) {
    EXPECT_EQ(e.why(), "disk full");
    // Greater, not exactly one more, since the language lets an exception object be copied on its
    // way to the handler. The equality after the block shows that every such copy is gone again.
    EXPECT_GT(TXBase::InstanceCount, before);  // the thrown object is alive in the handler
  }
  EXPECT_EQ(TXBase::InstanceCount, before);
  EXPECT_TRUE(torva_test::ThrowsWithMessage<xmsg>([] { TXBase::Raise("x"); }, "x"));
  EXPECT_TRUE(
      torva_test::ThrowsWithMessage<std::exception>([] { TXBase::Raise("as std"); }, "as std"));
  EXPECT_EQ(TXBase::InstanceCount, before);
}

TEST(TXBase, ThrowThroughBaseReferenceThrowsPlainTXBase) {
  Derived derived("derived");
  TXBase& base = derived;
  // Handlers are tried in order, so Derived must come first; the TXBase handler would accept a
  // Derived object too and hide the difference.
  try {
    base.Throw();
    ADD_FAILURE() << "Throw returned";
  } catch (const Derived&) {
    ADD_FAILURE() << "threw the derived type";
  } catch (const TXBase& e) {
    EXPECT_EQ(e.why(), "derived");
  }
  std::unique_ptr<TXBase> clone(base.Clone());
  // Clone slices in the same way: the copy keeps the text but is a plain TXBase, so the cast gives
  // null.
  EXPECT_EQ(dynamic_cast<Derived*>(clone.get()), nullptr);
}

TEST(XMsg, CopiesOwnTheirText) {
  xmsg original("first");
  xmsg copy(original);
  // Replaces the original's text after the copy was made. A copy sharing that storage would no
  // longer read "first".
  original = xmsg("second");
  EXPECT_EQ(copy.why(), "first");
  EXPECT_EQ(original.why(), "second");
}

TEST(Module, UnloadEntryReturnsOne) { EXPECT_EQ(WEP(0), 1); }

}  // namespace
}  // namespace torva
