// SPDX-License-Identifier: MIT
// The shared library opened with dlopen, as a client's loader opens it, for tests of what holds
// the moment loading is done.
//
//   TEST_F(LoadedLibrary, ExportsTheFrame) {
//     ASSERT_NE(handle(), nullptr) << dlerror();
//     EXPECT_EQ(*Data<std::int16_t>("_ZN5torva6TXBase13InstanceCountE"), 0);
//   }
//
// Header only: a load test does not link the library, which the CMake function
// torva_add_load_test (support.cmake) names to it as TORVA_LIBRARY_FILE.
#ifndef TORVA_TESTS_SUPPORT_LOADED_LIBRARY_H
#define TORVA_TESTS_SUPPORT_LOADED_LIBRARY_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#ifndef TORVA_LIBRARY_FILE
#error "a load test is built with torva_add_load_test, which defines TORVA_LIBRARY_FILE"
#endif

namespace torva_test {

// Opens the library once for the suite and closes it after the suite's last test.
class LoadedLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handle_ = dlopen(TORVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL); }
  static void TearDownTestSuite() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }
  // The handle; null when dlopen failed (dlerror() says why).
  static void* handle() { return handle_; }
  // The exported data `symbol` (a mangled name) as a T; null when it is not exported.
  template <typename T>
  static const T* Data(const char* symbol) {
    return handle_ != nullptr ? static_cast<const T*>(dlsym(handle_, symbol)) : nullptr;
  }

 private:
  static inline void* handle_ = nullptr;
};

}  // namespace torva_test

#endif  // TORVA_TESTS_SUPPORT_LOADED_LIBRARY_H
