// SPDX-License-Identifier: MIT
// Cached profile reads (of a file this library wrote and of one it did not) against inih parsing
// the same file once into a std::map, and the cost of a durable write.
#include <torva/platform/profile.h>
#include <torva/profile.h>

#include <benchmark/benchmark.h>
#include <ini.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 10;
constexpr int kKeysPerSection = 100;  // 1,000 keys in all
constexpr int kReads = 10000;

struct Fixture {
  std::string dir;
  std::string file;     // written once through the library, so it has its lock file and counter
  std::string foreign;  // the same text, never written by the library
  std::vector<std::string> sections;
  std::vector<std::string> keys;  // parallel to sections

  Fixture() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torva-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    dir = mkdtemp(name.data()) != nullptr ? name.data() : "/tmp";
    file = dir + "/bench.ini";
    foreign = dir + "/foreign.ini";
    std::ofstream out(file, std::ios::binary);
    for (int s = 0; s < kSections; ++s) {
      out << "[Section" << s << "]\n";
      for (int k = 0; k < kKeysPerSection; ++k) {
        out << "Key" << k << "=value of key " << k << " in section " << s << "\n";
        sections.push_back("Section" + std::to_string(s));
        keys.push_back("Key" + std::to_string(k));
      }
    }
    out.close();
    std::filesystem::copy_file(file, foreign);
    torva::platform::WritePrivateProfileString("Section0", "Key0", "value of key 0 in section 0",
                                               file.c_str());
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

using Map = std::map<std::string, std::string>;

int Collect(void* user, const char* section, const char* key, const char* value) {
  (*static_cast<Map*>(user))[std::string(section) + '\n' + key] = value;
  return 1;
}

// 10,000 reads cycling over the 1,000 keys, from the parsed copy the first read made.
void CachedReads(benchmark::State& state, const std::string& file) {
  Fixture& f = TheFixture();
  char buffer[128];
  torva::platform::GetPrivateProfileString("Section0", "Key0", "", buffer, sizeof buffer,
                                           file.c_str());
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i) {
      const std::size_t n = static_cast<std::size_t>(i) % f.keys.size();
      benchmark::DoNotOptimize(torva::platform::GetPrivateProfileString(
          f.sections[n].c_str(), f.keys[n].c_str(), "", buffer, sizeof buffer, file.c_str()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}

// The bytes of a file, empty when it cannot be read.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when `path` has the lock file of a library writer beside it: a regular file holding the
// 8-byte change counter.
bool HasCounter(const std::string& path) {
  std::error_code error;
  const std::filesystem::path lock = path + ".lock";
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(lock, error)) &&
         std::filesystem::file_size(lock, error) == 8;
}

// A file the library has written: a read checks freshness with one read (pread) of the counter
// in its lock file.
void BM_TorvaReadWrittenFile(benchmark::State& state) {
  const Fixture& f = TheFixture();
  if (!HasCounter(f.file)) {
    state.SkipWithError("the written file has no lock file with a counter");
    return;
  }
  CachedReads(state, f.file);
}
BENCHMARK(BM_TorvaReadWrittenFile);

// The same reads of a byte-for-byte copy that no writer of this library has touched (no lock
// file): a read checks freshness by the file's status, once every 2 ms.
void BM_TorvaReadForeignFile(benchmark::State& state) {
  const Fixture& f = TheFixture();
  if (HasCounter(f.foreign) || std::filesystem::exists(f.foreign + ".lock")) {
    state.SkipWithError("the foreign file has a lock file");
    return;
  }
  if (FileText(f.foreign) != FileText(f.file)) {
    state.SkipWithError("the foreign file differs from the written one");
    return;
  }
  CachedReads(state, f.foreign);
}
BENCHMARK(BM_TorvaReadForeignFile);

// The same reads through a relative name ("./bench.ini", from the file's directory), against the
// absolute name read by BM_TorvaReadWrittenFile: what a program that names its profile relative to
// its working directory pays for the name.
void BM_TorvaCachedReadRelativeName(benchmark::State& state) {
  Fixture& f = TheFixture();
  char saved[4096];
  if (getcwd(saved, sizeof saved) == nullptr || chdir(f.dir.c_str()) != 0) {
    state.SkipWithError("cannot enter the fixture's directory");
    return;
  }
  CachedReads(state, "./bench.ini");
  if (chdir(saved) != 0) state.SkipWithError("cannot return to the working directory");
}
BENCHMARK(BM_TorvaCachedReadRelativeName);

// Building a TProfile runs the existence search once: a bare name found in the current directory
// against the absolute name of the same file, which the search only confirms.
void ProfileConstruction(benchmark::State& state, const char* name) {
  for (auto _ : state) {
    torva::TProfile profile("Section0", name);
    benchmark::DoNotOptimize(profile);
  }
}

void BM_TorvaProfileAbsoluteName(benchmark::State& state) {
  ProfileConstruction(state, TheFixture().file.c_str());
}
BENCHMARK(BM_TorvaProfileAbsoluteName);

void BM_TorvaProfileBareName(benchmark::State& state) {
  Fixture& f = TheFixture();
  char saved[4096];
  if (getcwd(saved, sizeof saved) == nullptr || chdir(f.dir.c_str()) != 0) {
    state.SkipWithError("cannot enter the fixture's directory");
    return;
  }
  ProfileConstruction(state, "bench.ini");
  if (chdir(saved) != 0) state.SkipWithError("cannot return to the working directory");
}
BENCHMARK(BM_TorvaProfileBareName);

// The baseline: the same 10,000 look-ups in a std::map filled by inih.
void BM_InihMapLookup(benchmark::State& state) {
  Fixture& f = TheFixture();
  Map map;
  ini_parse(f.file.c_str(), Collect, &map);
  std::vector<std::string> composite;
  for (std::size_t n = 0; n < f.keys.size(); ++n)
    composite.push_back(f.sections[n] + '\n' + f.keys[n]);
  char buffer[128];
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i) {
      const std::size_t n = static_cast<std::size_t>(i) % composite.size();
      const auto found = map.find(composite[n]);
      // Copy out as the profile read does, so that both sides do the same work.
      const std::string& value = found != map.end() ? found->second : composite[0];
      const std::size_t len = value.size() < sizeof buffer - 1 ? value.size() : sizeof buffer - 1;
      value.copy(buffer, len);
      buffer[len] = '\0';
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_InihMapLookup);

// Parsing the file once, inih into a map against our engine.
void BM_InihParseOnce(benchmark::State& state) {
  Fixture& f = TheFixture();
  for (auto _ : state) {
    Map map;
    ini_parse(f.file.c_str(), Collect, &map);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_InihParseOnce);

void BM_TorvaParseOnce(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string bytes = FileText(f.file);
  for (auto _ : state) {
    torva::platform::ProfileText text(bytes);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TorvaParseOnce);

// 1,000 writes to the 1,000-key file, each one synced to disk and renamed into place.
void BM_TorvaWrite(benchmark::State& state) {
  Fixture& f = TheFixture();
  int round = 0;
  for (auto _ : state) {
    for (std::size_t n = 0; n < f.keys.size(); ++n) {
      const std::string value = "written " + std::to_string(round);
      benchmark::DoNotOptimize(torva::platform::WritePrivateProfileString(
          f.sections[n].c_str(), f.keys[n].c_str(), value.c_str(), f.file.c_str()));
    }
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(f.keys.size()));
}
BENCHMARK(BM_TorvaWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
