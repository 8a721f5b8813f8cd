// SPDX-License-Identifier: MIT
// How a class becomes streamable: derive it from TStreamableBase, write one streamer with
// Write, Read and DataVersion, and register the pair under the name the class has in old files.
#include <torva/pstream.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace geo {

// Our class lives in a namespace; old files know it as "TShape".
class Shape : public torva::TStreamableBase {
 public:
  std::int32_t width = 0;
  std::string name;
  Shape* next = nullptr;  // pointers to other streamable objects go through the stream too
};

class ShapeStreamer : public torva::TStreamerOf<Shape> {
 public:
  using TStreamerOf::TStreamerOf;

  // The layout Write produces; Read gets the version found in the record it reads.
  std::uint32_t DataVersion() override { return 2; }

  void Write(torva::opstream& os) override {
    os.writeWord32(static_cast<std::uint32_t>(obj().width));
    os << obj().name << obj().next;
  }

  void Read(torva::ipstream& is, std::uint32_t version) override {
    obj().width = static_cast<std::int32_t>(is.readWord32());
    is >> obj().name;
    if (version >= 2) is >> obj().next;  // version 1 files had no next pointer
  }
};

// One registration, at namespace scope: name in the stream, class and its streamer.
const torva::TStreamableRegistration<Shape, ShapeStreamer> kShapeRegistration("TShape");

}  // namespace geo

int main() {
  geo::Shape first, second;
  first.width = 3;
  first.name = "first";
  first.next = &second;
  second.width = 4;
  second.name = "second";
  second.next = &first;  // a cycle is fine

  std::stringbuf bytes;
  torva::opstream out(&bytes);
  out << &first;  // writes first, then second, then a back-reference to first
  if (!out) return 1;

  torva::ipstream in(&bytes);
  geo::Shape* back = nullptr;
  in >> back;  // the objects read belong to us
  if (!in || back == nullptr || back->next->next != back) return 1;
  std::printf("%s (%d) -> %s (%d) -> %s again\n", back->name.c_str(), back->width,
              back->next->name.c_str(), back->next->width, back->next->next->name.c_str());
  delete back->next;
  delete back;
  return 0;
}
