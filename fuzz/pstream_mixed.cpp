// SPDX-License-Identifier: MIT
// Reads arbitrary bytes through raw and smart pointers mixed (pstream_std.h), in either rule of
// ownership: the first byte says whether raw pointers observe and which reads follow. Run with
// leak detection: every object a read builds must end with exactly one owner, whatever the bytes.
#include <torva/pstream_std.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Cell : public torva::TStreamableBase {
 public:
  Cell() { Live().insert(this); }
  ~Cell() override { Live().erase(this); }
  static std::set<Cell*>& Live() {
    static std::set<Cell*> live;
    return live;
  }
  Cell* link = nullptr;  // never owns
  std::weak_ptr<Cell> weak;
  std::unique_ptr<Cell> owned;
  std::vector<std::unique_ptr<Cell>> kids;
  std::uint32_t value = 0;
};

class CellStreamer : public torva::TStreamerOf<Cell> {
 public:
  using TStreamerOf::TStreamerOf;
  std::uint32_t DataVersion() override { return 1; }
  void Write(torva::opstream& os) override {
    os << obj().value << obj().link << obj().weak << obj().owned << obj().kids;
  }
  void Read(torva::ipstream& is, std::uint32_t) override {
    is >> obj().value >> obj().link >> obj().weak >> obj().owned >> obj().kids;
  }
};

const torva::TStreamableRegistration<Cell, CellStreamer> kCell("TCell");

// The cells that no other live cell owns, deleted until none is left: what the program owns
// when its raw pointers own (after the stream and the smart pointers are gone).
void DeleteProgramsCells() {
  while (!Cell::Live().empty()) {
    std::set<Cell*> owned;
    for (Cell* c : Cell::Live()) {
      owned.insert(c->owned.get());
      for (const auto& kid : c->kids) owned.insert(kid.get());
    }
    std::vector<Cell*> roots;
    for (Cell* c : Cell::Live()) {
      if (owned.count(c) == 0) roots.push_back(c);
    }
    if (roots.empty()) return;  // a cycle of owners: leak detection reports it
    for (Cell* c : roots) delete c;
  }
}

// Stops the run when a live cell links to a cell that is gone.
void CheckLinks() {
  for (const Cell* c : Cell::Live()) {
    if (c->link != nullptr && Cell::Live().count(c->link) == 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t plan = data[0];
  const bool observe = (plan & 0x80) != 0;
  {
    std::vector<std::shared_ptr<Cell>> shared;
    std::vector<std::unique_ptr<Cell>> unique;
    std::vector<std::weak_ptr<Cell>> weak;
    Cell inPlace;  // on the stack: must never be freed by anyone but this frame
    {
      std::stringbuf sb(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
      torva::ipstream is(&sb);
      is.failOnUnregisteredType((plan & 0x40) != 0);
      is.rawPointersObserve(observe);
      try {
        for (int i = 0; i < 12 && is.good(); ++i) {
          switch ((plan >> (i % 3) * 2) & 3) {
            case 0: {
              Cell* raw = nullptr;
              is >> raw;
              break;
            }
            case 1:
              shared.emplace_back();
              is >> shared.back();
              break;
            case 2:
              unique.emplace_back();
              is >> unique.back();
              break;
            default:
              if (i == 3) {
                is >> static_cast<torva::TStreamableBase&>(inPlace);
              } else {
                std::vector<std::unique_ptr<Cell>> cells;
                is >> cells;
                for (auto& c : cells) unique.push_back(std::move(c));
                weak.emplace_back();
                is >> weak.back();
              }
              break;
          }
        }
      } catch (const torva::xmsg&) {
        // An unregistered class name, in the default mode.
      }
      // While the stream lasts, where raw pointers observe, every raw link of a live cell
      // reaches a live cell: never one that a failed read freed, nor one of another stream.
      if (observe) CheckLinks();
    }
    // inPlace's own members go with it; what it links to is not its own.
  }
  // Where raw pointers own, what they read is the program's to delete.
  if (!observe) DeleteProgramsCells();
  return 0;
}
