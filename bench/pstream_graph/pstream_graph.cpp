// Writing and reading one object graph with this library, Boost.Serialization binary archives
// and cereal binary archives.
//
// The graph: N shapes alternating Circle (x, y, r and a label) and Box (left, top, right, bottom
// and a label), labels "obj0", "obj1", ...; shape i points to shape i+1 through `next` (null for
// the last) and to shape (i * 7919) mod N through `peer`; the root is shape 0. So the `next`
// chain nests N records deep. Everything goes to and from memory. Each library's result is
// checked against the graph before it is timed.
//
// Both peers recurse once per nested record and need far more than the default 8 MiB stack for
// the long chains, so their loops run on a thread with a 1 GiB stack; this library runs on the
// thread the benchmark gives it. All figures are wall-clock time (UseRealTime).

#include <torva/pstream.h>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/string.hpp>
#include <cereal/archives/binary.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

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
// Building, checking and freeing each library's graph.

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

// Raw-pointer graphs (this library and Boost): built, walked and freed the same way.
template <class Shape, class Circle, class Box>
struct RawGraph {
  std::vector<Shape*> nodes;

  explicit RawGraph(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      Shape* s = i % 2 == 0 ? static_cast<Shape*>(new Circle) : static_cast<Shape*>(new Box);
      FillFields<Shape, Circle, Box>(s, i);
      nodes.push_back(s);
    }
    for (std::size_t i = 0; i < n; ++i) {
      nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
      nodes[i]->peer = nodes[(i * kPeerStep) % n];
    }
  }
  ~RawGraph() { Free(nodes.empty() ? nullptr : nodes[0]); }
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

struct CerealGraph {
  std::vector<std::shared_ptr<cr::Shape>> nodes;

  explicit CerealGraph(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      std::shared_ptr<cr::Shape> s;
      if (i % 2 == 0) {
        s = std::make_shared<cr::Circle>();
      } else {
        s = std::make_shared<cr::Box>();
      }
      FillFields<cr::Shape, cr::Circle, cr::Box>(s.get(), i);
      nodes.push_back(s);
    }
    for (std::size_t i = 0; i < n; ++i) {
      nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
      nodes[i]->peer = nodes[(i * kPeerStep) % n];
    }
  }
  ~CerealGraph() { Free(nodes.empty() ? nullptr : nodes[0]); }
  CerealGraph(const CerealGraph&) = delete;
  CerealGraph& operator=(const CerealGraph&) = delete;

  // Breaks the cycles of a graph (iteratively, so that no destructor chain recurses N deep).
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
// Writing and reading with each library.

std::string TorvaWrite(const TorvaGraph& graph) {
  std::stringbuf bytes;
  torva::opstream out(&bytes);
  out << static_cast<const torva::TStreamableBase*>(graph.root());
  if (!out.good()) std::abort();
  return bytes.str();
}
tv::Shape* TorvaRead(const std::string& bytes) {
  MemoryReader source(bytes);
  torva::ipstream in(&source);
  tv::Shape* root = nullptr;
  in >> root;
  return in.good() ? root : nullptr;
}

std::string BoostWrite(const BoostGraph& graph) {
  std::ostringstream bytes;
  {
    boost::archive::binary_oarchive out(bytes);
    bs::RegisterTypes(out);
    bs::Shape* const root = graph.root();
    out << root;
  }
  return std::move(bytes).str();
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

std::string CerealWrite(const CerealGraph& graph) {
  std::ostringstream bytes;
  {
    cereal::BinaryOutputArchive out(bytes);
    out(graph.nodes[0]);
  }
  return std::move(bytes).str();
}
std::shared_ptr<cr::Shape> CerealRead(const std::string& bytes) {
  MemoryReader source(bytes);
  std::istream stream(&source);
  cereal::BinaryInputArchive in(stream);
  std::shared_ptr<cr::Shape> root;
  in(root);
  return root;
}

// ---------------------------------------------------------------------------------------------
// The benchmarks.

void TorvaGraphWrite(benchmark::State& state) {
  benchmark::DoNotOptimize(kKeepFreedMemory);
  const auto n = static_cast<std::size_t>(state.range(0));
  TorvaGraph graph(n);
  {
    tv::Shape* back = TorvaRead(TorvaWrite(graph));
    const bool ok = TorvaGraph::Check(back, n);
    TorvaGraph::Free(back);
    if (!ok) return state.SkipWithError("the graph read back differs");
  }
  std::size_t size = 0;
  for (auto _ : state) {
    std::string bytes = TorvaWrite(graph);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void TorvaGraphRead(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string bytes = TorvaWrite(TorvaGraph(n));
  for (auto _ : state) {
    tv::Shape* back = TorvaRead(bytes);
    state.PauseTiming();
    if (!TorvaGraph::Check(back, n)) state.SkipWithError("the graph read back differs");
    TorvaGraph::Free(back);
    state.ResumeTiming();
  }
}

void BoostGraphWrite(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  OnLargeStack([&] {
    BoostGraph graph(n);
    {
      bs::Shape* back = BoostRead(BoostWrite(graph));
      const bool ok = BoostGraph::Check(back, n);
      BoostGraph::Free(back);
      if (!ok) return state.SkipWithError("the graph read back differs");
    }
    std::size_t size = 0;
    for (auto _ : state) {
      std::string bytes = BoostWrite(graph);
      size = bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
  });
}

void BoostGraphRead(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  OnLargeStack([&] {
    const std::string bytes = BoostWrite(BoostGraph(n));
    for (auto _ : state) {
      bs::Shape* back = BoostRead(bytes);
      state.PauseTiming();
      if (!BoostGraph::Check(back, n)) state.SkipWithError("the graph read back differs");
      BoostGraph::Free(back);
      state.ResumeTiming();
    }
  });
}

void CerealGraphWrite(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  OnLargeStack([&] {
    CerealGraph graph(n);
    {
      auto back = CerealRead(CerealWrite(graph));
      const bool ok = CerealGraph::Check(back, n);
      CerealGraph::Free(std::move(back));
      if (!ok) return state.SkipWithError("the graph read back differs");
    }
    std::size_t size = 0;
    for (auto _ : state) {
      std::string bytes = CerealWrite(graph);
      size = bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
  });
}

void CerealGraphRead(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  OnLargeStack([&] {
    const std::string bytes = CerealWrite(CerealGraph(n));
    for (auto _ : state) {
      auto back = CerealRead(bytes);
      state.PauseTiming();
      if (!CerealGraph::Check(back, n)) state.SkipWithError("the graph read back differs");
      CerealGraph::Free(std::move(back));
      state.ResumeTiming();
    }
  });
}

void GraphSizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1000)->Arg(10000)->Arg(65534)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(TorvaGraphWrite)->Apply(GraphSizes);
BENCHMARK(BoostGraphWrite)->Apply(GraphSizes);
BENCHMARK(CerealGraphWrite)->Apply(GraphSizes);
BENCHMARK(TorvaGraphRead)->Apply(GraphSizes);
BENCHMARK(BoostGraphRead)->Apply(GraphSizes);
BENCHMARK(CerealGraphRead)->Apply(GraphSizes);

}  // namespace
