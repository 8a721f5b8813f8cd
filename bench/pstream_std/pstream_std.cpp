// SPDX-License-Identifier: MIT
// Standard types written and read by this library (pstream_std.h), cereal's binary archive,
// Boost's binary archive and msgpack-cxx, beside a hand-written floor.
//
// Names: BM_<Data><Write|Read>/<Library>, where Library is Torva, Cereal, Boost, Msgpack or
// Floor (below), so that the figures of one case sort together and a filter such as
// --benchmark_filter=/Torva picks one library. The data:
//   VectorInt32   a std::vector<std::int32_t> of 1,000,000 values
//   VectorDouble  a std::vector<double> of 1,000,000 values
//   VectorString  a std::vector<std::string> of 100,000 short strings, "value0", "value1", ...
//                 (each short enough to live inside its std::string)
//   MapStringInt  a std::map<std::string, int> of 100,000 entries, keys "key0", "key1", ...
//   SharedGraph   a std::vector<std::shared_ptr<Node>> of 65,534 slots over 32,767 objects: slot
//                 i holds object i mod 32,767, so the second half of the vector repeats the
//                 first; object j also points to object (j * 7919) mod j (an object already
//                 written: shared, and one level deep)
// Everything goes to and from memory. Every write, each library's and the floor's, goes into a
// fresh std::string of 1,024 bytes, grown by doubling (or at once to what one long put needs)
// and moved out as the result with no copy: the libraries through StringSink (below), a stream
// buffer over that string (Torva into it directly, cereal and Boost through a std::ostream over
// it, msgpack through a buffer that calls its inline Write), the floor through ByteWriter
// (bench/floor_bytes.h), the same string grown the same way. msgpack also writes into its own
// sbuffer (MsgpackSbuffer, writes only), and a comparison takes the faster of its two. Reads
// come from a buffer over the bytes written once before. Each library's result is checked before
// it is timed. msgpack has no object identity (a shared object is packed once per
// pointer and read back as copies), so it runs every case but SharedGraph.
//
// Floor, beside the libraries, is no library: the very bytes this library writes (checked before
// the timing), written by hand into a std::string and read back by hand from it, building the
// same containers the same way (reserve and emplace_back, emplace_hint at the end of a map,
// make_shared for each object), with one bounds check per field read. Pointers are tracked as
// any writer and reader of shared objects must: a std::unordered_map from address to number
// when writing, a vector of the objects by number when reading. A library's time over Floor's
// is what its framing, checks and bookkeeping cost over the format itself.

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
#if TORVA_BENCH_MSGPACK
#include <msgpack.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../floor_bytes.h"

namespace {

using floor_bytes::ByteCursor;
using floor_bytes::ByteWriter;
using floor_bytes::kBackReference;
using floor_bytes::kNewObject;
using floor_bytes::kNullPointer;
using floor_bytes::kRecordEnd;
using floor_bytes::kRecordStart;
using floor_bytes::kStreamHeader;

// Keep freed memory in the process for every library alike (see bench/pstream_graph).
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

constexpr std::size_t kVectorSize = 1000000;
constexpr std::size_t kStringCount = 100000;
constexpr std::size_t kMapSize = 100000;
constexpr std::size_t kGraphSlots = 65534;
constexpr std::size_t kGraphObjects = 32767;

// The one sink every library writes into: a stream buffer whose put area is a std::string,
// grown as the floor's ByteWriter grows its string (from 1,024 bytes, doubling, or at once to
// what a long put needs) and moved out at the end with no copy. Torva, cereal and Boost write
// through its put area and its virtual members (cereal and Boost by a std::ostream over it);
// msgpack through Write, the same growth with no virtual call, as its own buffers work.
class StringSink : public std::streambuf {
 public:
  StringSink() : bytes_(1024, '\0') { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
  void Write(const char* data, std::size_t n) {
    if (static_cast<std::size_t>(epptr() - pptr()) < n) Grow(n);
    std::memcpy(pptr(), data, n);
    Advance(n);
  }
  std::string Finish() {
    bytes_.resize(static_cast<std::size_t>(pptr() - pbase()));
    setp(nullptr, nullptr);
    return std::move(bytes_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    Write(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    Write(data, static_cast<std::size_t>(n));
    return n;
  }

 private:
  // Out of line, so that Write inlines into msgpack's packer as its own buffer's write does:
  // inlined into Write, it held msgpack's 100,000 strings at 480 us against 256 us.
  [[gnu::noinline]] void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    bytes_.resize(std::max(2 * bytes_.size(), used + n));
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    Advance(used);
  }
  void Advance(std::size_t n) { pbump(static_cast<int>(n)); }  // the cases' puts are < 2 GiB
  std::string bytes_;
};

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

std::vector<std::int32_t> MakeInt32Vector() {
  std::vector<std::int32_t> v(kVectorSize);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>(i * 2654435761u);
  return v;
}

std::vector<double> MakeDoubleVector() {
  std::vector<double> v(kVectorSize);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.37 - 1000.0;
  return v;
}

std::vector<std::string> MakeStringVector() {
  std::vector<std::string> v;
  v.reserve(kStringCount);
  for (std::size_t i = 0; i < kStringCount; ++i) v.push_back("value" + std::to_string(i));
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
const char kNodeName[] = "Node";
const torva::TStreamableRegistration<Node, NodeStreamer> kNode(kNodeName);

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
  std::vector<std::shared_ptr<N>> objects(kGraphObjects);
  for (std::size_t i = 0; i < kGraphObjects; ++i) {
    objects[i] = std::make_shared<N>();
    objects[i]->value = static_cast<std::int32_t>(i);
    if (i > 0) objects[i]->peer = objects[PeerOf(i)];
  }
  std::vector<std::shared_ptr<N>> slots(kGraphSlots);
  for (std::size_t i = 0; i < kGraphSlots; ++i) slots[i] = objects[i % kGraphObjects];
  return slots;
}

template <class N>
bool SameGraph(const std::vector<std::shared_ptr<N>>& slots) {
  if (slots.size() != kGraphSlots) return false;
  for (std::size_t i = 0; i < kGraphSlots; ++i) {
    const std::size_t j = i % kGraphObjects;
    if (slots[i] == nullptr || slots[i] != slots[j]) return false;
    if (slots[i]->value != static_cast<std::int32_t>(j)) return false;
    if ((j == 0) != (slots[i]->peer == nullptr)) return false;
    if (j > 0 && slots[i]->peer != slots[PeerOf(j)]) return false;
  }
  return true;
}

template <class N>
void Release(std::vector<std::shared_ptr<N>>& slots) {
  for (auto& n : slots) n->peer.reset();
  slots.clear();
}

// ---- the libraries ---------------------------------------------------------------------------

struct Torva {
  template <class T>
  static std::string Write(const T& value) {
    StringSink sink;
    torva::opstream os(&sink);
    os << value;
    Check(os.good());
    return sink.Finish();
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
    StringSink sink;
    std::ostream stream(&sink);
    {
      cereal::BinaryOutputArchive out(stream);
      out(value);
    }
    return sink.Finish();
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
    StringSink sink;
    std::ostream stream(&sink);
    {
      boost::archive::binary_oarchive out(stream);
      out << value;
    }
    return sink.Finish();
  }
  template <class T>
  static void Read(const std::string& bytes, T& value) {
    MemoryReader source(bytes);
    std::istream stream(&source);
    boost::archive::binary_iarchive in(stream);
    in >> value;
  }
};

#if TORVA_BENCH_MSGPACK
// msgpack's packer over the one sink (any class with write(data, size) is a msgpack buffer), and
// its usual read: unpack into its zone, then convert to the container.
struct MsgpackSink {
  StringSink& sink;
  void write(const char* data, std::size_t n) { sink.Write(data, n); }
};
struct Msgpack {
  template <class T>
  static std::string Write(const T& value) {
    StringSink sink;
    MsgpackSink buffer{sink};
    msgpack::pack(buffer, value);
    return sink.Finish();
  }
  template <class T>
  static void Read(const std::string& bytes, T& value) {
    const msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    handle.get().convert(value);
  }
};
// msgpack's own buffer, whose sbuffer grows by realloc (which a std::string cannot), handed back
// with no copy; writes only (a read is the one above). Which of the two sinks is faster for
// msgpack differs by case (the sbuffer for numbers, the string for strings and maps) and by
// build, so a comparison with msgpack takes the faster (bench/ratios.py).
struct MsgpackSbuffer {
  template <class T>
  static msgpack::sbuffer Write(const T& value) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, value);
    return buffer;
  }
};
#endif

// ---- the floor -------------------------------------------------------------------------------

// Writes a Node pointer as the object protocol does: 00, or 01 and the number of an object
// already written, or 02 and the record (prefix, class name, data version 0, value, peer,
// suffix). Numbers count from 1 in the order records start.
void FloorWritePointer(ByteWriter& out, const PeerNode* node,
                       std::unordered_map<const PeerNode*, std::uint32_t>& numbers) {
  if (node == nullptr) {
    out.Byte(kNullPointer);
    return;
  }
  const auto found = numbers.find(node);
  if (found != numbers.end()) {
    out.Byte(kBackReference);
    out.Word32(found->second);
    return;
  }
  numbers.emplace(node, static_cast<std::uint32_t>(numbers.size() + 1));
  out.Byte(kNewObject);
  out.Byte(kRecordStart);
  out.Word32(sizeof kNodeName - 1);
  out.Put(kNodeName, sizeof kNodeName - 1);
  out.Word32(0);
  out.Word32(static_cast<std::uint32_t>(node->value));
  FloorWritePointer(out, node->peer.get(), numbers);
  out.Byte(kRecordEnd);
}

// The reading side: `objects` holds every object read so far, number n at index n - 1.
std::shared_ptr<PeerNode> FloorReadPointer(ByteCursor& in,
                                           std::vector<std::shared_ptr<PeerNode>>& objects) {
  const std::uint8_t tag = in.Byte();
  if (tag == kNullPointer) return nullptr;
  if (tag == kBackReference) {
    const std::uint32_t number = in.Word32();
    if (number == 0 || number > objects.size()) return nullptr;
    return objects[number - 1];
  }
  if (tag != kNewObject || in.Byte() != static_cast<std::uint8_t>(kRecordStart)) return nullptr;
  const std::uint32_t name_size = in.Word32();
  const char* name = in.Take(name_size);
  if (name == nullptr || name_size != sizeof kNodeName - 1 ||
      std::memcmp(name, kNodeName, name_size) != 0) {
    return nullptr;
  }
  auto node = std::make_shared<PeerNode>();
  objects.push_back(node);
  in.Word32();  // the data version
  node->value = static_cast<std::int32_t>(in.Word32());
  node->peer = FloorReadPointer(in, objects);
  if (in.Byte() != static_cast<std::uint8_t>(kRecordEnd)) return nullptr;
  return node;
}

struct Floor {
  // A vector of numbers: the count, then the values as one block (this platform is
  // little-endian, as the stream is).
  template <class Number>
  static std::string Write(const std::vector<Number>& v) {
    static_assert(std::is_arithmetic<Number>::value, "numbers only");
    ByteWriter out;
    out.Put(kStreamHeader, sizeof kStreamHeader);
    out.Word32(static_cast<std::uint32_t>(v.size()));
    out.Put(v.data(), v.size() * sizeof(Number));
    return out.Finish();
  }
  template <class Number>
  static void Read(const std::string& bytes, std::vector<Number>& v) {
    ByteCursor in(bytes);
    in.Header();
    const std::uint32_t count = in.Word32();
    const char* values = in.Take(std::size_t{count} * sizeof(Number));
    Check(values != nullptr && !in.failed());
    v.resize(count);
    std::memcpy(v.data(), values, std::size_t{count} * sizeof(Number));
  }

  static std::string Write(const std::vector<std::string>& v) {
    ByteWriter out;
    out.Put(kStreamHeader, sizeof kStreamHeader);
    out.Word32(static_cast<std::uint32_t>(v.size()));
    for (const std::string& s : v) out.String(s);
    return out.Finish();
  }
  static void Read(const std::string& bytes, std::vector<std::string>& v) {
    ByteCursor in(bytes);
    in.Header();
    const std::uint32_t count = in.Word32();
    v.reserve(count);
    for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
      const std::uint32_t size = in.Word32();
      const char* chars = in.Take(size);
      if (chars != nullptr) v.emplace_back(chars, size);
    }
    Check(!in.failed());
  }

  static std::string Write(const std::map<std::string, int>& m) {
    ByteWriter out;
    out.Put(kStreamHeader, sizeof kStreamHeader);
    out.Word32(static_cast<std::uint32_t>(m.size()));
    for (const auto& entry : m) {
      out.String(entry.first);
      out.Word32(static_cast<std::uint32_t>(entry.second));
    }
    return out.Finish();
  }
  static void Read(const std::string& bytes, std::map<std::string, int>& m) {
    ByteCursor in(bytes);
    in.Header();
    const std::uint32_t count = in.Word32();
    for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
      const std::uint32_t size = in.Word32();
      const char* chars = in.Take(size);
      const auto value = static_cast<int>(in.Word32());
      if (chars != nullptr) m.emplace_hint(m.end(), std::string(chars, size), value);
    }
    Check(!in.failed());
  }

  static std::string Write(const std::vector<std::shared_ptr<PeerNode>>& slots) {
    ByteWriter out;
    out.Put(kStreamHeader, sizeof kStreamHeader);
    out.Word32(static_cast<std::uint32_t>(slots.size()));
    std::unordered_map<const PeerNode*, std::uint32_t> numbers;
    for (const auto& slot : slots) FloorWritePointer(out, slot.get(), numbers);
    return out.Finish();
  }
  static void Read(const std::string& bytes, std::vector<std::shared_ptr<PeerNode>>& slots) {
    ByteCursor in(bytes);
    in.Header();
    const std::uint32_t count = in.Word32();
    slots.reserve(count);
    std::vector<std::shared_ptr<PeerNode>> objects;
    for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
      slots.push_back(FloorReadPointer(in, objects));
    }
    Check(!in.failed());
  }
};

// The floor's bytes are this library's: checked once before a floor write is timed.
template <class Library, class T, class Bytes>
void CheckFloorBytes(const T& floor_data, const Bytes& floor_bytes) {
  if constexpr (std::is_same<Library, Floor>::value) {
    Check(floor_bytes == Torva::Write(floor_data));
  }
}
template <class Library>
void CheckFloorGraphBytes(const std::string& floor_bytes) {
  if constexpr (std::is_same<Library, Floor>::value) {
    auto nodes = MakeGraph<Node>();
    Check(floor_bytes == Torva::Write(nodes));
    Release(nodes);
  }
}

// ---- cases -----------------------------------------------------------------------------------

// Values (vectors of numbers and strings, the map): written from `make()`'s result, or read back
// from the bytes of one write and compared with it.
template <class Library, class T, T (*make)()>
void ValuesWrite(benchmark::State& state) {
  const T data = make();
  CheckFloorBytes<Library>(data, Library::Write(data));
  for (auto _ : state) benchmark::DoNotOptimize(Library::Write(data));
}
template <class Library, class T, T (*make)()>
void ValuesRead(benchmark::State& state) {
  const T data = make();
  const std::string bytes = Library::Write(data);
  CheckFloorBytes<Library>(data, bytes);
  T back;
  Library::Read(bytes, back);
  Check(back == data);
  for (auto _ : state) {
    T read;
    Library::Read(bytes, read);
    benchmark::DoNotOptimize(read.size());
  }
}

template <class Library, class N>
void SharedGraphWrite(benchmark::State& state) {
  auto slots = MakeGraph<N>();
  CheckFloorGraphBytes<Library>(Library::Write(slots));
  for (auto _ : state) benchmark::DoNotOptimize(Library::Write(slots));
  Release(slots);
}
template <class Library, class N>
void SharedGraphRead(benchmark::State& state) {
  auto slots = MakeGraph<N>();
  const std::string bytes = Library::Write(slots);
  CheckFloorGraphBytes<Library>(bytes);
  Release(slots);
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

using Int32Vector = std::vector<std::int32_t>;
using DoubleVector = std::vector<double>;
using StringVector = std::vector<std::string>;
using StringIntMap = std::map<std::string, int>;

struct Case {
  std::string name;
  void (*run)(benchmark::State&);
};

// Every case of one library, named "BM_<Data><Write|Read>/<library>".
template <class Library>
std::vector<Case> ValueCases(const std::string& library) {
  std::vector<Case> cases = {
      {"BM_VectorInt32Write/", ValuesWrite<Library, Int32Vector, MakeInt32Vector>},
      {"BM_VectorInt32Read/", ValuesRead<Library, Int32Vector, MakeInt32Vector>},
      {"BM_VectorDoubleWrite/", ValuesWrite<Library, DoubleVector, MakeDoubleVector>},
      {"BM_VectorDoubleRead/", ValuesRead<Library, DoubleVector, MakeDoubleVector>},
      {"BM_VectorStringWrite/", ValuesWrite<Library, StringVector, MakeStringVector>},
      {"BM_VectorStringRead/", ValuesRead<Library, StringVector, MakeStringVector>},
      {"BM_MapStringIntWrite/", ValuesWrite<Library, StringIntMap, MakeMap>},
      {"BM_MapStringIntRead/", ValuesRead<Library, StringIntMap, MakeMap>},
  };
  for (Case& c : cases) c.name += library;
  return cases;
}

void Register(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), c.run)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
}

// Registered by name, so that the library is a path element of every case's name. Floor runs
// last, on the heap the others left.
const bool kRegistered = [] {
  Register(ValueCases<Torva>("Torva"));
  Register(ValueCases<Cereal>("Cereal"));
  Register(ValueCases<Boost>("Boost"));
#if TORVA_BENCH_MSGPACK
  Register(ValueCases<Msgpack>("Msgpack"));
  Register({
      {"BM_VectorInt32Write/MsgpackSbuffer",
       ValuesWrite<MsgpackSbuffer, Int32Vector, MakeInt32Vector>},
      {"BM_VectorDoubleWrite/MsgpackSbuffer",
       ValuesWrite<MsgpackSbuffer, DoubleVector, MakeDoubleVector>},
      {"BM_VectorStringWrite/MsgpackSbuffer",
       ValuesWrite<MsgpackSbuffer, StringVector, MakeStringVector>},
      {"BM_MapStringIntWrite/MsgpackSbuffer", ValuesWrite<MsgpackSbuffer, StringIntMap, MakeMap>},
  });
#endif
  Register({
      {"BM_SharedGraphWrite/Torva", SharedGraphWrite<Torva, Node>},
      {"BM_SharedGraphWrite/Cereal", SharedGraphWrite<Cereal, PeerNode>},
      {"BM_SharedGraphWrite/Boost", SharedGraphWrite<Boost, PeerNode>},
      {"BM_SharedGraphRead/Torva", SharedGraphRead<Torva, Node>},
      {"BM_SharedGraphRead/Cereal", SharedGraphRead<Cereal, PeerNode>},
      {"BM_SharedGraphRead/Boost", SharedGraphRead<Boost, PeerNode>},
  });
  Register(ValueCases<Floor>("Floor"));
  Register({
      {"BM_SharedGraphWrite/Floor", SharedGraphWrite<Floor, PeerNode>},
      {"BM_SharedGraphRead/Floor", SharedGraphRead<Floor, PeerNode>},
  });
  return kKeepFreedMemory;
}();

}  // namespace
