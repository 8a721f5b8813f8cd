// The registry of streamable classes: records sorted by name, looked up by bisection, and the
// binding of C++ types to the names they registered under.
#include <torva/pstream.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace torva {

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
  std::vector<TStreamableClass*>
      records;  // sorted by the record order, equal ones in arrival order
  std::vector<std::pair<const std::type_info*, const TStreamableClass*>> bindings;
};

TStreamableTypes::TStreamableTypes() : slots_(new Slots) {}
TStreamableTypes::~TStreamableTypes() = default;

void TStreamableTypes::RegisterType(std::uint16_t, TStreamableClass& record) {
  auto& records = slots_->records;
  try {
    records.push_back(&record);
  } catch (const std::bad_alloc&) {
    return;  // storage could not grow: the record is not entered
  }
  std::size_t pos = records.size() - 1;
  while (pos > 0 && record < *records[pos - 1]) {
    records[pos] = records[pos - 1];
    --pos;
  }
  records[pos] = &record;
}

void TStreamableTypes::UnRegisterType(std::uint16_t, TStreamableClass& record) {
  auto& records = slots_->records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (*records[i] == record) {
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (records.empty()) pstream::releaseTypes();  // destroys *this: nothing may follow
}

namespace {

[[noreturn]] void ThrowUnregistered(const char* name) {
  throw xmsg(string("Attempt to stream unregistered type '") + (name ? name : "") + "'");
}

}  // namespace

// Bisection as the sorted vectors do it; a key of module 0 matches a record of any module, so
// only the names take part.
const ObjectBuilder* TStreamableTypes::Lookup(std::uint16_t, const char* name) const {
  const auto& records = slots_->records;
  if (name == nullptr || records.empty()) ThrowUnregistered(name);
  long lo = 0;
  long hi = static_cast<long>(records.size()) - 1;
  while (lo < hi && hi >= 0) {
    const long mid = (lo + hi) / 2;
    const int order = std::strcmp(records[static_cast<std::size_t>(mid)]->Name, name);
    if (order == 0) return records[static_cast<std::size_t>(mid)];
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (lo == hi && std::strcmp(records[static_cast<std::size_t>(lo)]->Name, name) == 0) {
    return records[static_cast<std::size_t>(lo)];
  }
  ThrowUnregistered(name);
}

void TStreamableTypes::BindType(const std::type_info& type, const TStreamableClass& record) {
  slots_->bindings.emplace_back(&type, &record);
}

void TStreamableTypes::UnbindType(const std::type_info& type, const TStreamableClass& record) {
  auto& bindings = slots_->bindings;
  for (auto it = bindings.begin(); it != bindings.end(); ++it) {
    if (it->second == &record && *it->first == type) {
      bindings.erase(it);
      return;
    }
  }
}

const char* TStreamableTypes::NameOf(const std::type_info& type) const {
  // The same type_info object nearly always: compare addresses first, names only after.
  for (const auto& binding : slots_->bindings) {
    if (binding.first == &type) return binding.second->Name;
  }
  for (const auto& binding : slots_->bindings) {
    if (*binding.first == type) return binding.second->Name;
  }
  return nullptr;
}

void pstream::initTypes() {
  if (types == nullptr) types = new TStreamableTypes;
}

void pstream::releaseTypes() {
  delete types;
  types = nullptr;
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
