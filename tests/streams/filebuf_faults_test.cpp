// SPDX-License-Identifier: MIT
// The file buffer and the file streams over it, with the POSIX layer's calls failing on demand:
// interruptions and short writes lose nothing, and an error at each step (open, a write when the
// area is full, the write of a flush, close) ends in the documented result with every byte
// accepted before it in the file.
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "support/temp_dir.h"

namespace torva {
namespace {

namespace posix = platform::posix;
using torva_test::Call;
using torva_test::Faults;

// The byte counts of the writes that went through, in order.
std::vector<std::size_t>& Written() {
  static std::vector<std::size_t> sizes;
  return sizes;
}

posix::SystemCalls& Faulty() {
  static posix::SystemCalls table;
  return table;
}

ssize_t RecordingWrite(int fd, const void* data, std::size_t size) {
  const ssize_t done = Faulty().write(fd, data, size);
  if (done > 0) Written().push_back(static_cast<std::size_t>(done));
  return done;
}

// The faulty table, with every write that goes through recorded.
class FileBufFaults : public torva_test::FaultyCalls {
 protected:
  void SetUp() override {
    torva_test::FaultyCalls::SetUp();
    Faulty() = torva_test::FaultyTable();
    posix::SystemCalls table = Faulty();
    table.write = &RecordingWrite;
    posix::ReplaceCalls(table);
    Written().clear();
    path_ = dir_.Path("file.dat");
    ASSERT_TRUE(dir_.Holds(path_));
  }

  // Starts counting afresh under `faults`.
  void Use(const Faults& faults) {
    this->faults() = faults;
    Written().clear();
  }

  std::string Contents() const { return torva_test::FileBytes(path_); }

  torva_test::TempDir dir_;
  std::string path_;
};

// Faults that a correct writer or reader rides out.
struct Harmless {
  const char* name;
  Faults faults;
};

std::vector<Harmless> HarmlessFaults() {
  Faults short_writes;
  short_writes.write_cap = 3;
  return {
      {"none", torva_test::NoFaults()},
      {"every call interrupted once", torva_test::Interrupted()},
      {"short writes", short_writes},
      {"short and interrupted writes", short_writes.Interrupting()},
  };
}

// ---- the buffer ------------------------------------------------------------------------------

// Twenty bytes through a 16-byte area: the 17th put writes the full area, the sync writes the
// other four. Puts stop at the first that fails, as a stream's would.
struct BufferRun {
  int puts = 0;
  bool synced = false;
  bool closed = false;
};

BufferRun RunBuffer(const std::string& path) {
  static const char kText[] = "0123456789abcdefghij";
  char area[16];
  BufferRun run;
  TFileBuf buffer;
  buffer.pubsetbuf(area, sizeof area);
  if (buffer.open(path.c_str(), std::ios_base::out) == nullptr) return run;
  while (run.puts < 20 && buffer.sputc(kText[run.puts]) != std::char_traits<char>::eof()) {
    ++run.puts;
  }
  run.synced = buffer.pubsync() == 0;
  run.closed = buffer.close() != nullptr;
  return run;
}

TEST_F(FileBufFaults, BufferRidesOutInterruptionsAndShortWrites) {
  for (const Harmless& row : HarmlessFaults()) {
    SCOPED_TRACE(row.name);
    Use(row.faults);
    const BufferRun run = RunBuffer(path_);
    EXPECT_EQ(run.puts, 20);
    EXPECT_TRUE(run.synced);
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(Contents(), "0123456789abcdefghij");
    EXPECT_EQ(faults().opened, 1);
  }
}

TEST_F(FileBufFaults, BufferReportsEachFailedStep) {
  const struct {
    const char* step;
    Call call;
    int at;
    int puts;
    bool synced;
    bool closed;
    const char* file;
  } kCases[] = {
      {"write of the full area", Call::kWrite, 1, 16, true, true, ""},
      {"write of the sync", Call::kWrite, 2, 20, false, true, "0123456789abcdef"},
      {"close", Call::kClose, 1, 20, true, false, "0123456789abcdefghij"},
  };
  for (const auto& row : kCases) {
    for (const int error : {ENOSPC, EIO}) {
      SCOPED_TRACE(std::string(row.step) + (error == EIO ? ", EIO" : ", ENOSPC"));
      Use(torva_test::Fail(row.call, row.at, error));
      const BufferRun run = RunBuffer(path_);
      EXPECT_EQ(run.puts, row.puts);
      EXPECT_EQ(run.synced, row.synced);
      EXPECT_EQ(run.closed, row.closed);
      EXPECT_EQ(Contents(), row.file);
    }
  }
}

// ---- the streams -----------------------------------------------------------------------------

constexpr std::uint32_t kWords = 40000;  // 160,000 bytes on each side of the flush

// The states after each step of one stream write: words that overflow the area several times,
// an explicit flush, as many words again, close.
struct StreamRun {
  int afterWords = -1;
  int afterFlush = -1;
  int afterMore = -1;
  int afterClose = -1;
  // Writes gone through by the end of each step.
  std::size_t writesAfter[4] = {};
};

StreamRun RunStream(const std::string& path) {
  StreamRun run;
  ofpstream out(path.c_str());
  for (std::uint32_t i = 0; i < kWords; ++i) out.writeWord32(i);
  run.afterWords = out.rdstate();
  run.writesAfter[0] = Written().size();
  out.flush();
  run.afterFlush = out.rdstate();
  run.writesAfter[1] = Written().size();
  for (std::uint32_t i = kWords; i < 2 * kWords; ++i) out.writeWord32(i);
  run.afterMore = out.rdstate();
  run.writesAfter[2] = Written().size();
  out.close();
  run.afterClose = out.rdstate();
  run.writesAfter[3] = Written().size();
  return run;
}

TEST_F(FileBufFaults, StreamsRideOutInterruptionsAndShortWrites) {
  Use(torva_test::NoFaults());
  RunStream(path_);
  const std::string reference = Contents();
  ASSERT_EQ(reference.size(), 5 + 8 * kWords);
  for (const Harmless& row : HarmlessFaults()) {
    SCOPED_TRACE(row.name);
    Use(row.faults);
    EXPECT_EQ(RunStream(path_).afterClose, 0);
    EXPECT_EQ(Contents(), reference);

    ifpstream in(path_.c_str());
    std::uint32_t i = 0;
    while (i < 2 * kWords && in.readWord32() == i) ++i;
    EXPECT_EQ(i, 2 * kWords);
    EXPECT_TRUE(in.good());
    in.readByte();  // the end of the file
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
    EXPECT_EQ(faults().opened, 2);
  }
}

// Every write of the run fails in turn: the stream reports it at the step it belongs to (failbit
// for a word that did not fit, badbit for the flush, failbit from close), stays failed through
// close, and the file holds exactly the writes before it.
TEST_F(FileBufFaults, StreamWriteFailsAtEachWrite) {
  Use(torva_test::NoFaults());
  const StreamRun clean = RunStream(path_);
  const std::vector<std::size_t> sizes = Written();
  const std::string reference = Contents();
  ASSERT_GE(clean.writesAfter[0], 2u);  // the words overflowed the area more than once
  ASSERT_EQ(clean.writesAfter[1], clean.writesAfter[0] + 1);
  ASSERT_EQ(clean.writesAfter[3], clean.writesAfter[2] + 1);
  for (std::size_t at = 1; at <= sizes.size(); ++at) {
    for (const int error : {ENOSPC, EIO}) {
      SCOPED_TRACE("write " + std::to_string(at) + (error == EIO ? ", EIO" : ", ENOSPC"));
      Use(torva_test::Fail(Call::kWrite, static_cast<int>(at), error));
      const StreamRun run = RunStream(path_);
      if (at <= clean.writesAfter[0]) {
        EXPECT_EQ(run.afterWords, pstream::failbit);
      } else if (at <= clean.writesAfter[1]) {
        EXPECT_EQ(run.afterWords, 0);
        EXPECT_EQ(run.afterFlush, pstream::badbit);
      } else if (at <= clean.writesAfter[2]) {
        EXPECT_EQ(run.afterFlush, 0);
        EXPECT_EQ(run.afterMore, pstream::failbit);
      } else {
        EXPECT_EQ(run.afterMore, 0);
        EXPECT_EQ(run.afterClose, pstream::failbit);
      }
      EXPECT_NE(run.afterClose, 0);
      std::size_t kept = 0;
      for (std::size_t i = 0; i + 1 < at; ++i) kept += sizes[i];
      EXPECT_EQ(Contents(), reference.substr(0, kept));
    }
  }
}

TEST_F(FileBufFaults, StreamOpenAndCloseFail) {
  Use(torva_test::NoFaults());
  RunStream(path_);
  const std::string reference = Contents();
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error == EIO ? "EIO" : "ENOSPC");
    Use(torva_test::Fail(Call::kClose, 1, error));
    const StreamRun run = RunStream(path_);
    EXPECT_EQ(run.afterMore, 0);
    EXPECT_EQ(run.afterClose, pstream::failbit);
    EXPECT_EQ(Contents(), reference);  // every byte reached the file before close failed

    Use(torva_test::Fail(Call::kOpen, 1, error));
    {
      ifpstream in(path_.c_str());
      EXPECT_TRUE(in.bad());
      EXPECT_FALSE(in.fileBuf().is_open());
    }
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    Use(torva_test::Fail(Call::kOpen, 1, error));
    {
      ofpstream out(path_.c_str());
      EXPECT_TRUE(out.bad());
      EXPECT_FALSE(out.fileBuf().is_open());
    }
    EXPECT_EQ(faults().opened, 0);
    std::ifstream created(path_);
    EXPECT_FALSE(created.is_open());  // the failed open created nothing
  }
}

// A read error at any read ends the input in badbit, and every word before it reads true.
TEST_F(FileBufFaults, StreamReadFailsAtEachRead) {
  Use(torva_test::NoFaults());
  RunStream(path_);
  int reads = 0;
  {
    ifpstream in(path_.c_str());
    for (std::uint32_t i = 0; i < 2 * kWords; ++i) in.readWord32();
    in.readByte();
    reads = faults().count(Call::kRead);
  }
  ASSERT_GT(reads, 3);
  for (int at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    Use(torva_test::Fail(Call::kRead, at, EIO));
    ifpstream in(path_.c_str());
    std::uint32_t i = 0;
    while (i < 2 * kWords && in.good()) {
      const std::uint32_t word = in.readWord32();
      if (in.good()) {
        EXPECT_EQ(word, i);
      }
      ++i;
    }
    in.readByte();
    EXPECT_TRUE(in.bad());
  }
}

}  // namespace
}  // namespace torva
