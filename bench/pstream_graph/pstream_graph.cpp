// SPDX-License-Identifier: MIT
// Writing and reading one object graph with this library, Boost.Serialization binary archives
// and cereal binary archives, side by side, and beside a hand-written floor.
//
// The graph: N shapes alternating Circle (x, y, r and a label) and Box (left, top, right, bottom
// and a label), labels "obj0", "obj1", ...; shape i points to shape i+1 through `next` (null for
// the last) and to shape (i * 7919) mod N through `peer`; the root is shape 0. So the `next`
// chain nests N records deep, and each library meets the shapes in index order. Everything goes
// to and from memory. Each library's result is checked against the graph before it is timed.
//
// Case names: BM_<Op>/<Library>/<Order>/<Buffer>/<N>/real_time (reads: manual_time), with the
// library the only part that differs between the cases to compare, so that a script pairs them by
// replacing it:
//   Op       Write, or Read (of the bytes that library wrote for the same graph)
//   Library  Torva, Boost, Cereal, Floor. Floor is no library: this library's very bytes
//            (checked before the timing) written by hand into a std::string and read back by
//            hand, pointers tracked as any writer and reader of a graph must (a
//            std::unordered_map from address to number when writing, a vector of the objects by
//            number when reading), each record a class name compared and the fields in place.
//            Its writes run on StringBuf only: its std::string is its put area.
//   Order    InOrder: the shapes of the written graph lie in one array in index order, so their
//            addresses increase as they are written (arrays, objects allocated one after
//            another); Shuffled: the same array, each shape at a slot chosen at random, so the
//            addresses come in no order. Reads only say InOrder: the bytes are the same.
//   Buffer   StringBuf: a std::stringbuf; NoPutArea: a buffer that overrides only overflow and
//            xsputn, as a user's own buffer handing bytes on often does, so that every byte
//            passes through a virtual call; Memory: reads from a get area over the bytes
//   N        100, 1000, 10000, 65534 shapes
// After the runs the program prints a table: for each case, this library's median against the
// faster peer's median (and the ratio), with each side's spread (min and max of the repetitions
// around the median), and this library's cost per object. Run with --benchmark_repetitions=10
// (or more) for medians and spreads; with one repetition the single figure stands in for both.
//
// Both peers recurse once per nested record and need far more than the default 8 MiB stack for
// the long chains, so their loops run on a thread with a 1 GiB stack; this library runs on the
// thread the benchmark gives it. All figures are wall-clock time: writes the whole round
// (UseRealTime), reads the read alone, timed by hand (UseManualTime).

#include <torva/pstream.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>
#include <cereal/archives/binary.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../floor_bytes.h"

namespace {

constexpr std::uint32_t kPeerStep = 7919;

// Keep freed memory in the process, for every library alike: otherwise each iteration gives the
// pages of its output buffer and objects back to the kernel and faults fresh zeroed ones in, and
// the figures measure the kernel more than the libraries.
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

std::string Label(std::size_t i) { return "obj" + std::to_string(i); }

// A read-only stream buffer over bytes held elsewhere, so that reading copies nothing first.
class MemoryReader : public std::streambuf {
 public:
  explicit MemoryReader(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// Runs `body` on a thread with a 1 GiB stack and waits for it.
void OnLargeStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 30);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)) != 0) {
    std::abort();
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Checks a graph read back (nodes in `next` order from the root): classes, fields and pointers.
// `kind(node)` is 0 for a circle, 1 for a box, -1 for anything else.
template <class Node, class Kind, class Fields, class PeerOf>
bool SameShape(const std::vector<const Node*>& nodes, std::size_t n, Kind kind, Fields fields,
               PeerOf peer) {
  if (nodes.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Node* node = nodes[i];
    if (kind(node) != static_cast<int>(i % 2) || node->label != Label(i)) return false;
    if (!fields(node, static_cast<std::int32_t>(i))) return false;
    if (peer(node) != nodes[(i * kPeerStep) % n]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// This library.

namespace tv {

class Shape : public torva::TStreamableBase {
 public:
  virtual int Kind() const = 0;
  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
};
class Circle : public Shape {
 public:
  int Kind() const override { return 0; }
  std::int32_t x = 0, y = 0, r = 0;
};
class Box : public Shape {
 public:
  int Kind() const override { return 1; }
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CircleStreamer : public torva::TStreamerOf<Circle> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override {
    os.writeWord32(static_cast<std::uint32_t>(obj().x));
    os.writeWord32(static_cast<std::uint32_t>(obj().y));
    os.writeWord32(static_cast<std::uint32_t>(obj().r));
    os << obj().label << obj().next << obj().peer;
  }
  void Read(torva::ipstream& is, std::uint32_t) override {
    obj().x = static_cast<std::int32_t>(is.readWord32());
    obj().y = static_cast<std::int32_t>(is.readWord32());
    obj().r = static_cast<std::int32_t>(is.readWord32());
    is >> obj().label >> obj().next >> obj().peer;
  }
};
class BoxStreamer : public torva::TStreamerOf<Box> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override {
    os.writeWord32(static_cast<std::uint32_t>(obj().left));
    os.writeWord32(static_cast<std::uint32_t>(obj().top));
    os.writeWord32(static_cast<std::uint32_t>(obj().right));
    os.writeWord32(static_cast<std::uint32_t>(obj().bottom));
    os << obj().label << obj().next << obj().peer;
  }
  void Read(torva::ipstream& is, std::uint32_t) override {
    obj().left = static_cast<std::int32_t>(is.readWord32());
    obj().top = static_cast<std::int32_t>(is.readWord32());
    obj().right = static_cast<std::int32_t>(is.readWord32());
    obj().bottom = static_cast<std::int32_t>(is.readWord32());
    is >> obj().label >> obj().next >> obj().peer;
  }
};

const torva::TStreamableRegistration<Circle, CircleStreamer> circle_registration("TCircle");
const torva::TStreamableRegistration<Box, BoxStreamer> box_registration("TBox");

}  // namespace tv

// ---------------------------------------------------------------------------------------------
// Boost.Serialization.

namespace bs {

class Shape {
 public:
  virtual ~Shape() = default;
  virtual int Kind() const = 0;
  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
  template <class Archive>
  void serialize(Archive& ar, unsigned) {
    ar& label& next& peer;
  }
};
class Circle : public Shape {
 public:
  int Kind() const override { return 0; }
  std::int32_t x = 0, y = 0, r = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned) {
    ar& x& y& r& boost::serialization::base_object<Shape>(*this);
  }
};
class Box : public Shape {
 public:
  int Kind() const override { return 1; }
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned) {
    ar& left& top& right& bottom& boost::serialization::base_object<Shape>(*this);
  }
};

template <class Archive>
void RegisterTypes(Archive& ar) {
  ar.template register_type<Circle>();
  ar.template register_type<Box>();
}

}  // namespace bs
}  // namespace

BOOST_SERIALIZATION_ASSUME_ABSTRACT(bs::Shape)

namespace {

// ---------------------------------------------------------------------------------------------
// cereal: no raw pointers, so the graph is held by shared_ptr (cycles broken before freeing).

namespace cr {

class Shape {
 public:
  virtual ~Shape() = default;
  virtual int Kind() const = 0;
  std::string label;
  std::shared_ptr<Shape> next;
  std::shared_ptr<Shape> peer;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(label, next, peer);
  }
};
class Circle : public Shape {
 public:
  int Kind() const override { return 0; }
  std::int32_t x = 0, y = 0, r = 0;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(x, y, r, cereal::base_class<Shape>(this));
  }
};
class Box : public Shape {
 public:
  int Kind() const override { return 1; }
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(left, top, right, bottom, cereal::base_class<Shape>(this));
  }
};

}  // namespace cr
}  // namespace

CEREAL_REGISTER_TYPE(cr::Circle)
CEREAL_REGISTER_TYPE(cr::Box)
CEREAL_REGISTER_POLYMORPHIC_RELATION(cr::Shape, cr::Circle)
CEREAL_REGISTER_POLYMORPHIC_RELATION(cr::Shape, cr::Box)

namespace {

// ---------------------------------------------------------------------------------------------
// The floor's shapes: plain classes, told apart by a virtual Kind() as a hand-written writer
// would.

namespace fl {

class Shape {
 public:
  virtual ~Shape() = default;
  virtual int Kind() const = 0;
  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
};
class Circle : public Shape {
 public:
  static constexpr int kKind = 0;
  int Kind() const override { return kKind; }
  std::int32_t x = 0, y = 0, r = 0;
};
class Box : public Shape {
 public:
  static constexpr int kKind = 1;
  int Kind() const override { return kKind; }
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace fl

// ---------------------------------------------------------------------------------------------
// Building, checking and freeing each library's graph.

enum class Order { InOrder, Shuffled };
enum class Buffer { StringBuf, NoPutArea };

const char* OrderName(Order order) { return order == Order::InOrder ? "InOrder" : "Shuffled"; }
const char* BufferName(Buffer buffer) {
  return buffer == Buffer::StringBuf ? "StringBuf" : "NoPutArea";
}

// The slot of the array that shape i occupies.
std::vector<std::size_t> SlotsFor(std::size_t n, Order order) {
  std::vector<std::size_t> slots(n);
  for (std::size_t i = 0; i < n; ++i) slots[i] = i;
  if (order == Order::Shuffled) std::shuffle(slots.begin(), slots.end(), std::mt19937(20240611));
  return slots;
}

// Room for N shapes of either class, one after another, for the graphs that are written.
template <class Circle, class Box>
class ShapeArray {
 public:
  explicit ShapeArray(std::size_t n) : slots_(new Slot[n]) {}
  void* At(std::size_t slot) { return slots_[slot].bytes; }

 private:
  struct alignas(std::max_align_t) Slot {
    unsigned char bytes[sizeof(Circle) > sizeof(Box) ? sizeof(Circle) : sizeof(Box)];
  };
  std::unique_ptr<Slot[]> slots_;
};

template <class Shape, class Circle, class Box>
void FillFields(Shape* shape, std::size_t i) {
  const auto v = static_cast<std::int32_t>(i);
  shape->label = Label(i);
  if (auto* c = dynamic_cast<Circle*>(shape)) {
    c->x = v;
    c->y = 2 * v;
    c->r = v % 100;
  } else if (auto* b = dynamic_cast<Box*>(shape)) {
    b->left = v;
    b->top = v + 1;
    b->right = v + 2;
    b->bottom = v + 3;
  }
}

template <class Circle, class Box, class Node>
bool FieldsMatch(const Node* node, std::int32_t v) {
  if (auto* c = dynamic_cast<const Circle*>(node))
    return c->x == v && c->y == 2 * v && c->r == v % 100;
  if (auto* b = dynamic_cast<const Box*>(node)) {
    return b->left == v && b->top == v + 1 && b->right == v + 2 && b->bottom == v + 3;
  }
  return false;
}

// Raw-pointer graphs (this library and Boost). The graph to write lives in a ShapeArray; a graph
// read back is the library's own, made with new, and freed with Free.
template <class Shape, class Circle, class Box>
struct RawGraph {
  ShapeArray<Circle, Box> array;
  std::vector<Shape*> nodes;

  RawGraph(std::size_t n, Order order) : array(n) {
    const std::vector<std::size_t> slots = SlotsFor(n, order);
    for (std::size_t i = 0; i < n; ++i) {
      void* at = array.At(slots[i]);
      Shape* s = i % 2 == 0 ? static_cast<Shape*>(new (at) Circle) : new (at) Box;
      FillFields<Shape, Circle, Box>(s, i);
      nodes.push_back(s);
    }
    for (std::size_t i = 0; i < n; ++i) {
      nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
      nodes[i]->peer = nodes[(i * kPeerStep) % n];
    }
  }
  ~RawGraph() {
    for (Shape* s : nodes) s->~Shape();
  }
  RawGraph(const RawGraph&) = delete;
  RawGraph& operator=(const RawGraph&) = delete;
  Shape* root() const { return nodes[0]; }

  // Frees a graph read back, walking its `next` chain.
  static void Free(Shape* root) {
    while (root != nullptr) {
      Shape* next = root->next;
      delete root;
      root = next;
    }
  }
  static bool Check(const Shape* root, std::size_t n) {
    std::vector<const Shape*> chain;
    for (const Shape* s = root; s != nullptr && chain.size() <= n; s = s->next) chain.push_back(s);
    return SameShape(
        chain, n, [](const Shape* s) { return s->Kind(); },
        [](const Shape* s, std::int32_t v) { return FieldsMatch<Circle, Box>(s, v); },
        [](const Shape* s) -> const Shape* { return s->peer; });
  }
};

using TorvaGraph = RawGraph<tv::Shape, tv::Circle, tv::Box>;
using BoostGraph = RawGraph<bs::Shape, bs::Circle, bs::Box>;
using FloorGraph = RawGraph<fl::Shape, fl::Circle, fl::Box>;

// cereal: no raw pointers, so the graph is held by shared_ptr. The graph to write lives in a
// ShapeArray, its shared_ptrs owning nothing; cycles are broken before anything is freed.
struct CerealGraph {
  ShapeArray<cr::Circle, cr::Box> array;
  std::vector<std::shared_ptr<cr::Shape>> nodes;

  CerealGraph(std::size_t n, Order order) : array(n) {
    const std::vector<std::size_t> slots = SlotsFor(n, order);
    for (std::size_t i = 0; i < n; ++i) {
      void* at = array.At(slots[i]);
      cr::Shape* s = i % 2 == 0 ? static_cast<cr::Shape*>(new (at) cr::Circle) : new (at) cr::Box;
      FillFields<cr::Shape, cr::Circle, cr::Box>(s, i);
      nodes.emplace_back(s, [](cr::Shape*) {});
    }
    for (std::size_t i = 0; i < n; ++i) {
      nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
      nodes[i]->peer = nodes[(i * kPeerStep) % n];
    }
  }
  ~CerealGraph() {
    for (const auto& s : nodes) {
      s->next.reset();
      s->peer.reset();
    }
    for (const auto& s : nodes) s->~Shape();
  }
  CerealGraph(const CerealGraph&) = delete;
  CerealGraph& operator=(const CerealGraph&) = delete;
  const std::shared_ptr<cr::Shape>& root() const { return nodes[0]; }

  // Breaks the cycles of a graph read back (iteratively, so that no destructor chain recurses N
  // deep).
  static void Free(std::shared_ptr<cr::Shape> root) {
    while (root != nullptr) {
      std::shared_ptr<cr::Shape> next = std::move(root->next);
      root->peer.reset();
      root = std::move(next);
    }
  }
  static bool Check(const std::shared_ptr<cr::Shape>& root, std::size_t n) {
    std::vector<const cr::Shape*> chain;
    for (const cr::Shape* s = root.get(); s != nullptr && chain.size() <= n; s = s->next.get()) {
      chain.push_back(s);
    }
    return SameShape(
        chain, n, [](const cr::Shape* s) { return s->Kind(); },
        [](const cr::Shape* s, std::int32_t v) { return FieldsMatch<cr::Circle, cr::Box>(s, v); },
        [](const cr::Shape* s) -> const cr::Shape* { return s->peer.get(); });
  }
};

// ---------------------------------------------------------------------------------------------
// The buffers written to.

// A buffer without a put area: every byte reaches it through overflow or xsputn.
class NoPutAreaBuf : public std::streambuf {
 public:
  std::string bytes;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    bytes.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    bytes.append(s, static_cast<std::size_t>(n));
    return n;
  }
};

// Runs `write(buffer)` over a fresh buffer of the kind given and returns the bytes.
template <class Write>
std::string WriteTo(Buffer kind, Write write) {
  if (kind == Buffer::StringBuf) {
    std::stringbuf buffer;
    write(static_cast<std::streambuf&>(buffer));
    return buffer.str();
  }
  NoPutAreaBuf buffer;
  write(static_cast<std::streambuf&>(buffer));
  return std::move(buffer.bytes);
}

// ---------------------------------------------------------------------------------------------
// Writing and reading with each library.

std::string TorvaWrite(const TorvaGraph& graph, Buffer kind) {
  return WriteTo(kind, [&](std::streambuf& buffer) {
    torva::opstream out(&buffer);
    out << static_cast<const torva::TStreamableBase*>(graph.root());
    if (!out.good()) std::abort();
  });
}
tv::Shape* TorvaRead(const std::string& bytes) {
  MemoryReader source(bytes);
  torva::ipstream in(&source);
  tv::Shape* root = nullptr;
  in >> root;
  return in.good() ? root : nullptr;
}

std::string BoostWrite(const BoostGraph& graph, Buffer kind) {
  return WriteTo(kind, [&](std::streambuf& buffer) {
    std::ostream stream(&buffer);
    boost::archive::binary_oarchive out(stream);
    bs::RegisterTypes(out);
    bs::Shape* const root = graph.root();
    out << root;
  });
}
bs::Shape* BoostRead(const std::string& bytes) {
  MemoryReader source(bytes);
  std::istream stream(&source);
  boost::archive::binary_iarchive in(stream);
  bs::RegisterTypes(in);
  bs::Shape* root = nullptr;
  in >> root;
  return root;
}

std::string CerealWrite(const CerealGraph& graph, Buffer kind) {
  return WriteTo(kind, [&](std::streambuf& buffer) {
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive out(stream);
    out(graph.root());
  });
}
std::shared_ptr<cr::Shape> CerealRead(const std::string& bytes) {
  MemoryReader source(bytes);
  std::istream stream(&source);
  cereal::BinaryInputArchive in(stream);
  std::shared_ptr<cr::Shape> root;
  in(root);
  return root;
}

// The floor: the class names and data version this library's streamers write.
const std::string kCircleName = "TCircle";
const std::string kBoxName = "TBox";
constexpr std::uint32_t kShapeDataVersion = 1;

using FloorNumbers = std::unordered_map<const fl::Shape*, std::uint32_t>;

// A pointer as the object protocol writes it: 00; 01 and the number of an object already
// written; or 02 and the record: '[', class name, data version, the fields, label, next, peer,
// ']'. Numbers count from 1 in the order records start.
void FloorWritePointer(floor_bytes::ByteWriter& out, const fl::Shape* shape,
                       FloorNumbers& numbers) {
  if (shape == nullptr) {
    out.Byte(floor_bytes::kNullPointer);
    return;
  }
  const auto found = numbers.find(shape);
  if (found != numbers.end()) {
    out.Byte(floor_bytes::kBackReference);
    out.Word32(found->second);
    return;
  }
  numbers.emplace(shape, static_cast<std::uint32_t>(numbers.size() + 1));
  out.Byte(floor_bytes::kNewObject);
  out.Byte(floor_bytes::kRecordStart);
  if (shape->Kind() == fl::Circle::kKind) {
    const auto* c = static_cast<const fl::Circle*>(shape);
    out.String(kCircleName);
    out.Word32(kShapeDataVersion);
    for (std::int32_t v : {c->x, c->y, c->r}) out.Word32(static_cast<std::uint32_t>(v));
  } else {
    const auto* b = static_cast<const fl::Box*>(shape);
    out.String(kBoxName);
    out.Word32(kShapeDataVersion);
    for (std::int32_t v : {b->left, b->top, b->right, b->bottom}) {
      out.Word32(static_cast<std::uint32_t>(v));
    }
  }
  out.String(shape->label);
  FloorWritePointer(out, shape->next, numbers);
  FloorWritePointer(out, shape->peer, numbers);
  out.Byte(floor_bytes::kRecordEnd);
}

std::string FloorWrite(const FloorGraph& graph) {
  floor_bytes::ByteWriter out;
  out.Put(floor_bytes::kStreamHeader, sizeof floor_bytes::kStreamHeader);
  FloorNumbers numbers;
  FloorWritePointer(out, graph.root(), numbers);
  return out.Finish();
}

bool SameName(const char* name, std::uint32_t size, const std::string& expected) {
  return name != nullptr && size == expected.size() &&
         std::memcmp(name, expected.data(), size) == 0;
}

// The reading side: `objects` holds every object read so far, number n at index n - 1. A damaged
// record gives null (what it built stays in `objects`, for the caller to free).
fl::Shape* FloorReadPointer(floor_bytes::ByteCursor& in, std::vector<fl::Shape*>& objects) {
  const std::uint8_t tag = in.Byte();
  if (tag == floor_bytes::kNullPointer) return nullptr;
  if (tag == floor_bytes::kBackReference) {
    const std::uint32_t number = in.Word32();
    return number == 0 || number > objects.size() ? nullptr : objects[number - 1];
  }
  if (tag != floor_bytes::kNewObject ||
      in.Byte() != static_cast<std::uint8_t>(floor_bytes::kRecordStart)) {
    return nullptr;
  }
  const std::uint32_t name_size = in.Word32();
  const char* name = in.Take(name_size);
  fl::Shape* shape = nullptr;
  if (SameName(name, name_size, kCircleName)) {
    auto* c = new fl::Circle;
    objects.push_back(c);
    in.Word32();  // the data version
    c->x = static_cast<std::int32_t>(in.Word32());
    c->y = static_cast<std::int32_t>(in.Word32());
    c->r = static_cast<std::int32_t>(in.Word32());
    shape = c;
  } else if (SameName(name, name_size, kBoxName)) {
    auto* b = new fl::Box;
    objects.push_back(b);
    in.Word32();
    b->left = static_cast<std::int32_t>(in.Word32());
    b->top = static_cast<std::int32_t>(in.Word32());
    b->right = static_cast<std::int32_t>(in.Word32());
    b->bottom = static_cast<std::int32_t>(in.Word32());
    shape = b;
  } else {
    return nullptr;
  }
  const std::uint32_t label_size = in.Word32();
  const char* label = in.Take(label_size);
  if (label != nullptr) shape->label.assign(label, label_size);
  shape->next = FloorReadPointer(in, objects);
  shape->peer = FloorReadPointer(in, objects);
  if (in.Byte() != static_cast<std::uint8_t>(floor_bytes::kRecordEnd)) return nullptr;
  return shape;
}

fl::Shape* FloorRead(const std::string& bytes) {
  floor_bytes::ByteCursor in(bytes);
  in.Header();
  std::vector<fl::Shape*> objects;
  fl::Shape* root = FloorReadPointer(in, objects);
  if (in.failed() || root == nullptr) {
    for (fl::Shape* s : objects) delete s;
    return nullptr;
  }
  return root;
}

// One library as the benchmarks drive it.
struct TorvaLibrary {
  using Graph = TorvaGraph;
  static std::string Write(const Graph& g, Buffer kind) { return TorvaWrite(g, kind); }
  static tv::Shape* Read(const std::string& bytes) { return TorvaRead(bytes); }
  template <class Body>
  static void Run(Body&& body) {
    body();
  }
};
struct BoostLibrary {
  using Graph = BoostGraph;
  static std::string Write(const Graph& g, Buffer kind) { return BoostWrite(g, kind); }
  static bs::Shape* Read(const std::string& bytes) { return BoostRead(bytes); }
  template <class Body>
  static void Run(Body&& body) {
    OnLargeStack(body);
  }
};
// Deep like the peers (a record within a record along `next`), so on the large stack too.
struct FloorLibrary {
  using Graph = FloorGraph;
  static std::string Write(const Graph& g, Buffer) { return FloorWrite(g); }
  static fl::Shape* Read(const std::string& bytes) { return FloorRead(bytes); }
  template <class Body>
  static void Run(Body&& body) {
    OnLargeStack(body);
  }
};
struct CerealLibrary {
  using Graph = CerealGraph;
  static std::string Write(const Graph& g, Buffer kind) { return CerealWrite(g, kind); }
  static std::shared_ptr<cr::Shape> Read(const std::string& bytes) { return CerealRead(bytes); }
  template <class Body>
  static void Run(Body&& body) {
    OnLargeStack(body);
  }
};

// ---------------------------------------------------------------------------------------------
// The benchmarks.

template <class Library>
void GraphWrite(benchmark::State& state, Order order, Buffer kind) {
  benchmark::DoNotOptimize(kKeepFreedMemory);
  const auto n = static_cast<std::size_t>(state.range(0));
  Library::Run([&] {
    typename Library::Graph graph(n, order);
    {
      auto back = Library::Read(Library::Write(graph, kind));
      const bool ok = Library::Graph::Check(back, n);
      Library::Graph::Free(std::move(back));
      if (!ok) return state.SkipWithError("the graph read back differs");
    }
    if constexpr (std::is_same<Library, FloorLibrary>::value) {
      if (Library::Write(graph, kind) != TorvaWrite(TorvaGraph(n, order), Buffer::StringBuf)) {
        return state.SkipWithError("the floor's bytes differ from this library's");
      }
    }
    std::size_t size = 0;
    for (auto _ : state) {
      std::string bytes = Library::Write(graph, kind);
      size = bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
  });
}

template <class Library>
void GraphRead(benchmark::State& state) {
  benchmark::DoNotOptimize(kKeepFreedMemory);
  const auto n = static_cast<std::size_t>(state.range(0));
  Library::Run([&] {
    const std::string bytes =
        Library::Write(typename Library::Graph(n, Order::InOrder), Buffer::StringBuf);
    // Timed by hand around the read alone: pausing the benchmark's timer for the check and the
    // freeing costs about 0.7 us of timed work per round (a thread CPU-clock read), 7 % of a
    // 100-object read.
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      auto back = Library::Read(bytes);
      const auto stop = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
      if (!Library::Graph::Check(back, n)) state.SkipWithError("the graph read back differs");
      Library::Graph::Free(std::move(back));
    }
  });
}

constexpr std::int64_t kSizes[] = {100, 1000, 10000, 65534};

double Smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* bench) {
  for (std::int64_t n : kSizes) bench->Arg(n);
  bench->Unit(benchmark::kMicrosecond);
  bench->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
}

template <class Library>
void RegisterLibrary(const std::string& library, std::initializer_list<Buffer> buffers = {
                                                     Buffer::StringBuf, Buffer::NoPutArea}) {
  for (Order order : {Order::InOrder, Order::Shuffled}) {
    for (Buffer kind : buffers) {
      const std::string name =
          "BM_Write/" + library + "/" + OrderName(order) + "/" + BufferName(kind);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [order, kind](benchmark::State& state) { GraphWrite<Library>(state, order, kind); })
          ->Apply(Sizes)
          ->UseRealTime();
    }
  }
  const std::string name = "BM_Read/" + library + "/InOrder/Memory";
  benchmark::RegisterBenchmark(name.c_str(), GraphRead<Library>)->Apply(Sizes)->UseManualTime();
}

// ---------------------------------------------------------------------------------------------
// The ratio table.

// The console report, then the table of this library against the faster peer.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console report does by default.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // "BM_Write/Torva/InOrder/StringBuf" and "1000": the library is the second element.
      const std::string& name = run.run_name.function_name;
      const std::size_t from = name.find('/');
      const std::size_t to = name.find('/', from + 1);
      if (from == std::string::npos || to == std::string::npos) continue;
      const std::string library = name.substr(from + 1, to - from - 1);
      const std::string key = name.substr(0, from) + name.substr(to) + "/" + run.run_name.args;
      Figures& figures = cases_[key].by_library[library];
      const double time = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Iteration) {
        if (figures.median == 0) figures.median = figures.min = figures.max = time;
      } else if (run.aggregate_name == "median") {
        figures.median = time;
      } else if (run.aggregate_name == "min") {
        figures.min = time;
      } else if (run.aggregate_name == "max") {
        figures.max = time;
      }
      cases_[key].objects = std::stod(run.run_name.args);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nThis library against the faster peer (medians in microseconds; min..max of the runs "
        "as %% of the median)\n");
    std::printf("%-36s %10s %13s %7s %10s %13s %6s %8s\n", "case", "Torva", "spread", "peer",
                "median", "spread", "ratio", "ns/obj");
    for (const auto& entry : cases_) {
      const auto& libraries = entry.second.by_library;
      const auto torva = libraries.find("Torva");
      if (torva == libraries.end() || torva->second.median == 0) continue;
      const Figures* peer = nullptr;
      const char* peer_name = "-";
      for (const char* name : {"Boost", "Cereal"}) {
        const auto found = libraries.find(name);
        if (found == libraries.end() || found->second.median == 0) continue;
        if (peer == nullptr || found->second.median < peer->median) {
          peer = &found->second;
          peer_name = name;
        }
      }
      const Figures& t = torva->second;
      const double per_object = t.median * 1000 / entry.second.objects;
      if (peer == nullptr) {
        std::printf("%-36s %10.1f %13s %7s %10s %13s %6s %8.1f\n", entry.first.c_str(), t.median,
                    Spread(t).c_str(), "-", "-", "-", "-", per_object);
        continue;
      }
      std::printf("%-36s %10.1f %13s %7s %10.1f %13s %6.2f %8.1f\n", entry.first.c_str(), t.median,
                  Spread(t).c_str(), peer_name, peer->median, Spread(*peer).c_str(),
                  t.median / peer->median, per_object);
    }
  }

 private:
  struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
  };
  struct Case {
    double objects = 1;
    std::map<std::string, Figures> by_library;
  };
  static std::string Spread(const Figures& f) {
    char text[32];
    std::snprintf(text, sizeof text, "-%.0f..+%.0f%%", (f.median - f.min) * 100 / f.median,
                  (f.max - f.median) * 100 / f.median);
    return text;
  }
  // Keyed by the case name without the library: "BM_Write/InOrder/StringBuf/1000".
  std::map<std::string, Case> cases_;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterLibrary<TorvaLibrary>("Torva");
  RegisterLibrary<BoostLibrary>("Boost");
  RegisterLibrary<CerealLibrary>("Cereal");
  RegisterLibrary<FloorLibrary>("Floor", {Buffer::StringBuf});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
