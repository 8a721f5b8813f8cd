// SPDX-License-Identifier: MIT
// Persistent streams when no stack segment can be mapped: a graph nested deeper than the
// thread's own stack fails the stream (failbit) instead of crashing it.
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <vector>

#include "platform/faults.h"

namespace torva_test {
namespace {

// A link of a chain; every link made is remembered, so that a test frees what a failed read
// built.
class Link : public torva::TStreamableBase {
 public:
  Link() { All().push_back(this); }
  Link* next = nullptr;
  static std::vector<Link*>& All() {
    static std::vector<Link*> all;
    return all;
  }
  static void DeleteAll() {
    std::vector<Link*> all;
    all.swap(All());
    for (Link* link : all) delete link;
  }
};

class LinkStreamer : public torva::TStreamerOf<Link> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override { os << obj().next; }
  void Read(torva::ipstream& is, std::uint32_t) override { is >> obj().next; }
};

const torva::TStreamableRegistration<Link, LinkStreamer> kLinkRegistration("TDeepLink");

class DeepStream : public FaultyCalls {
 protected:
  void TearDown() override {
    Link::DeleteAll();
    FaultyCalls::TearDown();
  }
  static Link* Chain(std::size_t n) {
    Link* head = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      Link* link = new Link;
      link->next = head;
      head = link;
    }
    return head;
  }
};

// A thread stack of 1 MiB, and a chain far deeper than it holds.
constexpr std::size_t kThreadStack = 1024 * 1024;
constexpr std::size_t kLinks = 60000;

TEST_F(DeepStream, WritingFailsTheStream) {
  Link* head = Chain(kLinks);
  faults() = Fail(Call::kMmap, 0, ENOMEM);
  bool failed = false;
  RunOnThread(
      [&] {
        std::stringbuf bytes;
        torva::opstream os(&bytes);
        os << head;
        failed = os.fail();
      },
      kThreadStack);
  EXPECT_TRUE(failed);
  EXPECT_GT(faults().count(Call::kMmap), 0);
}

TEST_F(DeepStream, ReadingFailsTheStream) {
  // The chain's records, each holding the next: 02 5B <name> <version> ... 00 5D ... 5D.
  const std::string name = "TDeepLink";
  std::string record = "\x02\x5B";
  record += static_cast<char>(name.size());
  record += std::string(3, '\0') + name + std::string("\x01\0\0\0", 4);
  std::string text = std::string("\x3A\x01\x01\0\0", 5);
  for (std::size_t i = 0; i < kLinks; ++i) text += record;
  text += '\0';
  text += std::string(kLinks, '\x5D');
  {
    // A short chain of the same records reads back whole.
    std::stringbuf few(text.substr(0, 5 + 3 * record.size()) + '\0' + "\x5D\x5D\x5D");
    torva::ipstream is(&few);
    Link* back = nullptr;
    is >> back;
    ASSERT_TRUE(is.good());
    ASSERT_TRUE(back != nullptr && back->next != nullptr && back->next->next != nullptr);
    EXPECT_EQ(back->next->next->next, nullptr);
  }
  std::stringbuf bytes(text);
  Link::DeleteAll();
  faults() = Fail(Call::kMmap, 0, ENOMEM);
  bool failed = false;
  RunOnThread(
      [&] {
        torva::ipstream is(&bytes);
        Link* back = nullptr;
        is >> back;
        failed = is.fail();
      },
      kThreadStack);
  EXPECT_TRUE(failed);
  EXPECT_GT(faults().count(Call::kMmap), 0);
}

}  // namespace
}  // namespace torva_test
