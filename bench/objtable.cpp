// SPDX-License-Identifier: MIT
// Registering objects in the identity tables, against std::vector::push_back of the same entries.
//
// Each table grows five slots at a time as far as its callers can see; these figures show that
// registering n objects still costs O(n): compare each table with the push_back line of its size.

#include <torva/objtable.h>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

namespace {

// Keep freed memory in the process: otherwise every iteration hands its pages back to the kernel
// and takes fresh zeroed ones, and the figures measure page faults instead of the tables (for
// both sides alike).
const bool kKeepFreedMemory =
    mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1 && mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1;

using torva::TPReadObjects;
using torva::TPWrittenObjects;
using torva::TStreamableBase;

// Stand-in objects at increasing addresses, as a stream meets them when it writes an array.
TStreamableBase* Object(std::int64_t i) {
  static std::vector<char> pool(2 * 65536);
  return reinterpret_cast<TStreamableBase*>(pool.data() + 2 * i);
}

void WrittenObjectsRegister(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  benchmark::DoNotOptimize(kKeepFreedMemory);
  for (auto _ : state) {
    TPWrittenObjects table;
    for (std::int64_t i = 0; i < n; ++i) table.RegisterObject(Object(i));
    benchmark::DoNotOptimize(table.GetLastNumber());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same from the highest address down, the order in which objects freed one after another
// often come back from the allocator: every entry goes in front of all the others.
void WrittenObjectsRegisterDescending(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    TPWrittenObjects table;
    for (std::int64_t i = n - 1; i >= 0; --i) table.RegisterObject(Object(i));
    benchmark::DoNotOptimize(table.GetLastNumber());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void WrittenEntriesPushBack(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    std::vector<TPWrittenObjects::TPWObj> entries;
    for (std::int64_t i = 0; i < n; ++i) {
      entries.push_back(TPWrittenObjects::TPWObj(reinterpret_cast<std::uintptr_t>(Object(i)) + 1,
                                                 static_cast<std::uint16_t>(i + 1)));
    }
    benchmark::DoNotOptimize(entries.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ReadObjectsRegister(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    TPReadObjects table;
    for (std::int64_t i = 0; i < n; ++i) table.RegisterObject(Object(i));
    benchmark::DoNotOptimize(table.ItemCount());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ReadPointersPushBack(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    std::vector<TStreamableBase*> slots;
    slots.push_back(nullptr);
    for (std::int64_t i = 0; i < n; ++i) slots.push_back(Object(i));
    benchmark::DoNotOptimize(slots.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(WrittenObjectsRegister)->Arg(1000)->Arg(10000)->Arg(65534);
BENCHMARK(WrittenObjectsRegisterDescending)->Arg(1000)->Arg(10000)->Arg(65534);
BENCHMARK(WrittenEntriesPushBack)->Arg(1000)->Arg(10000)->Arg(65534);
BENCHMARK(ReadObjectsRegister)->Arg(1000)->Arg(10000)->Arg(65534);
BENCHMARK(ReadPointersPushBack)->Arg(1000)->Arg(10000)->Arg(65534);

}  // namespace
