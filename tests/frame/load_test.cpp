// SPDX-License-Identifier: MIT
// Opens the shared library with dlopen, as a client's loader does, and reads the exported data
// right after load: the start-up routine must already have run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "support/loaded_library.h"

namespace {

using torva_test::LoadedLibrary;

TEST_F(LoadedLibrary, OpensAndExportsTheFrame) {
  ASSERT_NE(handle(), nullptr) << dlerror();
  const auto* count = Data<std::int16_t>("_ZN5torva6TXBase13InstanceCountE");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 0);
  EXPECT_NE(dlsym(handle(), "WEP"), nullptr);
}

// The exported data of the other families, as a client reads it the moment the library is in:
// the start-up routine has built the reference dates; the settings hold their initial values.
TEST_F(LoadedLibrary, ExportedDataHoldsItsValuesRightAfterLoad) {
  ASSERT_NE(handle(), nullptr) << dlerror();
  const struct {
    const char* symbol;
    std::uint32_t size;
    std::uint32_t expected;
  } kData[] = {
      {"_ZN5torva5TTime7RefDateE", 4, 2415386},  // 1 January 1901
      {"_ZN5torva5TTime7MaxDateE", 4, 2465095},  // 5 February 2037
      {"_ZN5torva5TTime13PrintDateFlagE", 2, 1},
      {"_ZN5torva5TDate11PrintOptionE", 2, 0},
  };
  for (const auto& d : kData) {
    SCOPED_TRACE(d.symbol);
    const void* data = dlsym(handle(), d.symbol);
    ASSERT_NE(data, nullptr);
    const std::uint32_t value = d.size == 4 ? *static_cast<const std::uint32_t*>(data)
                                            : *static_cast<const std::uint16_t*>(data);
    EXPECT_EQ(value, d.expected);
  }
  EXPECT_NE(dlsym(handle(), "_ZN5torva7pstream5typesE"), nullptr);
}

}  // namespace
