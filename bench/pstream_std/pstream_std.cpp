// SPDX-License-Identifier: MIT
// Standard types written and read by this library (pstream_std.h), cereal's binary archive and
// Boost's binary archive.
//
// Names: BM_<Data><Write|Read>/<Library>, where Library is Torva, Cereal, Boost or Floor (below),
// so that the figures of one case sort together and a filter such as --benchmark_filter=/Torva
// picks one library. The data:
//   VectorInt32   a std::vector<std::int32_t> of 1,000,000 values
//   MapStringInt  a std::map<std::string, int> of 100,000 entries, keys "key0", "key1", ...
//   SharedGraph   65,534 objects held by std::shared_ptr in a vector; object i also points to
//                 object (i * 7919) mod i (an object already written: shared, and one level deep)
// Everything goes to and from memory: writes into a fresh std::stringbuf, reads from a buffer
// over the bytes written once before. Each library's result is checked before it is timed.
//
// Floor, beside the libraries, is no library: each case's bytes or containers made by hand with
// the least work any library needs for them (the containers built from values already in memory,
// the objects of the graph made with make_shared and linked by index, the bytes put into a fresh
// std::stringbuf). A library's time over Floor's is what its format, checks and bookkeeping cost;
// half of the faster peer's time can lie below Floor. The writes are a floor where the bytes go
// in a few runs (the vector): with one put per field (the map, the graph), a library that writes
// into the put area in place can beat them. Floor runs last, on the heap the others left.

#include <torva/pstream_std.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cereal/archives/binary.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keep freed memory in the process for every library alike (see bench/pstream_graph).
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

constexpr std::size_t kVectorSize = 1000000;
constexpr std::size_t kMapSize = 100000;
constexpr std::size_t kGraphSize = 65534;

class MemoryReader : public std::streambuf {
 public:
  explicit MemoryReader(const std::string& bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// ---- the data -------------------------------------------------------------------------------

std::vector<std::int32_t> MakeVector() {
  std::vector<std::int32_t> v(kVectorSize);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>(i * 2654435761u);
  return v;
}

std::map<std::string, int> MakeMap() {
  std::map<std::string, int> m;
  for (std::size_t i = 0; i < kMapSize; ++i) m.emplace("key" + std::to_string(i), int(i));
  return m;
}

std::size_t PeerOf(std::size_t i) { return i == 0 ? 0 : (i * 7919) % i; }

// This library's node, and the peers' (the same fields, not streamable by this library).
struct Node : torva::TStreamableBase {
  std::int32_t value = 0;
  std::shared_ptr<Node> peer;
};
struct NodeStreamer : torva::TStreamerOf<Node> {
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 0; }
  void Write(torva::opstream& os) override { os << obj().value << obj().peer; }
  void Read(torva::ipstream& is, std::uint32_t) override { is >> obj().value >> obj().peer; }
};
const torva::TStreamableRegistration<Node, NodeStreamer> kNode("Node");

struct PeerNode {
  std::int32_t value = 0;
  std::shared_ptr<PeerNode> peer;
  template <class Archive>
  void serialize(Archive& ar) {  // cereal's
    ar(value, peer);
  }
};
// Boost's, for its two archives only, so that cereal sees one way to serialize.
void serialize(boost::archive::binary_oarchive& ar, PeerNode& n, unsigned) { ar& n.value& n.peer; }
void serialize(boost::archive::binary_iarchive& ar, PeerNode& n, unsigned) { ar& n.value& n.peer; }

template <class N>
std::vector<std::shared_ptr<N>> MakeGraph() {
  std::vector<std::shared_ptr<N>> nodes(kGraphSize);
  for (std::size_t i = 0; i < kGraphSize; ++i) {
    nodes[i] = std::make_shared<N>();
    nodes[i]->value = static_cast<std::int32_t>(i);
    if (i > 0) nodes[i]->peer = nodes[PeerOf(i)];
  }
  return nodes;
}

template <class N>
bool SameGraph(const std::vector<std::shared_ptr<N>>& nodes) {
  if (nodes.size() != kGraphSize) return false;
  for (std::size_t i = 0; i < kGraphSize; ++i) {
    if (nodes[i] == nullptr || nodes[i]->value != static_cast<std::int32_t>(i)) return false;
    if ((i == 0) != (nodes[i]->peer == nullptr)) return false;
    if (i > 0 && nodes[i]->peer != nodes[PeerOf(i)]) return false;
  }
  return true;
}

template <class N>
void Release(std::vector<std::shared_ptr<N>>& nodes) {
  for (auto& n : nodes) n->peer.reset();
  nodes.clear();
}

// ---- the three libraries ----------------------------------------------------------------------

struct Torva {
  template <class T>
  static std::string Write(const T& value) {
    std::stringbuf sb;
    torva::opstream os(&sb);
    os << value;
    Check(os.good());
    return sb.str();
  }
  template <class T>
  static void Read(const std::string& bytes, T& value) {
    MemoryReader source(bytes);
    torva::ipstream is(&source);
    is >> value;
    Check(is.good());
  }
};

struct Cereal {
  template <class T>
  static std::string Write(const T& value) {
    std::stringbuf sb;
    std::ostream stream(&sb);
    {
      cereal::BinaryOutputArchive out(stream);
      out(value);
    }
    return sb.str();
  }
  template <class T>
  static void Read(const std::string& bytes, T& value) {
    MemoryReader source(bytes);
    std::istream stream(&source);
    cereal::BinaryInputArchive in(stream);
    in(value);
  }
};

struct Boost {
  template <class T>
  static std::string Write(const T& value) {
    std::stringbuf sb;
    std::ostream stream(&sb);
    {
      boost::archive::binary_oarchive out(stream);
      out << value;
    }
    return sb.str();
  }
  template <class T>
  static void Read(const std::string& bytes, T& value) {
    MemoryReader source(bytes);
    std::istream stream(&source);
    boost::archive::binary_iarchive in(stream);
    in >> value;
  }
};

// ---- the floor -------------------------------------------------------------------------------

void PutWord32(std::stringbuf& sb, std::uint32_t w) {
  const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8),
                         static_cast<char>(w >> 16), static_cast<char>(w >> 24)};
  sb.sputn(bytes, 4);
}

std::string FloorWriteVector(const std::vector<std::int32_t>& v) {
  std::stringbuf sb;
  PutWord32(sb, static_cast<std::uint32_t>(v.size()));
  sb.sputn(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
  return sb.str();
}

std::string FloorWriteMap(const std::map<std::string, int>& m) {
  std::stringbuf sb;
  PutWord32(sb, static_cast<std::uint32_t>(m.size()));
  for (const auto& entry : m) {
    PutWord32(sb, static_cast<std::uint32_t>(entry.first.size()));
    sb.sputn(entry.first.data(), static_cast<std::streamsize>(entry.first.size()));
    PutWord32(sb, static_cast<std::uint32_t>(entry.second));
  }
  return sb.str();
}

// Each node's value and its peer's number (0: none), the numbers known beforehand.
std::string FloorWriteGraph(const std::vector<std::shared_ptr<PeerNode>>& nodes) {
  std::stringbuf sb;
  PutWord32(sb, static_cast<std::uint32_t>(nodes.size()));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PutWord32(sb, static_cast<std::uint32_t>(nodes[i]->value));
    PutWord32(sb, i == 0 ? 0 : static_cast<std::uint32_t>(PeerOf(i) + 1));
  }
  return sb.str();
}

void FloorVectorInt32Write(benchmark::State& state) {
  const auto v = MakeVector();
  for (auto _ : state) benchmark::DoNotOptimize(FloorWriteVector(v));
}
void FloorVectorInt32Read(benchmark::State& state) {
  const auto v = MakeVector();  // the values, already in memory
  for (auto _ : state) {
    std::vector<std::int32_t> read(v.begin(), v.end());
    benchmark::DoNotOptimize(read.data());
  }
}
void FloorMapStringIntWrite(benchmark::State& state) {
  const auto m = MakeMap();
  for (auto _ : state) benchmark::DoNotOptimize(FloorWriteMap(m));
}
void FloorMapStringIntRead(benchmark::State& state) {
  const auto m = MakeMap();
  const std::vector<std::pair<std::string, int>> entries(m.begin(), m.end());
  for (auto _ : state) {
    std::map<std::string, int> read;
    for (const auto& entry : entries) read.emplace_hint(read.end(), entry.first, entry.second);
    benchmark::DoNotOptimize(read.size());
  }
}
void FloorSharedGraphWrite(benchmark::State& state) {
  auto nodes = MakeGraph<PeerNode>();
  for (auto _ : state) benchmark::DoNotOptimize(FloorWriteGraph(nodes));
  Release(nodes);
}
void FloorSharedGraphRead(benchmark::State& state) {
  for (auto _ : state) {
    auto read = MakeGraph<PeerNode>();  // the objects made and linked, nothing read
    benchmark::DoNotOptimize(read.data());
    state.PauseTiming();
    Release(read);
    state.ResumeTiming();
  }
}

// ---- cases -----------------------------------------------------------------------------------

template <class Library>
void VectorInt32Write(benchmark::State& state) {
  const auto v = MakeVector();
  for (auto _ : state) benchmark::DoNotOptimize(Library::Write(v));
}
template <class Library>
void VectorInt32Read(benchmark::State& state) {
  const auto v = MakeVector();
  const std::string bytes = Library::Write(v);
  std::vector<std::int32_t> back;
  Library::Read(bytes, back);
  Check(back == v);
  for (auto _ : state) {
    std::vector<std::int32_t> read;
    Library::Read(bytes, read);
    benchmark::DoNotOptimize(read.data());
  }
}

template <class Library>
void MapStringIntWrite(benchmark::State& state) {
  const auto m = MakeMap();
  for (auto _ : state) benchmark::DoNotOptimize(Library::Write(m));
}
template <class Library>
void MapStringIntRead(benchmark::State& state) {
  const auto m = MakeMap();
  const std::string bytes = Library::Write(m);
  std::map<std::string, int> back;
  Library::Read(bytes, back);
  Check(back == m);
  for (auto _ : state) {
    std::map<std::string, int> read;
    Library::Read(bytes, read);
    benchmark::DoNotOptimize(read.size());
  }
}

template <class Library, class N>
void SharedGraphWrite(benchmark::State& state) {
  auto nodes = MakeGraph<N>();
  for (auto _ : state) benchmark::DoNotOptimize(Library::Write(nodes));
  Release(nodes);
}
template <class Library, class N>
void SharedGraphRead(benchmark::State& state) {
  auto nodes = MakeGraph<N>();
  const std::string bytes = Library::Write(nodes);
  Release(nodes);
  std::vector<std::shared_ptr<N>> back;
  Library::Read(bytes, back);
  Check(SameGraph(back));
  Release(back);
  for (auto _ : state) {
    std::vector<std::shared_ptr<N>> read;
    Library::Read(bytes, read);
    benchmark::DoNotOptimize(read.data());
    state.PauseTiming();
    Release(read);
    state.ResumeTiming();
  }
}

// Registered by name, so that the library is a path element of every case's name.
const bool kRegistered = [] {
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } kCases[] = {
      {"BM_VectorInt32Write/Torva", VectorInt32Write<Torva>},
      {"BM_VectorInt32Write/Cereal", VectorInt32Write<Cereal>},
      {"BM_VectorInt32Write/Boost", VectorInt32Write<Boost>},
      {"BM_VectorInt32Read/Torva", VectorInt32Read<Torva>},
      {"BM_VectorInt32Read/Cereal", VectorInt32Read<Cereal>},
      {"BM_VectorInt32Read/Boost", VectorInt32Read<Boost>},
      {"BM_MapStringIntWrite/Torva", MapStringIntWrite<Torva>},
      {"BM_MapStringIntWrite/Cereal", MapStringIntWrite<Cereal>},
      {"BM_MapStringIntWrite/Boost", MapStringIntWrite<Boost>},
      {"BM_MapStringIntRead/Torva", MapStringIntRead<Torva>},
      {"BM_MapStringIntRead/Cereal", MapStringIntRead<Cereal>},
      {"BM_MapStringIntRead/Boost", MapStringIntRead<Boost>},
      {"BM_SharedGraphWrite/Torva", SharedGraphWrite<Torva, Node>},
      {"BM_SharedGraphWrite/Cereal", SharedGraphWrite<Cereal, PeerNode>},
      {"BM_SharedGraphWrite/Boost", SharedGraphWrite<Boost, PeerNode>},
      {"BM_SharedGraphRead/Torva", SharedGraphRead<Torva, Node>},
      {"BM_SharedGraphRead/Cereal", SharedGraphRead<Cereal, PeerNode>},
      {"BM_SharedGraphRead/Boost", SharedGraphRead<Boost, PeerNode>},
      {"BM_VectorInt32Write/Floor", FloorVectorInt32Write},
      {"BM_VectorInt32Read/Floor", FloorVectorInt32Read},
      {"BM_MapStringIntWrite/Floor", FloorMapStringIntWrite},
      {"BM_MapStringIntRead/Floor", FloorMapStringIntRead},
      {"BM_SharedGraphWrite/Floor", FloorSharedGraphWrite},
      {"BM_SharedGraphRead/Floor", FloorSharedGraphRead},
  };
  for (const auto& c : kCases) {
    benchmark::RegisterBenchmark(c.name, c.run)->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
  return kKeepFreedMemory;
}();

}  // namespace
