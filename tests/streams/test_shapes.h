// SPDX-License-Identifier: MIT
// Streamable test classes: shapes in a namespace, registered under their old names, and a
// tracker of every instance alive so that tests reading damaged input can free what was built.
#ifndef TORVA_TESTS_PSTREAM_TEST_SHAPES_H
#define TORVA_TESTS_PSTREAM_TEST_SHAPES_H

#include <torva/pstream.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace shapes {

class Shape : public torva::TStreamableBase {
 public:
  Shape() { Live().insert(this); }
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  ~Shape() override { Live().erase(this); }

  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
  std::uint32_t versionRead = 0xFFFFFFFF;  // the data version its streamer was given

  static std::set<Shape*>& Live() {
    static std::set<Shape*> live;
    return live;
  }
  // Deletes every shape still alive (what a reader built from damaged input, for instance).
  static void DeleteAll() {
    while (!Live().empty()) delete *Live().begin();
  }
};

class Circle : public Shape {
 public:
  std::int32_t x = 0, y = 0, r = 0;
};

class Box : public Shape {
 public:
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Never registered.
class Stranger : public Shape {};

// The common part of both streamers: label and the two pointers.
template <class T>
class ShapeStreamer : public torva::TStreamerOf<T> {
 public:
  using torva::TStreamerOf<T>::TStreamerOf;
  using torva::TStreamerOf<T>::obj;

 protected:
  void WriteShape(torva::opstream& os) { os << obj().label << obj().next << obj().peer; }
  void ReadShape(torva::ipstream& is, std::uint32_t version) {
    obj().versionRead = version;
    is >> obj().label >> obj().next >> obj().peer;
  }
};

class CircleStreamer : public ShapeStreamer<Circle> {
 public:
  using ShapeStreamer::ShapeStreamer;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override {
    os.writeWord32(static_cast<std::uint32_t>(obj().x));
    os.writeWord32(static_cast<std::uint32_t>(obj().y));
    os.writeWord32(static_cast<std::uint32_t>(obj().r));
    WriteShape(os);
  }
  void Read(torva::ipstream& is, std::uint32_t version) override {
    obj().x = static_cast<std::int32_t>(is.readWord32());
    obj().y = static_cast<std::int32_t>(is.readWord32());
    obj().r = static_cast<std::int32_t>(is.readWord32());
    ReadShape(is, version);
  }
};

class BoxStreamer : public ShapeStreamer<Box> {
 public:
  using ShapeStreamer::ShapeStreamer;
  std::uint32_t DataVersion() override { return 2; }
  void Write(torva::opstream& os) override {
    for (std::int32_t v : {obj().left, obj().top, obj().right, obj().bottom}) {
      os.writeWord32(static_cast<std::uint32_t>(v));
    }
    WriteShape(os);
  }
  void Read(torva::ipstream& is, std::uint32_t version) override {
    for (std::int32_t* v : {&obj().left, &obj().top, &obj().right, &obj().bottom}) {
      *v = static_cast<std::int32_t>(is.readWord32());
    }
    ReadShape(is, version);
  }
};

class StrangerStreamer : public ShapeStreamer<Stranger> {
 public:
  using ShapeStreamer::ShapeStreamer;
  std::uint32_t DataVersion() override { return 0; }
  void Write(torva::opstream& os) override { WriteShape(os); }
  void Read(torva::ipstream& is, std::uint32_t version) override { ReadShape(is, version); }
};

// The registrations the object tests use; alive while one exists.
struct Registrations {
  torva::TStreamableRegistration<Circle, CircleStreamer> circle{"TCircle"};
  torva::TStreamableRegistration<Box, BoxStreamer> box{"TBox"};
};

}  // namespace shapes

#endif  // TORVA_TESTS_PSTREAM_TEST_SHAPES_H
