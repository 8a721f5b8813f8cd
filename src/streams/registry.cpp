// SPDX-License-Identifier: MIT
// The registry of streamable classes: records sorted by name, looked up by bisection, and the
// binding of C++ types to the names they registered under.
#include <torva/pstream.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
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
  g_registryGeneration.store(next, std::memory_order_release);
}
}  // namespace detail

TStreamableBase::~TStreamableBase() = default;

TStreamer::~TStreamer() = default;
const char* TStreamer::StreamableName() const { return nullptr; }

// ---- concurrency -----------------------------------------------------------------------------
//
// Streams read the registry on many threads while a plug-in's registrations change it on
// another. A change never touches what a reader may be looking at: it copies the registry's
// contents (a Snapshot), changes the copy and publishes it with one atomic store; a reader loads
// the current snapshot once and sees the registry wholly before or wholly after each change.
// Changes are serialised by one mutex.
//
// A snapshot replaced (or a registry destroyed) is freed at once when no reader is inside the
// registry, and otherwise parked until a later change finds none. Readers announce themselves in
// `g_readers` around each read; the sequence of "reader count up, then load the snapshot" against
// "publish, then load the reader count", both sequentially consistent, means that a change that
// sees no reader knows that every later reader loads the new snapshot. A reader's cost is two
// atomic increments, paid only where a stream misses its class-name cache (lookup.h).

namespace {

std::atomic<unsigned> g_readers{0};
std::mutex g_changes;

class ReadingRegistry {
 public:
  ReadingRegistry() noexcept { g_readers.fetch_add(1, std::memory_order_seq_cst); }
  ~ReadingRegistry() { g_readers.fetch_sub(1, std::memory_order_release); }
  ReadingRegistry(const ReadingRegistry&) = delete;
  ReadingRegistry& operator=(const ReadingRegistry&) = delete;
};

struct Binding {
  const std::type_info* type;
  const TStreamableClass* record;
  const detail::TypedStreaming* streaming;
  detail::NewRecordRead readNew;
};

// A record as a reader finds it: by a copy of its name, since a record unregistered meanwhile
// deletes its own name while a reader may still be searching an earlier snapshot.
struct Entry {
  std::string name;
  TStreamableClass* record;
};

// What readers see of a registry; never changed once published.
struct Snapshot {
  // Sorted by the record order, equal records in the order they registered.
  std::vector<Entry> records;
  std::vector<Binding> bindings;
};

TStreamableTypes* CurrentTypes() noexcept {
  // `pstream::types` is a plain pointer (its type is part of the exported interface); every
  // store and every load on a reading thread goes through these atomic built-ins.
  return __atomic_load_n(&pstream::types, __ATOMIC_SEQ_CST);
}

void PublishTypes(TStreamableTypes* types) noexcept {
  __atomic_store_n(&pstream::types, types, __ATOMIC_SEQ_CST);
}

// What a change replaced while readers were inside the registry: freed by a later change that
// finds none. Allocated once and never destroyed, so that records unregistered during the
// program's exit still find it; what it holds stays reachable.
struct Retired {
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  std::vector<std::unique_ptr<TStreamableTypes>> registries;
};

Retired& RetiredObjects() {
  static Retired* retired = new Retired;  // NOLINT(cppcoreguidelines-owning-memory): see above
  return *retired;
}

// Frees what was retired once no reader is inside; called under the changes' lock, after a
// publication.
void FreeRetiredIfQuiet() {
  if (g_readers.load(std::memory_order_seq_cst) != 0) return;
  Retired& retired = RetiredObjects();
  retired.snapshots.clear();
  retired.registries.clear();
}

}  // namespace

struct TStreamableTypes::Slots {
  Slots() : current(new Snapshot) {}
  ~Slots() { delete current.load(std::memory_order_relaxed); }
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  const Snapshot& Read() const { return *current.load(std::memory_order_seq_cst); }

  // Copies the current snapshot, lets `change` alter the copy and publishes it; under the
  // changes' lock. `change` returns false for no change; memory that runs out is no change.
  template <class Change>
  void Update(Change change);

  std::atomic<Snapshot*> current;
};

template <class Change>
void TStreamableTypes::Slots::Update(Change change) {
  Snapshot* old = current.load(std::memory_order_relaxed);
  std::unique_ptr<Snapshot> copy;
  try {
    copy = std::make_unique<Snapshot>(*old);
    if (!change(*copy)) return;
    RetiredObjects().snapshots.reserve(RetiredObjects().snapshots.size() + 1);
  } catch (const std::bad_alloc&) {  // the registry stays as it was
    return;
  }
  current.store(copy.release(), std::memory_order_seq_cst);
  RetiredObjects().snapshots.emplace_back(old);  // room reserved above
  detail::NextRegistryGeneration();
  FreeRetiredIfQuiet();
}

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

TStreamableTypes::TStreamableTypes() : slots_(new Slots) {}
TStreamableTypes::~TStreamableTypes() = default;

namespace {

// Destroys `types` (the current registry) and sets pstream::types to null; under the changes'
// lock.
void ReleaseTypesLocked() {
  TStreamableTypes* types = pstream::types;
  if (types == nullptr) return;
  PublishTypes(nullptr);
  RetiredObjects().registries.emplace_back(types);
  detail::NextRegistryGeneration();
  FreeRetiredIfQuiet();
}

}  // namespace

void TStreamableTypes::RegisterType(std::uint16_t, TStreamableClass& record) {
  const std::lock_guard<std::mutex> lock(g_changes);
  slots_->Update([&record](Snapshot& next) {  // no memory: the record is not entered
    auto& records = next.records;
    const auto at = std::upper_bound(  // the records listed are alive: changes hold the lock
        records.begin(), records.end(), record,
        [](const TStreamableClass& a, const Entry& b) { return a < *b.record; });
    records.insert(at, Entry{record.Name, &record});
    return true;
  });
}

void TStreamableTypes::UnRegisterType(std::uint16_t, TStreamableClass& record) {
  const std::lock_guard<std::mutex> lock(g_changes);
  slots_->Update([&record](Snapshot& next) {
    auto& records = next.records;
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (*it->record == record) {
        records.erase(it);
        return true;
      }
    }
    return false;
  });
  // The last removal destroys the registry (this object): nothing may follow.
  if (slots_->Read().records.empty() && pstream::types == this) ReleaseTypesLocked();
}

namespace {

[[noreturn]] void ThrowUnregistered(const char* name) {
  throw xmsg(string("Attempt to stream unregistered type '") + (name ? name : "") + "'");
}

}  // namespace

// A record of any module: only the names take part.
const ObjectBuilder* TStreamableTypes::Lookup(std::uint16_t, const char* name) const {
  const ReadingRegistry reading;
  const auto& records = slots_->Read().records;
  if (name != nullptr) {
    const auto at = std::lower_bound(records.begin(), records.end(), name,
                                     [](const Entry& entry, const char* key) {
                                       return std::strcmp(entry.name.c_str(), key) < 0;
                                     });
    if (at != records.end() && at->name == name) return at->record;
  }
  ThrowUnregistered(name);
}

void TStreamableTypes::BindType(const std::type_info& type, const TStreamableClass& record,
                                const detail::TypedStreaming* streaming) {
  BindType(type, record, streaming, nullptr);
}

void TStreamableTypes::BindType(const std::type_info& type, const TStreamableClass& record,
                                const detail::TypedStreaming* streaming,
                                detail::NewRecordRead readNew) {
  const std::lock_guard<std::mutex> lock(g_changes);
  slots_->Update([&](Snapshot& next) {
    next.bindings.push_back({&type, &record, streaming, readNew});
    return true;
  });
}

void TStreamableTypes::UnbindType(const std::type_info& type, const TStreamableClass& record) {
  const std::lock_guard<std::mutex> lock(g_changes);
  slots_->Update([&](Snapshot& next) {
    auto& bindings = next.bindings;
    for (auto it = bindings.begin(); it != bindings.end(); ++it) {
      if (it->record == &record && *it->type == type) {
        bindings.erase(it);
        return true;
      }
    }
    return false;
  });
}

const char* TStreamableTypes::NameOf(const std::type_info& type) const {
  const ReadingRegistry reading;
  const auto& bindings = slots_->Read().bindings;
  // The same type_info object nearly always: compare addresses first, names only after.
  for (const auto& binding : bindings) {
    if (binding.type == &type) return binding.record->Name;
  }
  for (const auto& binding : bindings) {
    if (*binding.type == type) return binding.record->Name;
  }
  return nullptr;
}

const detail::TypedStreaming* TStreamableTypes::TypedOf(const ObjectBuilder* record) const {
  const ReadingRegistry reading;
  for (const auto& binding : slots_->Read().bindings) {
    if (binding.record == record) return binding.streaming;
  }
  return nullptr;
}

detail::NewRecordRead TStreamableTypes::NewRecordReadOf(const ObjectBuilder* record) const {
  const ReadingRegistry reading;
  for (const auto& binding : slots_->Read().bindings) {
    if (binding.record == record) return binding.readNew;
  }
  return nullptr;
}

void pstream::initTypes() {
  const std::lock_guard<std::mutex> lock(g_changes);
  if (types == nullptr) {
    PublishTypes(new TStreamableTypes);
    detail::NextRegistryGeneration();
  }
}

void pstream::releaseTypes() {
  const std::lock_guard<std::mutex> lock(g_changes);
  ReleaseTypesLocked();
}

// ---- reading the registry from a stream --------------------------------------------------------

const ObjectBuilder* detail::LookupRegistered(std::uint16_t module, const char* name) {
  const ReadingRegistry reading;
  const TStreamableTypes* types = CurrentTypes();
  if (types == nullptr) ThrowUnregistered(name);
  return types->Lookup(module, name);
}

const detail::TypedStreaming* detail::TypedOfRegistered(const ObjectBuilder* builder) {
  const ReadingRegistry reading;
  const TStreamableTypes* types = CurrentTypes();
  return types != nullptr ? types->TypedOf(builder) : nullptr;
}

detail::NewRecordRead detail::NewRecordReadOfRegistered(const ObjectBuilder* builder) {
  const ReadingRegistry reading;
  const TStreamableTypes* types = CurrentTypes();
  return types != nullptr ? types->NewRecordReadOf(builder) : nullptr;
}

// ---- run-time class names --------------------------------------------------------------------

const char* StreamableNameOf(const std::type_info& type) {
  {
    const ReadingRegistry reading;
    const TStreamableTypes* types = CurrentTypes();
    if (types != nullptr) {
      if (const char* name = types->NameOf(type)) return name;
    }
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
