// Opens the shared library with dlopen, as a client's loader does, and reads the exported data
// right after load: the start-up routine must already have run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

class LoadedLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handle_ = dlopen(TORVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL); }
  static void TearDownTestSuite() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <typename T>
  static const T* Data(const char* symbol) {
    return static_cast<const T*>(dlsym(handle_, symbol));
  }
  static void* handle_;
};
void* LoadedLibrary::handle_ = nullptr;

TEST_F(LoadedLibrary, OpensAndExportsTheFrame) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  const auto* count = Data<std::int16_t>("_ZN5torva6TXBase13InstanceCountE");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 0);
  EXPECT_NE(dlsym(handle_, "WEP"), nullptr);
}

}  // namespace
