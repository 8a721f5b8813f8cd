// Opens the shared library with dlopen and reads TFileName::UncPrefixLength at once: the
// start-up routine must already have set it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FileNamesAtLoad, UncPrefixLengthIsSet) {
  void* handle = dlopen(TORVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto* length =
      static_cast<const std::uint16_t*>(dlsym(handle, "_ZN5torva9TFileName15UncPrefixLengthE"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(*length, 2u);
  dlclose(handle);
}

}  // namespace
