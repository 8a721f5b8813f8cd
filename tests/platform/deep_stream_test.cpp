// Persistent streams when no stack segment can be mapped: a graph nested deeper than the
// thread's own stack fails the stream (failbit) instead of crashing it.
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <thread>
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
  std::uint32_t DataVersion() const override { return 1; }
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

constexpr std::size_t kLinks = 60000;  // far deeper than a thread's stack holds

TEST_F(DeepStream, WritingFailsTheStream) {
  Link* head = Chain(kLinks);
  faults() = Fail(Call::kMmap, 0, ENOMEM);
  bool failed = false;
  std::thread([&] {
    std::stringbuf bytes;
    torva::opstream os(&bytes);
    os << head;
    failed = os.fail();
  }).join();
  EXPECT_TRUE(failed);
  EXPECT_GT(faults().count(Call::kMmap), 0);
}

TEST_F(DeepStream, ReadingFailsTheStream) {
  std::stringbuf bytes;
  {
    torva::opstream os(&bytes);
    os << Chain(kLinks);
    ASSERT_TRUE(os.good());
  }
  Link::DeleteAll();
  faults() = Fail(Call::kMmap, 0, ENOMEM);
  bool failed = false;
  std::thread([&] {
    torva::ipstream is(&bytes);
    Link* back = nullptr;
    is >> back;
    failed = is.fail();
  }).join();
  EXPECT_TRUE(failed);
  EXPECT_GT(faults().count(Call::kMmap), 0);
}

}  // namespace
}  // namespace torva_test
