// SPDX-License-Identifier: MIT
// Reads arbitrary bytes as object pointers of a few registered classes. Every object a read
// builds is tracked, and the harness deletes them all after each input.
#include <torva/pstream.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

namespace {

// Each constructor, including those of the derived classes, enters the object in a shared set, and
// the destructor takes it out. An object is therefore still found when the read that built it
// failed halfway and no pointer to it came back.
class Node : public torva::TStreamableBase {
 public:
  Node() { Live().insert(this); }
  // Does not delete next, peer or other: objects read may form cycles or share a target, so
  // ownership lies with the set alone. Erasing here is also what lets the final delete loop end.
  ~Node() override { Live().erase(this); }
  static std::set<Node*>& Live() {
    static std::set<Node*> live;
    return live;
  }
  Node* next = nullptr;
  Node* peer = nullptr;
  std::string label;
  std::uint32_t value = 0;
};

class Leaf : public Node {};
class Pair : public Node {
 public:
  Node* other = nullptr;
};

class NodeStreamer : public torva::TStreamerOf<Node> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override { os << obj().label << obj().next << obj().peer; }
  void Read(torva::ipstream& is, std::uint32_t version) override {
    is >> obj().label >> obj().next;
    // A version 0 record stops after next, so peer keeps its null.
    if (version > 0) is >> obj().peer;
  }
};

class LeafStreamer : public torva::TStreamerOf<Leaf> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 0; }
  // The fields inherited from Node are not written, so a Leaf record is one 32-bit word.
  void Write(torva::opstream& os) override { os.writeWord32(obj().value); }
  void Read(torva::ipstream& is, std::uint32_t) override { obj().value = is.readWord32(); }
};

class PairStreamer : public torva::TStreamerOf<Pair> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 2; }
  void Write(torva::opstream& os) override { os << obj().next << obj().other; }
  void Read(torva::ipstream& is, std::uint32_t) override {
    is >> obj().next >> obj().other;
    char name[16];
    is.readString(name, sizeof name);
  }
};

const torva::TStreamableRegistration<Node, NodeStreamer> kNode("TNode");
const torva::TStreamableRegistration<Leaf, LeafStreamer> kLeaf("TLeaf");
const torva::TStreamableRegistration<Pair, PairStreamer> kPair("TPair");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    // The stream first: it deletes what a read that threw had built and never handed out.
    std::stringbuf sb(std::string(reinterpret_cast<const char*>(data), size));
    torva::ipstream is(&sb);
    try {
      for (int i = 0; i < 16 && is.good(); ++i) {
        Node* p = nullptr;
        is >> p;
      }
      Leaf into;
      is >> static_cast<torva::TStreamableBase&>(into);
    } catch (const torva::xmsg&) {
      // An unregistered class name: the one exception the streams throw.
    }
  }
  while (!Node::Live().empty()) delete *Node::Live().begin();
  return 0;
}
