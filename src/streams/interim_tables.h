// Stand-in object tables for the stream core until the shared tables land; same numbering rules.
#ifndef TORVA_SRC_STREAMS_INTERIM_TABLES_H
#define TORVA_SRC_STREAMS_INTERIM_TABLES_H

#include <torva/pstream.h>

#include <cstdint>
#include <map>
#include <vector>

namespace torva {

class TPWrittenObjects {
 public:
  // False when the 16-bit numbers are used up.
  bool RegisterObject(const TStreamableBase* p) {
    if (LastNumber == 0xFFFE) return false;
    entries_.emplace(reinterpret_cast<std::uintptr_t>(p) + 1, ++LastNumber);
    return true;
  }
  std::uint16_t FindObject(const TStreamableBase* p) const {
    auto it = entries_.find(reinterpret_cast<std::uintptr_t>(p) + 1);
    return it == entries_.end() ? 0 : it->second;
  }
  void RemoveAll() {
    entries_.clear();
    LastNumber = 0;
  }
  std::uint16_t LastNumber = 0;

 private:
  std::multimap<std::uintptr_t, std::uint16_t> entries_;
};

class TPReadObjects {
 public:
  TPReadObjects() { items_.push_back(nullptr); }
  bool RegisterObject(TStreamableBase* p) {
    if (items_.size() > 0xFFFE) return false;
    items_.push_back(p);
    return true;
  }
  std::uint16_t Count() const { return static_cast<std::uint16_t>(items_.size()); }
  TStreamableBase* Find(std::uint16_t n) const { return items_[n]; }
  void RemoveAll() { items_.assign(1, nullptr); }

 private:
  std::vector<TStreamableBase*> items_;
};

}  // namespace torva

#endif  // TORVA_SRC_STREAMS_INTERIM_TABLES_H
