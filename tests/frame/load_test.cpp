// SPDX-License-Identifier: MIT
// Opens the shared library with dlopen, as a client's loader does, and reads the exported data
// right after load: the start-up routine must already have run.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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

// Loading reads no time zone: with TZ naming a FIFO, a load that read it would block until a
// writer came. A fresh process (this program again, as nothing may have loaded the library in it
// yet) loads the library while this one watches the FIFO for a reader; if one turns up, it opens
// the FIFO to release it and the test fails.
TEST(LoadWithoutTheZone, ATzNamingAFifoDoesNotHoldUpLoading) {
  if (const char* report = std::getenv("TORVA_TEST_LOAD_REPORT_FD")) {
    // The fresh process: load, tell, go.
    void* library = dlopen(TORVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    const char done = library != nullptr ? 'L' : 'E';
    _exit(write(std::atoi(report), &done, 1) == 1 ? 0 : 1);
  }
  // A fresh directory of the test's own (this test links no test helpers, only the loader).
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/torva-load-XXXXXX";
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  const std::string fifo = dir + "/zone";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int loaded[2];
  ASSERT_EQ(pipe(loaded), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(loaded[0]);
    setenv("TZ", fifo.c_str(), 1);
    setenv("TORVA_TEST_LOAD_REPORT_FD", std::to_string(loaded[1]).c_str(), 1);
    execl("/proc/self/exe", "torva_test_frame_load",
          "--gtest_filter=LoadWithoutTheZone.ATzNamingAFifoDoesNotHoldUpLoading",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(loaded[1]);
  bool readAtLoad = false;
  for (;;) {
    pollfd watch{loaded[0], POLLIN, 0};
    if (poll(&watch, 1, 10) != 0) break;  // the child has loaded, or has gone
    // Succeeds only while someone has the FIFO open for reading.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      readAtLoad = true;
      close(writer);  // the reader sees the end of the file and goes on
    }
  }
  char done = 0;
  EXPECT_EQ(read(loaded[0], &done, 1), 1);
  close(loaded[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(done, 'L');
  EXPECT_FALSE(readAtLoad) << "the library read the time zone while it was loading";
  EXPECT_EQ(unlink(fifo.c_str()), 0);
  EXPECT_EQ(rmdir(dir.c_str()), 0);
}

}  // namespace
