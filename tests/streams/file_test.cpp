// SPDX-License-Identifier: MIT
#include <torva/fpstream.h>
#include <torva/pstream.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "stream_helpers.h"
#include "support/temp_dir.h"
#include "test_shapes.h"

namespace torva {
namespace {

using torva_test::Hex;
using torva_test::kHeader;

class FileStreams : public ::testing::Test {
 protected:
  void TearDown() override { shapes::Shape::DeleteAll(); }
  // `name` inside this test's own directory; every path the tests act on comes from here.
  std::string Path(const char* name) const {
    const std::string path = dir_.Path(name);
    EXPECT_TRUE(dir_.Holds(path));
    return path;
  }
  static std::string Contents(const std::string& path) { return torva_test::FileBytes(path); }

  torva_test::TempDir dir_;
  shapes::Registrations registrations;
};

TEST_F(FileStreams, GraphThroughAFile) {
  auto* c = new shapes::Circle;
  auto* b = new shapes::Box;
  c->label = "c", c->next = b, b->peer = c;
  const std::string path = Path("graph.dat");
  {
    ofpstream out(path.c_str());
    ASSERT_TRUE(out.good());
    out << static_cast<shapes::Shape*>(c) << string(200000, 'x');  // larger than the buffer
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(Contents(path).substr(0, 5), kHeader);

  ifpstream in(path.c_str());
  EXPECT_EQ(in.getVersion(), 0x101u);
  shapes::Shape* root = nullptr;
  string tail;
  in >> root >> tail;
  ASSERT_TRUE(in.good());
  ASSERT_NE(dynamic_cast<shapes::Circle*>(root), nullptr);
  EXPECT_EQ(root->label, "c");
  EXPECT_EQ(root->next->peer, root);
  EXPECT_EQ(tail, string(200000, 'x'));
  in.readByte();
  EXPECT_TRUE(in.fail());  // nothing after it
}

TEST_F(FileStreams, OpenCloseStateRules) {
  const std::string path = Path("a.dat");
  ofpstream out;
  out.open(Path("missing/dir/x").c_str(), std::ios_base::out);
  EXPECT_EQ(out.rdstate(), pstream::badbit);
  out.open(path.c_str(), std::ios_base::out);  // success clears the earlier failure
  EXPECT_TRUE(out.good());
  out.writeByte(0x41);
  out.open(Path("b.dat").c_str(), std::ios_base::out);  // already open: the file stays in use
  EXPECT_EQ(out.rdstate(), pstream::failbit);
  out.clear();
  out.writeByte(0x42);
  out.close();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(Contents(path), kHeader + "AB");
  EXPECT_EQ(::access(Path("b.dat").c_str(), F_OK), -1);
  out.close();
  EXPECT_EQ(out.rdstate(), pstream::failbit);  // not open

  ifpstream in(Path("nothing.dat").c_str());
  EXPECT_EQ(in.rdstate(), pstream::badbit);
  in.open(path.c_str());
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.readWord16(), 0x4241);
}

// A read that fails with an error is badbit, never the end of the file that an empty or short
// file gives.
TEST_F(FileStreams, ReadErrorsAreBad) {
  const std::string empty = Path("empty.dat");
  { std::ofstream touch(empty); }
  const std::string oneByte = Path("one.dat");
  {
    ofpstream out(oneByte.c_str());
    out.writeByte(0x41);
  }
  const std::string dir = Path("subdir");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const bool haveMem = ::access("/proc/self/mem", R_OK) == 0;
  if (!haveMem) std::printf("note: no /proc/self/mem here, so its row is skipped\n");

  // The header read at open.
  const struct {
    const char* name;
    std::string path;
    int state;
  } kOpenCases[] = {
      {"empty file", empty, pstream::eofbit},
      {"directory", dir, pstream::badbit},
      {"device whose read fails (EIO)", haveMem ? "/proc/self/mem" : "", pstream::badbit},
  };
  for (const auto& c : kOpenCases) {
    if (c.path.empty()) continue;
    SCOPED_TRACE(c.name);
    ifpstream in(c.path.c_str());
    EXPECT_EQ(in.rdstate(), c.state);
    EXPECT_EQ(!in, c.state == pstream::badbit);  // an empty file is no failure, only its end
  }

  // Reads after the header: past the end, and a read the system refuses (the stream's descriptor
  // replaced by one of a directory once the file's bytes are used up).
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "read refused" : "past the end");
    ifpstream in(oneByte.c_str());
    ASSERT_TRUE(in.good());
    EXPECT_EQ(in.readByte(), 0x41);
    if (failing) {
      const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(dirFd, 0);
      ASSERT_EQ(::dup2(dirFd, in.fileBuf().fd()), in.fileBuf().fd());
      ::close(dirFd);
    }
    in.readByte();
    EXPECT_EQ(in.rdstate(), failing ? pstream::badbit : pstream::failbit);
  }
}

// A small file system of its own inside the test's directory, for a full disk; mounted only when
// the test runs as root, and unmounted when done.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& path) : path_(path) {
    if (::geteuid() != 0 || ::mkdir(path.c_str(), 0755) != 0) return;
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// close() keeps what went wrong while the file was open; only a successful open or attach starts
// the stream afresh.
TEST_F(FileStreams, CloseKeepsEarlierFailures) {
  const std::string small = Path("small");
  SmallTmpfs fullDisk(small);
  if (!fullDisk.mounted()) {
    std::printf("note: no small tmpfs (needs root), so the full-disk row is skipped\n");
  }
  const std::string written = Path("written.dat");
  {
    ofpstream out(written.c_str());
    out.writeByte(0x41);
  }
  static std::vector<std::unique_ptr<shapes::Box>> boxes;  // outlive the streams' tables
  const struct {
    const char* name;
    bool skip;
    int state;  // after close()
    int (*run)(const std::string& dir, const std::string& written);
  } kCases[] = {
      {"good stream", false, pstream::goodbit,
       [](const std::string& dir, const std::string&) {
         ofpstream out((dir + "/good.dat").c_str());
         out.writeWord32(7);
         out.close();
         return int(out.rdstate());
       }},
      {"write past the object limit", false, pstream::failbit,
       [](const std::string& dir, const std::string&) {
         boxes.clear();
         for (std::size_t i = 0; i <= TPWrittenObjects::MaxObjects; ++i) {
           boxes.push_back(std::make_unique<shapes::Box>());
         }
         ofpstream out((dir + "/many.dat").c_str());
         for (const auto& box : boxes) out << static_cast<shapes::Shape*>(box.get());
         out.close();
         boxes.clear();
         return int(out.rdstate());
       }},
      {"read past the end", false, pstream::failbit,
       [](const std::string&, const std::string& written) {
         ifpstream in(written.c_str());
         in.readWord16();
         in.close();
         return int(in.rdstate());
       }},
      {"read error", false, pstream::badbit,
       [](const std::string& dir, const std::string&) {
         ifpstream in(dir.c_str());  // a directory
         in.close();
         return int(in.rdstate());
       }},
      {"full disk", !fullDisk.mounted(), pstream::failbit,
       [](const std::string& dir, const std::string&) {
         ofpstream out((dir + "/small/full.dat").c_str());
         out << string(256 * 1024, 'x');
         out.close();
         return int(out.rdstate());
       }},
  };
  for (const auto& c : kCases) {
    if (c.skip) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(dir_.path(), written), c.state);
  }

  // A stream that failed and closed opens afresh.
  ifpstream in(written.c_str());
  in.readWord16();
  in.close();
  in.open(written.c_str());
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.readByte(), 0x41);
}

TEST_F(FileStreams, ProtectionValueIsUsed) {
  const std::string path = Path("private.dat");
  ofpstream out(path.c_str(), std::ios_base::out, 0600);
  ASSERT_TRUE(out.good());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileStreams, AttachLeavesTheDescriptorOpen) {
  const std::string path = Path("fd.dat");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ofpstream out(fd);
    ASSERT_TRUE(out.good());
    out.writeString("hi");
    out.attach(fd);
    EXPECT_EQ(out.rdstate(), pstream::failbit);
    out.clear();
    out.close();
    EXPECT_TRUE(out.good());
  }
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  {
    ifpstream in(fd);
    EXPECT_EQ(in.getVersion(), 0x101u);
    std::unique_ptr<char[]> s(in.readString());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s.get(), "hi");
  }
  ::close(fd);

  ofpstream bad(-1);
  EXPECT_EQ(bad.rdstate(), pstream::badbit);
}

TEST_F(FileStreams, TwoWayStream) {
  const std::string path = Path("both.dat");
  {
    fpstream both(path.c_str(), std::ios_base::in | std::ios_base::out | std::ios_base::trunc);
    ASSERT_TRUE(both.good());
    EXPECT_EQ(both.getVersion(), 0x101u);
    both.writeWord32(7);
    both << string("seven");
    both.seekg(5);
    EXPECT_EQ(both.readWord32(), 7u);
    string s;
    both >> s;
    EXPECT_EQ(s, "seven");
    EXPECT_TRUE(both.good());
  }
  {
    fpstream again(path.c_str());  // a file with content: its header is read
    EXPECT_EQ(again.getVersion(), 0x101u);
    EXPECT_EQ(again.readWord32(), 7u);
    again.writeWord32(0x2A2A2A2A);  // lands just after what was read, over the string's length
    EXPECT_TRUE(again.good());
  }
  EXPECT_EQ(Hex(Contents(path).substr(9, 4)), "2A 2A 2A 2A");
}

TEST_F(FileStreams, CallersBufferArea) {
  const std::string path = Path("small.dat");
  char area[7];
  ofpstream out;
  out.setbuf(area, sizeof area);
  EXPECT_TRUE(out.good());
  out.open(path.c_str());
  out.writeString("a longer text than the area");  // goes past the area, straight out
  out.writeByte('?');                              // stays in the area
  out.setbuf(nullptr, 0);                          // data are in the area: refused
  EXPECT_EQ(out.rdstate(), pstream::failbit);
  out.clear();
  out.flush();
  out.setbuf(nullptr, 0);  // unbuffered from here on
  EXPECT_TRUE(out.good());
  out.writeByte('!');
  out.close();
  ifpstream in(path.c_str());
  std::unique_ptr<char[]> s(in.readString());
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s.get(), "a longer text than the area");
  EXPECT_EQ(in.readByte(), '?');
  EXPECT_EQ(in.readByte(), '!');
}

// A position query or seek that fails keeps the buffered input: on a pipe with a live writer
// (read end non-blocking, so a lost byte shows as a failed read rather than a hang), and on a
// file for a seek before its start.
TEST_F(FileStreams, FailedPositionQueryKeepsBufferedInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  const std::string bytes = kHeader + std::string("ABCDEFGH");
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  {
    ifpstream in(fds[0]);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(in.readByte(), 'A');
    EXPECT_EQ(in.tellg(), -1);
    EXPECT_EQ(in.rdstate(), pstream::failbit);
    in.clear();
    EXPECT_EQ(in.readByte(), 'B');
    in.seekg(0);
    EXPECT_EQ(in.rdstate(), pstream::failbit);
    in.clear();
    in.seekg(2, std::ios_base::cur);
    in.clear();
    char rest[6] = {};
    in.readBytes(rest, sizeof rest);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(std::string(rest, sizeof rest), "CDEFGH");
  }
  close(fds[0]);
  close(fds[1]);

  const std::string path = Path("seek.dat");
  {
    ofpstream out(path.c_str());
    out.writeBytes("abc", 3);
  }
  ifpstream in(path.c_str());
  const std::streamoff start = in.tellg();
  EXPECT_EQ(in.readByte(), 'a');
  for (const auto& [off, dir] : {std::pair{std::streamoff{-1}, std::ios_base::beg},
                                 std::pair{-start - 2, std::ios_base::cur}}) {
    in.seekg(off, dir);
    EXPECT_EQ(in.rdstate(), pstream::failbit);
    in.clear();
    EXPECT_EQ(in.tellg(), start + 1);
  }
  EXPECT_EQ(in.readByte(), 'b');
}

// setbuf that succeeds keeps an earlier failure, as close() does.
TEST_F(FileStreams, SetbufKeepsEarlierFailures) {
  const std::string path = Path("one.dat");
  {
    ofpstream out(path.c_str());
    out.writeByte(1);
  }
  ifpstream in(path.c_str());
  in.readWord32();  // past the end
  ASSERT_EQ(in.rdstate(), pstream::failbit);
  in.setbuf(nullptr, 0);
  EXPECT_EQ(in.rdstate(), pstream::failbit);
}

TEST_F(FileStreams, WritingToAReadOnlyFileFails) {
  const std::string path = Path("ro.dat");
  { ofpstream out(path.c_str()); }
  fpstream both;
  both.open(path.c_str(), std::ios_base::in);
  EXPECT_TRUE(both.good());
  both.writeByte(1);
  both.flush();
  EXPECT_TRUE(both.fail());
  EXPECT_EQ(Hex(Contents(path)), Hex(kHeader));
}

// Every file stream takes a path where it takes a name: the native file as given, a colon an
// ordinary character; a path no name can hold (a backslash in it, the empty path) opens nothing.
TEST(FileStreamPaths, OpenTheNativeFile) {
  const torva_test::TempDir dir;
  const std::filesystem::path root(dir.path());
  const struct {
    std::filesystem::path path;
    bool opens;
  } kCases[] = {
      {root / "plain.dat", true},
      {root / "a:b.dat", true},
      {root / "back\\slash.dat", false},
      {"", false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.path);
    if (!row.path.empty()) {
      ASSERT_TRUE(dir.Holds(row.path.native()));
    }
    {
      ofpstream out(row.path);
      out.writeByte(0x41);
      out.close();
      ofpstream later;
      later.open(row.path, std::ios_base::out | std::ios_base::app);
      EXPECT_EQ(later.good(), row.opens);
      later.writeByte(0x42);
    }
    {
      fpstream both(row.path);
      EXPECT_EQ(both.good(), row.opens);
      fpstream again;
      again.open(row.path);
      EXPECT_EQ(again.good(), row.opens);
    }
    ifpstream in(row.path);
    EXPECT_EQ(in.good(), row.opens);
    ifpstream again;
    again.open(row.path);
    TFileBuf buffer;
    EXPECT_EQ(buffer.open(row.path, std::ios_base::in) != nullptr, row.opens);
    if (!row.opens) {
      EXPECT_TRUE(in.bad());
      EXPECT_TRUE(again.bad());
      continue;
    }
    EXPECT_EQ(in.readByte(), 0x41);
    std::ifstream file(row.path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(bytes, kHeader + "A" + kHeader + "B");  // each output stream wrote its header
  }
  // No "back/slash.dat", no file of the empty name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 2);
}

}  // namespace
}  // namespace torva
