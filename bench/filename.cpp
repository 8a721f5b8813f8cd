// SPDX-License-Identifier: MIT
// Splitting and composing file names: TFileName against std::filesystem::path on the same
// 100,000 varied texts (drive, network, rooted, relative and native forms, with and without
// extensions). TFileName parses and composes the whole name again; std::filesystem::path is
// split into parent, stem and extension.
#include <benchmark/benchmark.h>
#include <torva/filename.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    const char* dirs[] = {"home/user", "src/lib/torva", "var/log", "a", "projects/2026/q4/report"};
    const char* files[] = {"name.txt", "archive.tar.gz", "README", ".profile", "data.csv", "x"};
    std::vector<std::string> out;
    out.reserve(100000);
    // The remainders by 5, 6 and 997 have no common factor, so the texts repeat only after 29,910
    // entries. For example, i = 7 gives "//server/share/var/log/7archive.tar.gz".
    for (std::size_t i = 0; out.size() < 100000; ++i) {
      const std::string dir = dirs[i % 5];
      // The number in front makes names differ, and it also turns ".profile" into a name such as
      // "3.profile", whose dot now starts an extension.
      const std::string file = std::to_string(i % 997) + files[i % 6];
      switch (i % 5) {
        case 0:
          out.push_back("/" + dir + "/" + file);
          break;
        case 1:
          out.push_back("C:/" + dir + "/" + file);
          break;
        case 2:
          out.push_back("//server/share/" + dir + "/" + file);
          break;
        case 3:
          out.push_back(dir + "/" + file);
          break;
        default:
          out.push_back("/" + file);
          break;
      }
    }
    return out;
  }();
  return names;
}

void TorvaParseCompose(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    for (const std::string& text : names) {
      // A new object for each text, so construction, parsing and composing are all timed.
      torva::TFileName name(text);
      benchmark::DoNotOptimize(name.GetParts(torva::TFileName::AllParts));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(TorvaParseCompose)->Unit(benchmark::kMillisecond);

void TorvaParseOnly(benchmark::State& state) {
  const auto& names = Names();
  // One object is reused for every text, which leaves out the construction and composing that
  // TorvaParseCompose includes.
  torva::TFileName name;
  for (auto _ : state) {
    for (const std::string& text : names) {
      name.Parse(text.c_str());
      benchmark::DoNotOptimize(name);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(TorvaParseOnly)->Unit(benchmark::kMillisecond);

void FilesystemSplit(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    for (const std::string& text : names) {
      // Construction is timed as well, since it takes in the text. For
      // "C:/src/lib/torva/1archive.tar.gz" the stem is "1archive.tar" and the extension ".gz":
      // only the last dot splits.
      const std::filesystem::path path(text);
      benchmark::DoNotOptimize(path.parent_path());
      benchmark::DoNotOptimize(path.stem());
      benchmark::DoNotOptimize(path.extension());
    }
  }
  // Counts names, not parts, so the rate compares directly with the two TFileName benchmarks.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(FilesystemSplit)->Unit(benchmark::kMillisecond);

}  // namespace
