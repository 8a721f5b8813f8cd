// SPDX-License-Identifier: MIT
#include <torva/platform/system.h>
#include <torva/system.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/system_internal.h"

namespace torva {

// Registration lists are opaque to the library; any complete type does for the tests.
class TRegList {
 public:
  int id = 0;
};

namespace {

// The chain at `head`, as the links in order.
std::vector<const TRegLink*> Chain(const TRegLink* head) {
  std::vector<const TRegLink*> links;
  for (; head != nullptr && links.size() < 100; head = head->Next) links.push_back(head);
  return links;
}

TEST(RegLink, BuildAndRemove) {
  TRegList la, lb, lc;
  TRegLink* head = nullptr;
  TRegLink a(la, head);
  TRegLink b(lb, head);
  TRegLink c(lc, head);
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &b, &c}));
  EXPECT_EQ(a.RegList, &la);
  EXPECT_EQ(c.RegList, &lc);
  EXPECT_EQ(c.Next, nullptr);

  EXPECT_TRUE(TRegLink::RemoveLink(head, b));
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &c}));
  EXPECT_EQ(b.Next, &c);  // the removed link keeps its own Next
  EXPECT_FALSE(TRegLink::RemoveLink(head, b));
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &c}));

  EXPECT_TRUE(TRegLink::RemoveLink(head, a));
  EXPECT_EQ(head, &c);
  EXPECT_TRUE(TRegLink::RemoveLink(head, c));
  EXPECT_EQ(head, nullptr);
  EXPECT_FALSE(TRegLink::RemoveLink(head, c));
}

TEST(RegLink, AddLinkAppendsWithoutTouchingNext) {
  TRegList list;
  TRegLink* head = nullptr;
  TRegLink a(list, head);
  TRegLink* other = nullptr;
  TRegLink b(list, other);  // b heads a chain of its own
  TRegLink c(list, other);  // other -> b -> c

  TRegLink::RemoveLink(other, b);  // b.Next still points at c
  TRegLink::AddLink(head, b);
  EXPECT_EQ(a.Next, &b);
  EXPECT_EQ(b.Next, &c);  // appended as it was: its Next is the caller's business
}

TEST(RegLink, AddingALinkAlreadyInTheChainKeepsItAChain) {
  TRegList list;
  TRegLink* head = nullptr;
  TRegLink a(list, head);
  TRegLink b(list, head);
  TRegLink::AddLink(head, a);
  TRegLink::AddLink(head, b);
  EXPECT_EQ(Chain(head), (std::vector<const TRegLink*>{&a, &b}));
  EXPECT_EQ(b.Next, nullptr);
}

TEST(System, VersionIsAskedOnceAndKept) {
  // The first call asks the platform (once for each byte; the library's start-up may already have
  // made it, since the colour constants depend on the version). Later calls answer from the cache.
  const std::uint16_t first = TSystem::GetVersion();
  const std::uint32_t asked = platform::VersionQueryCount();
  EXPECT_GE(asked, 2u);
  EXPECT_EQ(TSystem::GetVersion(), first);
  // The newer generation begins at 3.95 (the answer holds the major number in its high byte).
  EXPECT_EQ(TSystem::IsWin95(), first >= 0x035F);
  EXPECT_EQ(TSystem::Has3dUI(), first >= 0x035F);
  EXPECT_EQ(platform::VersionQueryCount(), asked);

  const std::uint16_t flags = TSystem::GetVersionFlags();
  const std::uint32_t askedForFlags = platform::VersionQueryCount();
  EXPECT_LE(askedForFlags, asked + 1);
  EXPECT_EQ(TSystem::GetVersionFlags(), flags);
  EXPECT_EQ(platform::VersionQueryCount(), askedForFlags);
}

TEST(System, ProcessorType) {
#if defined(__x86_64__)
  // Every 64-bit x86 processor has both flags.
  EXPECT_EQ(TSystem::GetProcessorType(), 2);
#else
  EXPECT_LE(TSystem::GetProcessorType(), 2);
#endif
}

}  // namespace
}  // namespace torva
