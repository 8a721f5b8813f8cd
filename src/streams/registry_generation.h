// SPDX-License-Identifier: MIT
// The registry's generation: a number that changes with every change of the registry (a record
// entered or removed, a type bound or unbound, the registry made or destroyed). A stream that
// keeps what it looked up in the registry keeps the generation with it, and looks again once
// the generation has moved on.
#ifndef TORVA_STREAMS_REGISTRY_GENERATION_H
#define TORVA_STREAMS_REGISTRY_GENERATION_H

#include <atomic>
#include <cstdint>

namespace torva {
namespace detail {

// Atomic only so that a stream reading on one thread while another thread changes the registry
// never sees a torn value; the registry itself is not made for concurrent changes.
extern std::atomic<std::uint32_t> g_registryGeneration;

// Never 0, so that a cache that has never looked anything up is out of date from the start.
inline std::uint32_t RegistryGeneration() noexcept {
  return g_registryGeneration.load(std::memory_order_relaxed);
}
void NextRegistryGeneration() noexcept;

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_REGISTRY_GENERATION_H
