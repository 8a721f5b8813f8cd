// SPDX-License-Identifier: MIT
// One million random keys through three ordered containers, step by step: insert them all, find
// each, walk in order, remove each (and empty a full tree at once). The peers are Boost's
// unbalanced intrusive tree (the same shape as ours, nodes supplied by the caller) and
// std::multiset (a red-black tree that allocates its own nodes). Only the step itself is timed.
#include <torva/bintree.h>

#include <benchmark/benchmark.h>
#include <boost/intrusive/bstree.hpp>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kCount = 1000000;

// The keys are made once, on the first call, and every container then gets the same sequence,
// since a fixed seed fixes what mt19937 returns. Repeats must be expected: a million draws from
// 2^32 values give roughly 116 equal pairs on average, so every container here has to accept equal
// keys.
const std::vector<std::uint32_t>& Keys() {
  static const std::vector<std::uint32_t> keys = [] {
    std::mt19937 random(12345);
    std::vector<std::uint32_t> k(kCount);
    for (auto& key : k) key = static_cast<std::uint32_t>(random());
    return k;
  }();
  return keys;
}

// Times `step` alone; `setup` runs before it and `teardown` after it, untimed.
template <class Setup, class Step, class Teardown>
void Timed(benchmark::State& state, Setup setup, Step step, Teardown teardown) {
  // All three callables run once per iteration, so a step that destroys its input, such as a
  // removal, gets a new one from `setup`.
  for (auto _ : state) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto stop = std::chrono::steady_clock::now();
    // The iteration time is handed over by hand, so a benchmark built on this function must be
    // registered with UseManualTime, as TORVA_TREE_BENCH does.
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    teardown();
  }
  // One step counts as kCount items: five iterations report 5,000,000.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// --- this library's tree --------------------------------------------------------------------

struct TorvaNode : torva::TBinarySearchTreeBase::BinNode {
  std::uint32_t key = 0;
};

class TorvaTree final : public torva::TBinarySearchTreeBase {
 public:
  // Both comparisons answer 1 or 0 and compare the unsigned keys directly. A subtraction would
  // wrap: 1 - 2 gives 4294967295.
  int Matches(BinNode* a, BinNode* b) override { return Key(a) == Key(b); }
  int Precedes(BinNode* a, BinNode* b) override { return Key(a) < Key(b); }
  void DisposeNode(BinNode*, int) override {}  // the nodes belong to the vector
  // The cast is unchecked, so every node that reaches the tree, search probes included, must be a
  // TorvaNode.
  static std::uint32_t Key(BinNode* n) { return static_cast<TorvaNode*>(n)->key; }
};

struct TorvaFixture {
  // The tree links these elements by address, so the vector must keep its size while they are in
  // use. It is declared before the tree and therefore outlives it.
  std::vector<TorvaNode> nodes = std::vector<TorvaNode>(kCount);
  TorvaTree tree;
  // Puts the fixture back to an empty tree over unlinked nodes, whatever the previous iteration
  // left behind.
  void Fresh() {
    tree.Root = nullptr;  // the nodes are the vector's, so dropping them needs no disposal
    tree.NodeCount = 0;
    const auto& keys = Keys();
    for (std::size_t i = 0; i < kCount; ++i) {
      // The nodes are reused, so links from the previous tree are cleared before any node is
      // inserted again.
      nodes[i].Left = nodes[i].Right = nullptr;
      nodes[i].key = keys[i];
    }
  }
  // Inserts in the random order of the keys, not sorted, so the tree has the same shape on each
  // call.
  void Build() {
    Fresh();
    for (auto& n : nodes) tree.InsertNode(&n);
  }
};

class SumInOrder final : public torva::TBinaryTreeInternalIteratorBase {
 public:
  using TBinaryTreeInternalIteratorBase::TBinaryTreeInternalIteratorBase;
  int Apply(BinNode* node, BinNode*) override {
    sum += TorvaTree::Key(node);
    return 1;
  }
  // 64 bits are needed: a million keys just under 2^32 add up to about 4.3e15, far beyond a 32-bit
  // sum.
  std::uint64_t sum = 0;
};

void BM_Torva_Insert(benchmark::State& state) {
  TorvaFixture f;
  // The same loop as Build, split in two so that resetting the nodes stays outside the timing.
  Timed(
      state, [&] { f.Fresh(); },
      [&] {
        for (auto& n : f.nodes) f.tree.InsertNode(&n);
      },
      [] {});
}

void BM_Torva_Find(benchmark::State& state) {
  TorvaFixture f;
  f.Build();
  // Searches take a node rather than a key, so one probe outside the tree is given each key in
  // turn.
  TorvaNode probe;
  Timed(
      state, [] {},
      [&] {
        // The count is used after the loop so that the compiler cannot drop the searches.
        std::size_t found = 0;
        for (std::uint32_t key : Keys()) {
          probe.key = key;
          found += f.tree.FindNode(&probe) != nullptr;
        }
        benchmark::DoNotOptimize(found);
      },
      [] {});
}

void BM_Torva_WalkInternal(benchmark::State& state) {
  TorvaFixture f;
  f.Build();
  Timed(
      state, [] {},
      [&] {
        // A new walker for each iteration starts the sum at zero again; its construction is part
        // of the timed step.
        SumInOrder walk(f.tree, torva::TBinarySearchTreeBase::InOrder);
        walk.Iterate();
        benchmark::DoNotOptimize(walk.sum);
      },
      [] {});
}

void BM_Torva_WalkExternal(benchmark::State& state) {
  TorvaFixture f;
  f.Build();
  Timed(
      state, [] {},
      [&] {
        torva::TBinaryTreeExternalIteratorBase it(f.tree, torva::TBinarySearchTreeBase::InOrder);
        std::uint64_t sum = 0;
        while (auto* n = it.Next()) sum += TorvaTree::Key(n);
        benchmark::DoNotOptimize(sum);
      },
      [] {});
}

void BM_Torva_Remove(benchmark::State& state) {
  TorvaFixture f;
  TorvaNode probe;
  // The step takes the nodes out, so the whole tree is built again, untimed, before each
  // iteration.
  Timed(
      state, [&] { f.Build(); },
      [&] {
        for (std::uint32_t key : Keys()) {
          probe.key = key;
          f.tree.RemoveNode(&probe, 0);
        }
      },
      [] {});
}

void BM_Torva_Flush(benchmark::State& state) {
  TorvaFixture f;
  Timed(
      state, [&] { f.Build(); }, [&] { f.tree.Flush(0); }, [] {});
}

// --- Boost's unbalanced intrusive tree ------------------------------------------------------

namespace bi = boost::intrusive;

// normal_link replaces Boost's default safe mode, which resets and checks the hooks as nodes are
// linked and unlinked and would add that work to the timed steps.
struct BoostNode : bi::bs_set_base_hook<bi::link_mode<bi::normal_link>> {
  std::uint32_t key = 0;
  friend bool operator<(const BoostNode& a, const BoostNode& b) { return a.key < b.key; }
};
// Tells the tree where the key is, so that find accepts a bare integer and no probe node is
// needed.
struct BoostKey {
  using type = std::uint32_t;
  type operator()(const BoostNode& n) const { return n.key; }
};
using BoostTree = bi::bstree<BoostNode, bi::key_of_value<BoostKey>>;

struct BoostFixture {
  std::vector<BoostNode> nodes = std::vector<BoostNode>(kCount);
  BoostTree tree;
  void Fresh() {
    // The nodes must leave the tree before they are inserted again, because linking a node that is
    // already linked corrupts the tree. With normal_link this takes constant time and leaves the
    // old hook values, which the next insertion overwrites.
    tree.clear();
    const auto& keys = Keys();
    for (std::size_t i = 0; i < kCount; ++i) nodes[i].key = keys[i];
  }
  void Build() {
    Fresh();
    // insert_equal keeps repeated keys, so all the nodes go in; insert_unique would leave some
    // out.
    for (auto& n : nodes) tree.insert_equal(n);
  }
  // Runs before the members are destroyed, so the tree lets go of the nodes while they still
  // exist.
  ~BoostFixture() { tree.clear(); }
};

void BM_Boost_Insert(benchmark::State& state) {
  BoostFixture f;
  Timed(
      state, [&] { f.Fresh(); },
      [&] {
        for (auto& n : f.nodes) f.tree.insert_equal(n);
      },
      [] {});
}

void BM_Boost_Find(benchmark::State& state) {
  BoostFixture f;
  f.Build();
  Timed(
      state, [] {},
      [&] {
        std::size_t found = 0;
        for (std::uint32_t key : Keys()) found += f.tree.find(key) != f.tree.end();
        benchmark::DoNotOptimize(found);
      },
      [] {});
}

void BM_Boost_Walk(benchmark::State& state) {
  BoostFixture f;
  f.Build();
  Timed(
      state, [] {},
      [&] {
        std::uint64_t sum = 0;
        for (const BoostNode& n : f.tree) sum += n.key;
        benchmark::DoNotOptimize(sum);
      },
      [] {});
}

void BM_Boost_Remove(benchmark::State& state) {
  BoostFixture f;
  Timed(
      state, [&] { f.Build(); },
      [&] {
        for (std::uint32_t key : Keys()) {
          auto it = f.tree.find(key);
          // Erasing by iterator removes one node. Erasing by key would remove all equal ones at
          // once, and the second search for a repeated key would find nothing.
          if (it != f.tree.end()) f.tree.erase(it);
        }
      },
      [] {});
}

void BM_Boost_ClearAndDispose(benchmark::State& state) {
  BoostFixture f;
  // The disposer does nothing but is still called for each node, so the whole tree is visited. A
  // plain clear() would take constant time with these hooks and measure nothing comparable to
  // Flush.
  Timed(
      state, [&] { f.Build(); }, [&] { f.tree.clear_and_dispose([](BoostNode*) {}); }, [] {});
}

// --- std::multiset --------------------------------------------------------------------------

void BM_Multiset_Insert(benchmark::State& state) {
  // The set outlives the iterations, so the nodes of one round are freed by the untimed clear() of
  // the next, while allocating them falls inside the timed step.
  std::multiset<std::uint32_t> set;
  Timed(
      state, [&] { set.clear(); },
      [&] {
        for (std::uint32_t key : Keys()) set.insert(key);
      },
      [] {});
}

void BM_Multiset_Find(benchmark::State& state) {
  std::multiset<std::uint32_t> set(Keys().begin(), Keys().end());
  Timed(
      state, [] {},
      [&] {
        std::size_t found = 0;
        for (std::uint32_t key : Keys()) found += set.find(key) != set.end();
        benchmark::DoNotOptimize(found);
      },
      [] {});
}

void BM_Multiset_Walk(benchmark::State& state) {
  std::multiset<std::uint32_t> set(Keys().begin(), Keys().end());
  Timed(
      state, [] {},
      [&] {
        std::uint64_t sum = 0;
        for (std::uint32_t key : set) sum += key;
        benchmark::DoNotOptimize(sum);
      },
      [] {});
}

void BM_Multiset_Remove(benchmark::State& state) {
  std::multiset<std::uint32_t> set;
  // No clear() is needed first: the step looks up and erases one element for each key, repeats
  // included, and so leaves the set empty.
  Timed(
      state, [&] { set.insert(Keys().begin(), Keys().end()); },
      [&] {
        for (std::uint32_t key : Keys()) {
          auto it = set.find(key);
          if (it != set.end()) set.erase(it);
        }
      },
      [] {});
}

// The fixed count of five keeps the library from choosing its own number of iterations, each of
// which may need an untimed rebuild of a million nodes.
#define TORVA_TREE_BENCH(fn) \
  BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)

// Registered by step rather than by container, so that the rows to compare stand together in the
// report.
TORVA_TREE_BENCH(BM_Torva_Insert);
TORVA_TREE_BENCH(BM_Boost_Insert);
TORVA_TREE_BENCH(BM_Multiset_Insert);
TORVA_TREE_BENCH(BM_Torva_Find);
TORVA_TREE_BENCH(BM_Boost_Find);
TORVA_TREE_BENCH(BM_Multiset_Find);
TORVA_TREE_BENCH(BM_Torva_WalkInternal);
TORVA_TREE_BENCH(BM_Torva_WalkExternal);
TORVA_TREE_BENCH(BM_Boost_Walk);
TORVA_TREE_BENCH(BM_Multiset_Walk);
TORVA_TREE_BENCH(BM_Torva_Remove);
TORVA_TREE_BENCH(BM_Boost_Remove);
TORVA_TREE_BENCH(BM_Multiset_Remove);
TORVA_TREE_BENCH(BM_Torva_Flush);
TORVA_TREE_BENCH(BM_Boost_ClearAndDispose);

}  // namespace
