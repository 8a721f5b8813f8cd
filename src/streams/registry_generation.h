// SPDX-License-Identifier: MIT
// The registry's generation: a number that changes with every change of the registry (a record
// entered or removed, a type bound or unbound, the registry made or destroyed). A stream that
// keeps what it looked up in the registry keeps the generation with it, and looks again once
// the generation has moved on.
#ifndef TORVA_STREAMS_REGISTRY_GENERATION_H
#define TORVA_STREAMS_REGISTRY_GENERATION_H

#include <torva/pstream.h>

#include <atomic>
#include <cstdint>

namespace torva {
namespace detail {

// Moved on (release) after each change is published, so that a stream that sees the new number
// (acquire) and looks again finds the change (registry.cpp explains how readers and changes meet).
extern std::atomic<std::uint32_t> g_registryGeneration;

// Never 0, so that a cache that has never looked anything up is out of date from the start.
inline std::uint32_t RegistryGeneration() noexcept {
  return g_registryGeneration.load(std::memory_order_acquire);
}
void NextRegistryGeneration() noexcept;

// The registry as a stream reads it, safe while another thread registers or unregisters
// classes: the record of `name` (throws the unregistered-type xmsg when there is none, or no
// registry), and the typed streaming bound to `builder` (null when none).
const ObjectBuilder* LookupRegistered(std::uint16_t module, const char* name);
const TypedStreaming* TypedOfRegistered(const ObjectBuilder* builder);
// The read of a pointer's whole new record bound to `builder` (null when none).
NewRecordRead NewRecordReadOfRegistered(const ObjectBuilder* builder);

}  // namespace detail
}  // namespace torva

#endif  // TORVA_STREAMS_REGISTRY_GENERATION_H
