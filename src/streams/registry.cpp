// SPDX-License-Identifier: MIT
// The registry of streamable classes: records sorted by name, looked up by bisection, and the
// binding of C++ types to the names they registered under.
#include <torva/pstream.h>

#include <cxxabi.h>

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "streams/registry_generation.h"

namespace torva {

namespace detail {
std::atomic<std::uint32_t> g_registryGeneration{1};

void NextRegistryGeneration() noexcept {
  std::uint32_t next = g_registryGeneration.load(std::memory_order_relaxed) + 1;
  if (next == 0) next = 1;
  g_registryGeneration.store(next, std::memory_order_relaxed);
}
}  // namespace detail

TStreamableBase::~TStreamableBase() = default;

TStreamer::~TStreamer() = default;
const char* TStreamer::StreamableName() const { return nullptr; }

// ---- records ---------------------------------------------------------------------------------

TStreamableClass::TStreamableClass(const char* name, BuildFunc build, int adjustment,
                                   std::uint16_t module)
    : ObjectBuilder(build, adjustment), Name(nullptr), Module(module) {
  if (name == nullptr) name = "";
  const std::size_t n = std::strlen(name);
  Name = new char[n + 1];
  std::memcpy(Name, name, n + 1);
  pstream::initTypes();
  if (Module != 0) pstream::types->RegisterType(Module, *this);
}

TStreamableClass::~TStreamableClass() {
  if (Module != 0 && pstream::types != nullptr) pstream::types->UnRegisterType(Module, *this);
  delete[] Name;
}

bool TStreamableClass::operator==(const TStreamableClass& other) const {
  return std::strcmp(Name, other.Name) == 0 &&
         (Module == 0 || other.Module == 0 || Module == other.Module);
}

bool TStreamableClass::operator<(const TStreamableClass& other) const {
  const int order = std::strcmp(Name, other.Name);
  if (order != 0) return order < 0;
  return Module != 0 && other.Module != 0 && Module < other.Module;
}

// ---- the registry ----------------------------------------------------------------------------

struct TStreamableTypes::Slots {
  // Sorted by the record order, equal records in the order they registered.
  TISVectorImp<TStreamableClass> records{5, 5};
  struct Binding {
    const std::type_info* type;
    const TStreamableClass* record;
    const detail::TypedStreaming* streaming;
  };
  std::vector<Binding> bindings;
};

TStreamableTypes::TStreamableTypes() : slots_(new Slots) {}
TStreamableTypes::~TStreamableTypes() = default;

void TStreamableTypes::RegisterType(std::uint16_t, TStreamableClass& record) {
  slots_->records.Add(&record);  // when storage cannot grow, the record is not entered
  detail::NextRegistryGeneration();
}

void TStreamableTypes::UnRegisterType(std::uint16_t, TStreamableClass& record) {
  auto& records = slots_->records;
  for (std::uint16_t i = 0; i < records.ItemCount(); ++i) {
    if (records[i] != nullptr && *records[i] == record) {
      records.RemoveAt(i, false);
      detail::NextRegistryGeneration();
      break;
    }
  }
  if (records.ItemCount() == 0) pstream::releaseTypes();  // destroys *this: nothing may follow
}

namespace {

[[noreturn]] void ThrowUnregistered(const char* name) {
  throw xmsg(string("Attempt to stream unregistered type '") + (name ? name : "") + "'");
}

}  // namespace

// The sorted vector's bisection with a key of module 0, which matches a record of any module, so
// that only the names take part; done on the name itself, with no key record built per lookup.
const ObjectBuilder* TStreamableTypes::Lookup(std::uint16_t, const char* name) const {
  const auto& records = slots_->records;
  if (name == nullptr || records.ItemCount() == 0) ThrowUnregistered(name);
  std::int32_t lo = 0;
  std::int32_t hi = records.ItemCount() - 1;
  while (lo < hi && hi >= 0) {
    const std::int32_t mid = (lo + hi) / 2;
    const TStreamableClass* probe = records[static_cast<std::uint16_t>(mid)];
    const int order = std::strcmp(probe->Name, name);
    if (order == 0) return probe;
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (lo == hi && std::strcmp(records[static_cast<std::uint16_t>(lo)]->Name, name) == 0) {
    return records[static_cast<std::uint16_t>(lo)];
  }
  ThrowUnregistered(name);
}

void TStreamableTypes::BindType(const std::type_info& type, const TStreamableClass& record,
                                const detail::TypedStreaming* streaming) {
  slots_->bindings.push_back({&type, &record, streaming});
  detail::NextRegistryGeneration();
}

void TStreamableTypes::UnbindType(const std::type_info& type, const TStreamableClass& record) {
  auto& bindings = slots_->bindings;
  for (auto it = bindings.begin(); it != bindings.end(); ++it) {
    if (it->record == &record && *it->type == type) {
      bindings.erase(it);
      detail::NextRegistryGeneration();
      return;
    }
  }
}

const char* TStreamableTypes::NameOf(const std::type_info& type) const {
  // The same type_info object nearly always: compare addresses first, names only after.
  for (const auto& binding : slots_->bindings) {
    if (binding.type == &type) return binding.record->Name;
  }
  for (const auto& binding : slots_->bindings) {
    if (*binding.type == type) return binding.record->Name;
  }
  return nullptr;
}

const detail::TypedStreaming* TStreamableTypes::TypedOf(const ObjectBuilder* record) const {
  for (const auto& binding : slots_->bindings) {
    if (binding.record == record) return binding.streaming;
  }
  return nullptr;
}

void pstream::initTypes() {
  if (types == nullptr) {
    types = new TStreamableTypes;
    detail::NextRegistryGeneration();
  }
}

void pstream::releaseTypes() {
  delete types;
  types = nullptr;
  detail::NextRegistryGeneration();
}

// ---- run-time class names --------------------------------------------------------------------

const char* StreamableNameOf(const std::type_info& type) {
  if (pstream::types != nullptr) {
    if (const char* name = pstream::types->NameOf(type)) return name;
  }
  // A type without a typed registration goes by its qualified C++ name, worked out once.
  static std::mutex guard;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> lock(guard);
  const std::string mangled = type.name();
  auto it = known.find(mangled);
  if (it == known.end()) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    it = known.emplace(mangled, status == 0 && plain != nullptr ? plain : mangled).first;
    std::free(plain);
  }
  return it->second.c_str();
}

}  // namespace torva
