// SPDX-License-Identifier: MIT
// Opens the shared library with dlopen and reads the colour and metric constants at once: the
// start-up routine must have filled them before dlopen returns.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/loaded_library.h"

namespace {

class LoadedLibrary : public torva_test::LoadedLibrary {
 protected:
  // The 32-bit value of TColor::<name>, or of TUIMetric::<name> (16 bits), read as data.
  static const void* Member(const std::string& cls, const std::string& name) {
    const std::string symbol =
        "_ZN5torva" + std::to_string(cls.size()) + cls + std::to_string(name.size()) + name + "E";
    return Data<void>(symbol.c_str());
  }
};

TEST_F(LoadedLibrary, ColourConstantsHoldTheirValues) {
  ASSERT_NE(handle(), nullptr) << dlerror();
  const struct {
    const char* name;
    std::uint32_t value;
  } kCases[] = {
      {"Black", 0x00000000},        {"LtRed", 0x000000FF},         {"White", 0x00FFFFFF},
      {"None", 0xFF000000},         {"Transparent", 0xFE000000},   {"SysScrollbar", 0x80000000},
      {"Sys3dHilight", 0x80000014}, {"Sys3dDkShadow", 0x80000015}, {"SysInfoBk", 0x80000018},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto* value = static_cast<const std::uint32_t*>(Member("TColor", c.name));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.value);
  }
}

TEST_F(LoadedLibrary, MetricConstantsHoldTheirIndices) {
  ASSERT_NE(handle(), nullptr) << dlerror();
  const struct {
    const char* name;
    std::int16_t index;
  } kCases[] = {{"CxScreen", 0}, {"CyScreen", 1}, {"Network", 70}, {"MideastEnabled", 74}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto* index = static_cast<const std::int16_t*>(Member("TUIMetric", c.name));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index, c.index);
  }
}

}  // namespace
