// SPDX-License-Identifier: MIT
// torva-inspect's decoding against the library's own read of the same file: a graph of N shapes
// (circles and boxes in turn, each with a label, a `next` chain through all of them and a `peer`
// across it), as the demo writes it.
#include <torva/pstream.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "decoder.h"
#include "json_out.h"
#include "layout.h"
#include "outline.h"

namespace {

// Freed memory stays in the process: otherwise every round hands the pages of the objects (or of
// the decoded model) back to the kernel and faults fresh zeroed ones in, and the figures measure
// the kernel more than the decoding (for both sides alike).
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 512 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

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

const char kLayout[] =
    "class TCircle 1:\n word32 x\n word32 y\n word32 r\n string label\n pointer next\n"
    " pointer peer\n";

std::string MakeFile(std::size_t n) {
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

void BM_LibraryRead(benchmark::State& state) {
  const std::string bytes = MakeFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::stringbuf buffer(bytes);
    torva::ipstream in(&buffer);
    Circle* root = nullptr;
    in >> root;
    state.PauseTiming();
    while (root != nullptr) {
      Circle* next = static_cast<Circle*>(root->next);
      delete root;
      root = next;
    }
    state.ResumeTiming();
  }
}

// The file and the layout, made once per benchmark.
struct Input {
  explicit Input(const benchmark::State& state)
      : bytes(MakeFile(static_cast<std::size_t>(state.range(0)))) {
    std::string error;
    layout.Parse(kLayout, error);
  }
  std::string bytes;
  torva::streamtool::Layout layout;
};

// Decodes the file and hands the model to `use`; releasing the model is left out of the time, as
// the library read leaves out deleting its objects.
template <typename Use>
void DecodeLoop(benchmark::State& state, Use use) {
  const Input input(state);
  for (auto _ : state) {
    auto stream = std::make_unique<torva::streamtool::Stream>();
    torva::streamtool::Damage damage;
    torva::streamtool::Decode(input.bytes, &input.layout, *stream, damage);
    use(*stream, damage);
    state.PauseTiming();
    stream.reset();
    state.ResumeTiming();
  }
}

void BM_InspectDecode(benchmark::State& state) {
  DecodeLoop(state, [](const torva::streamtool::Stream& stream, const torva::streamtool::Damage&) {
    benchmark::DoNotOptimize(stream.records.data());
  });
}

// What the program does for --json and for the outline: decoding and writing as it goes, with
// no model. The text goes to a stream that drops it, as the program's goes to a pipe.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

template <typename Write>
void WriteLoop(benchmark::State& state, Write write) {
  const Input input(state);
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    torva::streamtool::Damage damage;
    write(input, out, damage);
    benchmark::DoNotOptimize(damage.found);
  }
}

void BM_InspectJson(benchmark::State& state) {
  WriteLoop(state, [](const Input& input, std::ostream& out, torva::streamtool::Damage& damage) {
    torva::streamtool::WriteJson(input.bytes, &input.layout, out, damage);
  });
}

// Decoding alone, with the summary line as its only output: what the first pass of --json costs.
void BM_InspectSummary(benchmark::State& state) {
  WriteLoop(state, [](const Input& input, std::ostream& out, torva::streamtool::Damage& damage) {
    torva::streamtool::WriteSummary(input.bytes, &input.layout, out, damage);
  });
}

void BM_InspectOutline(benchmark::State& state) {
  WriteLoop(state, [](const Input& input, std::ostream& out, torva::streamtool::Damage& damage) {
    torva::streamtool::WriteOutline(input.bytes, &input.layout, out, damage);
  });
}

}  // namespace

BENCHMARK(BM_LibraryRead)->Arg(65534)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectDecode)->Arg(65534)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectJson)->Arg(65534)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectSummary)->Arg(65534)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectOutline)->Arg(65534)->Unit(benchmark::kMillisecond);
