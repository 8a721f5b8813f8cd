// SPDX-License-Identifier: MIT
// Opens the shared library with dlopen and reads TFileName::UncPrefixLength at once: the
// start-up routine must already have set it.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/loaded_library.h"

namespace {

using FileNamesAtLoad = torva_test::LoadedLibrary;

TEST_F(FileNamesAtLoad, UncPrefixLengthIsSet) {
  ASSERT_NE(handle(), nullptr) << dlerror();
  const auto* length = Data<std::uint16_t>("_ZN5torva9TFileName15UncPrefixLengthE");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(*length, 2u);
}

}  // namespace
