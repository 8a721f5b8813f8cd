// SPDX-License-Identifier: MIT
// Parses arbitrary bytes as INI text, queries what it found, edits it and checks that the edit
// kept what it must.
#include <torva/platform/profile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  torva::platform::ProfileText text(bytes);
  if (text.Bytes() != bytes) std::abort();

  const auto sections = text.SectionNames();
  for (const std::string& section : sections) {
    if (!text.HasSection(section)) std::abort();
    for (const std::string& key : text.KeyNames(section)) {
      if (text.Find(section, key) == nullptr) std::abort();
    }
  }

  // Use the first few bytes as names, so that edits hit what the text holds.
  const std::string section = sections.empty() ? std::string(bytes, 0, size % 7) : sections.front();
  const std::string key = bytes.substr(0, size % 5);
  const std::string value = bytes.substr(size / 2, size % 11);
  torva::platform::ProfileText edited = text;
  if (edited.Set(section, key, value)) {
    const std::string* stored = edited.Find(section, key);
    if (stored == nullptr) std::abort();
    edited.RemoveKey(section, key);
  }
  edited.RemoveSection(section);
  return 0;
}
