// SPDX-License-Identifier: MIT
// Persistent streams: a graph of shapes goes to a file and comes back with the same shape.
#include <torva/declared.h>
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tour.h"

namespace {

class Shape : public torva::TStreamableBase {
 public:
  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
};

// Coordinates are signed 32-bit words in the file (int32 in its layout).
class Circle : public Shape {
 public:
  std::int32_t x = 0, y = 0, r = 0;
};

class Box : public Shape {
 public:
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Each class lists its fields once; the lists give the streamers and the layout file. Shape is
// not a class of its own in the file: its part is written inside every circle and box, after
// their coordinates.
const torva::TDeclaredPart<Shape> kShape(
    "Shape", 1, {{"label", &Shape::label}, {"next", &Shape::next}, {"peer", &Shape::peer}});
const torva::TDeclaredClass<Circle> kCircle(
    "TCircle", 1, {{"x", &Circle::x}, {"y", &Circle::y}, {"r", &Circle::r}, {kShape, 1}});
const torva::TDeclaredClass<Box> kBox("TBox", 1,
                                      {{"left", &Box::left},
                                       {"top", &Box::top},
                                       {"right", &Box::right},
                                       {"bottom", &Box::bottom},
                                       {kShape, 1}});

// N shapes, Circle and Box in turn, labelled "obj<i>"; next is the following one, peer the one
// i * 7919 mod N further on.
std::vector<std::unique_ptr<Shape>> MakeGraph(std::size_t n) {
  std::vector<std::unique_ptr<Shape>> shapes;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      auto c = std::make_unique<Circle>();
      c->x = static_cast<std::int32_t>(i);
      c->y = -1;
      c->r = 5;
      shapes.push_back(std::move(c));
    } else {
      auto b = std::make_unique<Box>();
      b->left = static_cast<std::int32_t>(i);
      b->right = b->left + 10;
      shapes.push_back(std::move(b));
    }
    shapes.back()->label = "obj" + std::to_string(i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    shapes[i]->next = i + 1 < n ? shapes[i + 1].get() : nullptr;
    shapes[i]->peer = shapes[(i * 7919) % n].get();
  }
  return shapes;
}

// The demo's files stay in the current directory, so that torva-inspect can be tried on them
// (see the README): the shapes file and the layout that the declarations above give for it.
const char kShapesFile[] = "torva-demo-shapes.dat";
const char kLayoutFile[] = "torva-demo-shapes.layout";

// The shapes reachable from `root` through `next`, each once (an edited file may loop).
std::vector<Shape*> Chain(Shape* root) {
  std::vector<Shape*> chain;
  std::set<Shape*> seen;
  for (Shape* s = root; s != nullptr && seen.insert(s).second; s = s->next) chain.push_back(s);
  return chain;
}

}  // namespace

bool TourStreams() {
  constexpr std::size_t kShapes = 20000;
  const auto graph = MakeGraph(kShapes);
  {
    torva::ofpstream out(kShapesFile);
    out << graph[0].get();
    out.close();  // keeps any failure of the writes above, and adds a failed close
    if (!out.good()) {
      std::printf("  could not write %s\n", kShapesFile);
      return false;
    }
  }

  {
    std::ofstream layout(kLayoutFile);
    const bool written = torva::WriteLayouts(layout);
    layout.close();
    if (!written || !layout) {
      std::printf("  could not write %s\n", kLayoutFile);
      return false;
    }
  }

  torva::ifpstream in(kShapesFile);
  Shape* root = nullptr;
  in >> root;
  const long bytes = in.tellg();
  in.close();

  // Walk the chain read back: same labels, same kinds, peers where they were.
  const std::vector<Shape*> read = Chain(root);
  bool same = in.good() && read.size() == kShapes;
  std::size_t circles = 0;
  for (std::size_t i = 0; same && i < kShapes; ++i) {
    same = read[i]->label == graph[i]->label && read[i]->peer == read[(i * 7919) % kShapes] &&
           (dynamic_cast<Circle*>(read[i]) != nullptr) == (i % 2 == 0);
    if (dynamic_cast<Circle*>(read[i]) != nullptr) ++circles;
  }
  std::printf("  wrote %zu shapes (a %zu-long next chain, peers across it) to %s, %ld bytes\n",
              kShapes, kShapes, kShapesFile, bytes);
  std::printf("  its layout, from the classes' declarations, in %s\n", kLayoutFile);
  std::printf(
      "  draw its first objects: torva-inspect --layout %s --dot %s | dot -Tsvg -o "
      "shapes.svg\n  (and its classes with --dot --classes)\n",
      kLayoutFile, kShapesFile);
  std::printf("  read back %zu shapes: %zu circles, %zu boxes, links %s\n", read.size(), circles,
              read.size() - circles, same ? "all as written" : "DIFFERENT");
  for (Shape* s : read) delete s;
  return same;
}

bool ReadShapesFile(const char* path) {
  torva::ifpstream in(path);
  Shape* root = nullptr;
  in >> root;
  const std::vector<Shape*> read = Chain(root);
  std::printf("%s: %s, %zu shapes along the next chain\n", path,
              in.good() ? "read" : "NOT read cleanly", read.size());
  for (std::size_t i = 0; i < read.size() && i < 3; ++i) {
    const Circle* circle = dynamic_cast<const Circle*>(read[i]);
    std::printf("  %s \"%s\"\n", circle != nullptr ? "circle" : "box", read[i]->label.c_str());
  }
  const bool good = in.good();
  for (Shape* s : read) delete s;
  return good;
}
