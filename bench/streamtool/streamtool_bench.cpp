// SPDX-License-Identifier: MIT
// torva-inspect's decoding and writing against the library's own read of the same file, on three
// kinds of file:
//   Objects  a graph of 65,534 circles, each with three numbers and a label, a `next` chain
//            through all of them and a `peer` across it, as the demo writes it (many small
//            records)
//   Strings  a vector of 1,000 objects each holding one string of 8,000 characters
//   Numbers  a vector of 5,000 objects each holding a std::vector<std::int32_t> of 370 values
// Names: BM_<What>/<Kind>/<count>, What one of
//   LibraryRead     the library reading the file into its objects (the others' yardstick)
//   InspectDecode   decoding into the tool's model
//   InspectSummary  the summary line (--summary)
//   InspectOutline  the outline (the default output)
//   InspectJson     the JSON document (--json)
//   InspectEncode   --encode: the JSON text parsed, checked and turned back into the same file;
//                   its counters are the peak heap memory of one such run over the stream
//                   file's size and over the JSON text's size
//   InspectJsonParse  the JSON library's parse of that text into its document, alone, as
//                   --encode begins (what bounds --encode's time while it parses with that
//                   library); its counter is the JSON text's size over the stream file's
// The tool's output goes to a stream that drops it, as the program's goes to a pipe. Freeing the
// library's objects and the tool's model is left out of the time.
#include <torva/pstream_std.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "decoder.h"
#include "encoder.h"
#include "json_out.h"
#include "json_where.h"
#include "layout.h"
#include "outline.h"

// ---- heap accounting ----------------------------------------------------------------------------
// Every operator new and delete of the process goes through these, so that one run of --encode
// can be measured for its peak heap memory. They count only while `counting` is set (the
// untimed measuring run), so that the timed runs pay one test of a flag. The program runs its
// benchmarks on one thread; the counters are not meant for more.

namespace {

struct HeapCount {
  bool counting = false;
  std::size_t current = 0;
  std::size_t peak = 0;
};
HeapCount heap;

void* CountedAllocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (heap.counting) {
    heap.current += malloc_usable_size(p);
    if (heap.current > heap.peak) heap.peak = heap.current;
  }
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  if (heap.counting) {
    const std::size_t size = malloc_usable_size(p);
    heap.current = heap.current > size ? heap.current - size : 0;
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

// Freed memory stays in the process: otherwise every round hands the pages of the objects (or of
// the decoded model) back to the kernel and faults fresh zeroed ones in, and the figures measure
// the kernel more than the decoding (for both sides alike).
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

namespace st = torva::streamtool;

// ---- the three kinds of file --------------------------------------------------------------------

class Shape : public torva::TStreamableBase {
 public:
  std::string label;
  Shape* next = nullptr;
  Shape* peer = nullptr;
};
class Circle : public Shape {
 public:
  std::int32_t x = 0, y = 0, r = 0;
};

class CircleStreamer : public torva::TStreamerOf<Circle> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override {
    for (std::int32_t v : {obj().x, obj().y, obj().r})
      os.writeWord32(static_cast<std::uint32_t>(v));
    os << obj().label << obj().next << obj().peer;
  }
  void Read(torva::ipstream& is, std::uint32_t) override {
    obj().x = static_cast<std::int32_t>(is.readWord32());
    obj().y = static_cast<std::int32_t>(is.readWord32());
    obj().r = static_cast<std::int32_t>(is.readWord32());
    is >> obj().label >> obj().next >> obj().peer;
  }
};
const torva::TStreamableRegistration<Circle, CircleStreamer> kCircle("TCircle");

class Text : public torva::TStreamableBase {
 public:
  std::string text;
};
class TextStreamer : public torva::TStreamerOf<Text> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override { os << obj().text; }
  void Read(torva::ipstream& is, std::uint32_t) override { is >> obj().text; }
};
const torva::TStreamableRegistration<Text, TextStreamer> kText("TText");

class Samples : public torva::TStreamableBase {
 public:
  std::vector<std::int32_t> values;
};
class SamplesStreamer : public torva::TStreamerOf<Samples> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override { os << obj().values; }
  void Read(torva::ipstream& is, std::uint32_t) override { is >> obj().values; }
};
const torva::TStreamableRegistration<Samples, SamplesStreamer> kSamples("TSamples");

constexpr std::size_t kCircleCount = 65534;
constexpr std::size_t kTextCount = 1000;
constexpr std::size_t kTextSize = 8000;
constexpr std::size_t kSamplesCount = 5000;
constexpr std::size_t kSamplesSize = 370;

const char kCircleLayout[] =
    "class TCircle 1:\n word32 x\n word32 y\n word32 r\n string label\n pointer next\n"
    " pointer peer\n";
const char kTextLayout[] =
    "stream:\n vector items:\n  pointer item\nclass TText 1:\n string text\n";
const char kSamplesLayout[] =
    "stream:\n vector items:\n  pointer item\nclass TSamples 1:\n vector values:\n  int32 value\n";

std::string CircleFile(std::size_t n) {
  std::vector<std::unique_ptr<Circle>> shapes;
  for (std::size_t i = 0; i < n; ++i) {
    shapes.push_back(std::make_unique<Circle>());
    shapes.back()->label = "obj" + std::to_string(i);
    shapes.back()->x = static_cast<std::int32_t>(i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    shapes[i]->next = i + 1 < n ? shapes[i + 1].get() : nullptr;
    shapes[i]->peer = shapes[(i * 7919) % n].get();
  }
  std::stringbuf buffer;
  torva::opstream out(&buffer);
  out << static_cast<const torva::TStreamableBase*>(shapes[0].get());
  return buffer.str();
}

template <class T>
std::string VectorFile(std::vector<std::unique_ptr<T>>& items) {
  std::stringbuf buffer;
  torva::opstream out(&buffer);
  out << items;
  return buffer.str();
}

std::string TextFile(std::size_t n) {
  std::vector<std::unique_ptr<Text>> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(std::make_unique<Text>());
    for (std::size_t c = 0; c < kTextSize; ++c) {
      items.back()->text.push_back(static_cast<char>('a' + (i + c) % 26));
    }
  }
  return VectorFile(items);
}

std::string SamplesFile(std::size_t n) {
  std::vector<std::unique_ptr<Samples>> items;
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(std::make_unique<Samples>());
    for (std::size_t v = 0; v < kSamplesSize; ++v) {
      items.back()->values.push_back(static_cast<std::int32_t>((i * kSamplesSize + v) * 7));
    }
  }
  return VectorFile(items);
}

// The library's read: into the objects, then (untimed) freeing them.
void ReadCircles(benchmark::State& state, const std::string& bytes) {
  std::stringbuf buffer(bytes);
  torva::ipstream in(&buffer);
  Circle* root = nullptr;
  in >> root;
  if (!in.good()) state.SkipWithError("the library could not read the file");
  state.PauseTiming();
  while (root != nullptr) {
    auto* next = static_cast<Circle*>(root->next);
    delete root;
    root = next;
  }
  state.ResumeTiming();
}

template <class T>
void ReadVector(benchmark::State& state, const std::string& bytes) {
  std::stringbuf buffer(bytes);
  torva::ipstream in(&buffer);
  std::vector<std::unique_ptr<T>> items;
  in >> items;
  if (!in.good()) state.SkipWithError("the library could not read the file");
  state.PauseTiming();
  items.clear();
  state.ResumeTiming();
}

struct FileKind {
  const char* name;
  std::size_t count;
  std::string (*make)(std::size_t);
  const char* layout;
  void (*library_read)(benchmark::State&, const std::string&);
};

const FileKind kKinds[] = {
    {"Objects", kCircleCount, CircleFile, kCircleLayout, ReadCircles},
    {"Strings", kTextCount, TextFile, kTextLayout, ReadVector<Text>},
    {"Numbers", kSamplesCount, SamplesFile, kSamplesLayout, ReadVector<Samples>},
};

// The file and the layout, made once per benchmark; a layout or file the tool does not decode
// cleanly stops the benchmark, so that no figure is of an error path.
struct Input {
  Input(benchmark::State& state, const FileKind& kind) : bytes(kind.make(kind.count)) {
    std::string error;
    if (!layout.Parse(kind.layout, error)) state.SkipWithError(("layout: " + error).c_str());
    st::Stream stream;
    st::Damage damage;
    st::Decode(bytes, &layout, stream, damage);
    if (damage.found) state.SkipWithError(("the tool finds damage: " + damage.what).c_str());
  }
  std::string bytes;
  st::Layout layout;
};

// ---- the benchmarks -----------------------------------------------------------------------------

void LibraryRead(benchmark::State& state, const FileKind& kind) {
  const std::string bytes = kind.make(kind.count);
  for (auto _ : state) kind.library_read(state, bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void InspectDecode(benchmark::State& state, const FileKind& kind) {
  const Input input(state, kind);
  for (auto _ : state) {
    auto stream = std::make_unique<st::Stream>();
    st::Damage damage;
    st::Decode(input.bytes, &input.layout, *stream, damage);
    benchmark::DoNotOptimize(stream->records.data());
    state.PauseTiming();
    stream.reset();
    state.ResumeTiming();
  }
}

// What the program does for --summary, the outline and --json: decoding and writing as it goes,
// with no model.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

using WriteMode = void (*)(const std::string&, const st::Layout*, std::ostream&, st::Damage&);

void InspectWrite(benchmark::State& state, const FileKind& kind, WriteMode write) {
  const Input input(state, kind);
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    st::Damage damage;
    write(input.bytes, &input.layout, out, damage);
    benchmark::DoNotOptimize(damage.found);
  }
}

void WriteOutlineOfBytes(const std::string& bytes, const st::Layout* layout, std::ostream& out,
                         st::Damage& damage) {
  st::WriteOutline(bytes, layout, out, damage);
}

// --encode as the program runs it, from the JSON text read to the stream file's bytes: parse,
// check the text (repeated keys, numbers out of range), build the model, encode.
bool EncodeJson(const std::string& text, const st::Layout& layout, std::string& bytes) {
  const st::Json json = st::Json::parse(text);
  std::string path, what, error;
  std::size_t offset = 0;
  if (!st::CheckJsonText(text, path, offset, what)) return false;
  st::Stream stream;
  if (!st::FromJson(json, &layout, stream, error)) return false;
  return st::Encode(stream, bytes, error);
}

void InspectEncode(benchmark::State& state, const FileKind& kind) {
  const Input input(state, kind);
  std::ostringstream json_out;
  st::Damage damage;
  st::WriteJson(input.bytes, &input.layout, json_out, damage);
  const std::string json = json_out.str();

  // One untimed run for the peak, the JSON text's copy counted as the program's read of it.
  heap.counting = true;
  heap.current = heap.peak = 0;
  {
    const std::string text = json;
    std::string bytes;
    if (!EncodeJson(text, input.layout, bytes) || bytes != input.bytes) {
      state.SkipWithError("--encode does not give the file back");
    }
  }
  heap.counting = false;
  state.counters["peak_per_file_byte"] =
      static_cast<double>(heap.peak) / static_cast<double>(input.bytes.size());
  state.counters["peak_per_json_byte"] =
      static_cast<double>(heap.peak) / static_cast<double>(json.size());

  for (auto _ : state) {
    std::string bytes;
    EncodeJson(json, input.layout, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void InspectJsonParse(benchmark::State& state, const FileKind& kind) {
  const Input input(state, kind);
  std::ostringstream json_out;
  st::Damage damage;
  st::WriteJson(input.bytes, &input.layout, json_out, damage);
  const std::string json = json_out.str();
  state.counters["json_per_file_byte"] =
      static_cast<double>(json.size()) / static_cast<double>(input.bytes.size());
  for (auto _ : state) {
    auto document = std::make_unique<st::Json>(st::Json::parse(json));
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
}

const bool kRegistered = [] {
  for (const FileKind& kind : kKinds) {
    const std::string suffix = std::string("/") + kind.name;
    const auto count = static_cast<std::int64_t>(kind.count);
    const FileKind* k = &kind;
    benchmark::RegisterBenchmark(("BM_LibraryRead" + suffix).c_str(),
                                 [k](benchmark::State& s) { LibraryRead(s, *k); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_InspectDecode" + suffix).c_str(),
                                 [k](benchmark::State& s) { InspectDecode(s, *k); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("BM_InspectSummary" + suffix).c_str(),
        [k](benchmark::State& s) { InspectWrite(s, *k, st::WriteSummary); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        ("BM_InspectOutline" + suffix).c_str(),
        [k](benchmark::State& s) { InspectWrite(s, *k, WriteOutlineOfBytes); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_InspectJson" + suffix).c_str(),
                                 [k](benchmark::State& s) { InspectWrite(s, *k, st::WriteJson); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_InspectJsonParse" + suffix).c_str(),
                                 [k](benchmark::State& s) { InspectJsonParse(s, *k); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_InspectEncode" + suffix).c_str(),
                                 [k](benchmark::State& s) { InspectEncode(s, *k); })
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
  }
  return kKeepFreedMemory;
}();

}  // namespace
