// SPDX-License-Identifier: MIT
// The POSIX layer's operations under short writes, interruptions and errors at each step: each
// ends in its documented result, with every file whole and no stray name left behind.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/faults.h"
#include "platform/posix.h"
#include "support/temp_dir.h"

namespace torva_test {
namespace {

namespace posix = torva::platform::posix;

// Each test gets a new directory and the fault plan of the base class. The rows of a table share
// both, which is why the loops assign a new plan first.
class PosixLayer : public FaultyCalls {
 protected:
  std::string Path(const std::string& name) {
    const std::string path = dir_.Path(name);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(dir_.Holds(path));
    return path;
  }
  // Writes `bytes` to `name` with the real calls.
  void Plant(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // The content of `name`, read with the real calls; "<none>" when it does not exist.
  std::string Content(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Whether every descriptor the layer opened was closed again.
  bool Balanced() { return faults().opened == faults().count(Call::kClose); }

  TempDir dir_;
};

// Makes lost, repeated or swapped pieces visible. 131 is odd, so each block of 256 bytes holds
// every value once, and i / 256 shifts each block by one: byte 0 is 0, byte 1 is 131 and byte 256
// is 1. The pattern repeats only after 65536 bytes.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 256);
  return bytes;
}

// A cap of 4093 turns 200000 bytes into 48 full writes and one of 3536, so the last piece has a
// different size from the others.
TEST_F(PosixLayer, WriteAllCarriesOnAfterShortWritesAndInterruptions) {
  const std::string bytes = Pattern(200000);
  const struct {
    const char* name;
    std::size_t cap;
    bool interrupt;
  } kCases[] = {
      {"one byte a write", 1, false},
      {"odd pieces, each interrupted first", 4093, true},
      {"whole, interrupted first", SIZE_MAX, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = Faults();
    faults().write_cap = c.cap;
    faults().interrupt_each = c.interrupt;
    {
      posix::Descriptor fd = posix::Open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_TRUE(fd.valid());
      EXPECT_TRUE(posix::WriteAll(fd.get(), bytes.data(), bytes.size()));
      EXPECT_TRUE(posix::Sync(fd.get()));
      EXPECT_TRUE(fd.Close());
      // After Close the object owns nothing, so its destructor at the end of the block closes
      // nothing a second time.
      EXPECT_FALSE(fd.valid());
    }
    posix::Descriptor in = posix::Open(Path("out").c_str(), O_RDONLY);
    ASSERT_TRUE(in.valid());
    std::string back;
    EXPECT_TRUE(posix::ReadAll(in.get(), back, bytes.size()));
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two strings of 200000
    // bytes.
    EXPECT_TRUE(back == bytes);
  }
}

// The invalid descriptor and the null pointer would fail in a real write, so the size must be
// looked at first.
TEST_F(PosixLayer, WriteAllOfNothingSucceedsWithoutACall) {
  EXPECT_TRUE(posix::WriteAll(-1, nullptr, 0));
  EXPECT_EQ(faults().count(Call::kWrite), 0);
}

// With 1000 bytes a write, the 10000 bytes need ten calls, and a failure at call 4 comes after
// 3000 bytes have gone out. The expected count equals the failing call: an error other than an
// interruption is not tried again.
TEST_F(PosixLayer, WriteAllReportsTheFailingWrite) {
  const std::string bytes = Pattern(10000);
  const struct {
    const char* name;
    int fail_at;
    int error;
    std::size_t cap;
    int writes;
  } kCases[] = {
      {"disk full at once", 1, ENOSPC, 1000, 1},
      {"disk full later", 4, ENOSPC, 1000, 4},
      {"I/O error at once", 1, EIO, 1000, 1},
      {"I/O error later", 7, EIO, 1000, 7},
      {"no progress", 0, 0, 0, 1},  // a write that passes nothing on: EIO, not a loop
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = c.error != 0 ? Fail(Call::kWrite, c.fail_at, c.error) : NoFaults();
    // Set after the plan is assigned, because the assignment replaces the cap as well. In the row
    // without progress the cap of 0 is the only fault.
    faults().write_cap = c.cap;
    posix::Descriptor fd = posix::Open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_TRUE(fd.valid());
    errno = 0;
    EXPECT_FALSE(posix::WriteAll(fd.get(), bytes.data(), bytes.size()));
    // A write that returns 0 sets no errno, so WriteAll has to supply EIO itself. Clearing errno
    // before the call keeps an older value from passing.
    EXPECT_EQ(errno, c.error != 0 ? c.error : EIO);
    EXPECT_EQ(faults().count(Call::kWrite), c.writes);
  }
}

// A file of exactly the limit is accepted; one byte more gives EFBIG. Ten bytes with a limit of 9
// leave the first nine in the string.
TEST_F(PosixLayer, ReadAllStopsAtItsLimitAndReportsErrors) {
  Plant("in", "0123456789");
  const struct {
    const char* name;
    std::size_t limit;
    Faults faults;
    bool ok;
    int error;
    std::string bytes;
  } kCases[] = {
      {"at the limit, interrupted", 10, Interrupted(), true, 0, "0123456789"},
      {"over the limit", 9, NoFaults(), false, EFBIG, "012345678"},
      {"nothing allowed", 0, NoFaults(), false, EFBIG, ""},
      {"I/O error", 10, Fail(Call::kRead, 1, EIO), false, EIO, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = c.faults;
    posix::Descriptor fd = posix::Open(Path("in").c_str(), O_RDONLY);
    ASSERT_TRUE(fd.valid());
    // Old content must be gone in every row, the failing ones included: ReadAll replaces the
    // string and does not append to it.
    std::string bytes = "old";
    errno = 0;
    EXPECT_EQ(posix::ReadAll(fd.get(), bytes, c.limit), c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST_F(PosixLayer, OpenRetriesInterruptionsAndClosesOnExec) {
  Plant("in", "x");
  faults().interrupt_each = true;
  posix::Descriptor fd = posix::Open(Path("in").c_str(), O_RDONLY);
  ASSERT_TRUE(fd.valid());
  // The count is 1 although the call was interrupted first: interruptions are not counted, so call
  // numbers in a plan mean the same with and without them.
  EXPECT_EQ(faults().count(Call::kOpen), 1);
  // The caller passed only O_RDONLY; Open adds the close-on-exec flag itself, which keeps the
  // descriptor out of programs started later.
  EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);

  faults() = Fail(Call::kOpen, 1, EACCES);
  errno = 0;
  EXPECT_FALSE(posix::Open(Path("in").c_str(), O_RDONLY).valid());
  EXPECT_EQ(errno, EACCES);
}

TEST_F(PosixLayer, DescriptorClosesOnceAndReportsTheError) {
  Plant("in", "x");
  posix::Descriptor first = posix::Open(Path("in").c_str(), O_RDONLY);
  // The bare number is kept to ask the kernel about the descriptor after its owner has changed or
  // closed it.
  const int raw = first.get();
  posix::Descriptor moved(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(moved.get(), raw);
  posix::Descriptor assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.get(), raw);

  // An interrupted close is not tried again: the descriptor is gone, and it counts as closed.
  faults().interrupt_each = true;
  // On Linux the descriptor is freed even when close is interrupted. A second attempt could close
  // a file that another thread has just opened under the same number.
  EXPECT_TRUE(assigned.Close());
  EXPECT_EQ(faults().count(Call::kClose), 1);
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);

  // A delayed write error reported by close fails it.
  faults() = Fail(Call::kClose, 1, EIO);
  posix::Descriptor other = posix::Open(Path("in").c_str(), O_RDONLY);
  EXPECT_FALSE(other.Close());
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(other.Close());  // nothing left to close
  EXPECT_EQ(faults().count(Call::kClose), 1);

  // Released: the owner no longer closes it.
  posix::Descriptor kept = posix::Open(Path("in").c_str(), O_RDONLY);
  // After release the object is empty, so moving it and destroying the result must leave the
  // number open. The test then owns it and closes it by hand.
  const int released = kept.release();
  { posix::Descriptor gone(std::move(kept)); }
  EXPECT_NE(fcntl(released, F_GETFD), -1);
  ::close(released);
}

// Opening the directory, fsync and close must each succeed for a true result. The descriptor goes
// back even when fsync fails, and when the open fails there is nothing to close.
TEST_F(PosixLayer, SyncDirectoryReportsEachStep) {
  Plant("file", "x");
  const struct {
    const char* name;
    Faults faults;
    bool ok;
  } kCases[] = {
      {"plain", NoFaults(), true},
      {"every call interrupted", Interrupted(), true},
      {"open fails", Fail(Call::kOpen, 1, EIO), false},
      {"fsync fails", Fail(Call::kFsync, 1, EIO), false},
      {"close fails", Fail(Call::kClose, 1, EIO), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = c.faults;
    EXPECT_EQ(posix::SyncDirectoryOf(Path("file")), c.ok);
    EXPECT_TRUE(Balanced());
  }
  faults() = Faults();
  // Two paths without an ordinary directory part: the root itself, and a name with no slash.
  EXPECT_TRUE(posix::SyncDirectoryOf("/"));
  EXPECT_TRUE(posix::SyncDirectoryOf("relative-name"));  // the current directory
}

// Without the flag, the rename becomes a link to the new name followed by an unlink of the old
// one. Link fails with EEXIST when the target exists, so nothing is replaced on this path either.
// If the old name cannot be removed, the new one is taken away again, which leaves the file as it
// was.
TEST_F(PosixLayer, RenameNeverReplacesAndLeavesNoDebris) {
  // Every rename failing with EINVAL stands for a file system without the no-replace flag.
  const Faults kNoFlag = Fail(Call::kRename, 0, EINVAL);
  const struct {
    const char* name;
    Faults faults;
    bool target_exists;
    bool ok;
    int error;
  } kCases[] = {
      {"renamed", NoFaults(), false, true, 0},
      {"every call interrupted", Interrupted(), false, true, 0},
      {"target exists", NoFaults(), true, false, EEXIST},
      {"disk full", Fail(Call::kRename, 1, ENOSPC), false, false, ENOSPC},
      {"I/O error", Fail(Call::kRename, 1, EIO), false, false, EIO},
      {"no flag: linked", kNoFlag, false, true, 0},
      {"no flag, every call interrupted", kNoFlag.Interrupting(), false, true, 0},
      {"no flag: target exists", kNoFlag, true, false, EEXIST},
      {"no flag: link fails", kNoFlag.And(Call::kLink, 1, EIO), false, false, EIO},
      {"no flag: no hard links", kNoFlag.And(Call::kLink, 1, EPERM), false, false, EPERM},
      {"no flag: the old name stays", kNoFlag.And(Call::kUnlink, 1, EIO), false, false, EIO},
      {"no flag: the old name went already", kNoFlag.And(Call::kUnlink, 1, ENOENT), false, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    faults() = NoFaults();
    // Earlier rows leave either name behind, so both are cleared before the row plants its own
    // files.
    std::filesystem::remove_all(Path("from"));
    std::filesystem::remove_all(Path("to"));
    Plant("from", "the file");
    if (c.target_exists) Plant("to", "another file");
    faults() = c.faults;
    errno = 0;
    const bool ok = posix::RenameNoReplace(Path("from").c_str(), Path("to").c_str());
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, c.error);
    }
    faults() = NoFaults();
    // Either the file has moved or nothing has changed; no other name appears.
    const bool went = c.ok && std::string(c.name) != "no flag: the old name went already";
    // In the row where the old name went already, the ENOENT is only injected and nothing is
    // unlinked. The call succeeds, yet "from" is still on disk, and both names are expected.
    EXPECT_EQ(Content("from"), went ? "<none>" : "the file");
    EXPECT_EQ(Content("to"), c.ok ? "the file" : c.target_exists ? "another file" : "<none>");
    std::set<std::string> expected;
    if (!went) expected.insert("from");
    if (c.ok || c.target_exists) expected.insert("to");
    // Comparing the full set of names also catches a temporary name that the two content checks
    // would miss.
    EXPECT_EQ(Names(), expected);
  }
}

}  // namespace
}  // namespace torva_test
