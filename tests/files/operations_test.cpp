// SPDX-License-Identifier: MIT
// File names acting on real files and directories, each test in a fresh temporary directory.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <torva/file.h>
#include <torva/filename.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "files/fixture.h"

namespace torva {
namespace {

using FileNameOnDisk = torva_test::FilesTest;

// Neither x, y nor the drive's directory c is created here, so the canonical form must come from
// the text alone and not from what exists on disk. ShortName must give the same answer as
// Canonical for each row.
TEST_F(FileNameOnDisk, CanonicalFormIsTheNativeAbsolutePath) {
  // The trailing slash in the setting must not show in the results: "C:\" gives the directory c
  // without a slash, and "C:\a.txt" gives c/a.txt with a single one.
  Save("TORVA_DRIVE_C", (root_ + "/c/").c_str());
  const struct {
    const char* text;
    // This holds a std::string because Path returns one by value; a pointer into that temporary
    // would dangle once the table is built.
    std::string want;
  } kCases[] = {
      {"x/a.txt", Path("x/a.txt")},
      {"x\\a.txt", Path("x/a.txt")},
      {".\\x\\..\\y\\.\\b", Path("y/b")},
      {"/a.txt", "/a.txt"},
      {"\\a.txt", "/a.txt"},
      {"/tmp", "/tmp"},
      {"/", "/"},
      {"C:\\a.txt", Path("c/a.txt")},
      {"c:/sub/a.txt", Path("c/sub/a.txt")},
      {"C:a.txt", Path("c/a.txt")},
      {"C:\\", Path("c")},
      {"C:\\..\\..\\..\\etc\\passwd", Path("c/etc/passwd")},  // never above the drive's root
      {"colon:in/name", Path("colon:in/name")},
      // No Linux path: the composed text comes back unchanged.
      {"D:\\a.txt", "D:\\a.txt"},
      {"\\\\srv\\share\\a.txt", "\\\\srv\\share\\a.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const TFileName name(c.text);
    EXPECT_EQ(name.Canonical(false), c.want);
    EXPECT_EQ(name.ShortName(false), c.want);
  }
  // An absolute path comes back unchanged. A colon after a directory belongs to the file name, so
  // the title of a:b.txt is the whole a:b.txt, and the root has no last component at all.
  const TFileName absolute(Path("x/a.txt"));
  EXPECT_EQ(absolute.Canonical(false), Path("x/a.txt"));
  EXPECT_EQ(absolute.Title(), "a.txt");
  EXPECT_EQ(TFileName(Path("a:b.txt")).Title(), "a:b.txt");
  EXPECT_EQ(TFileName("/").Title(), "");
}

// The fixture points TORVA_WINDIR at win inside the test directory and unsets TORVA_SYSDIR, so the
// system directory has to be derived from the windows directory, as win/system. Neither directory
// exists, and naming them must still work.
TEST_F(FileNameOnDisk, SpecialDirectoriesNameTheirDirectories) {
  const TFileName current(TFileName::CurrentDirectory);
  EXPECT_EQ(current.GetParts(TFileName::AllParts).size(), root_.size());
  EXPECT_EQ(current.Canonical(false), root_);
  EXPECT_EQ(TFileName(TFileName::WindowsDirectory).Canonical(false), Path("win"));
  EXPECT_EQ(TFileName(TFileName::SystemDirectory).Canonical(false), Path("win/system"));

  ASSERT_EQ(mkdir("sub", 0700), 0);
  TFileName sub(current);
  // The last component of the current directory is its own file part. To name something inside it,
  // path and file together become the new path part: from /tmp/abc the path part is /tmp/abc, and
  // setting the file part to sub then gives /tmp/abc/sub.
  sub.SetPart(TFileName::PathPart, current.GetParts(TFileName::PathPart | TFileName::FilePart));
  sub.SetPart(TFileName::FilePart, "sub");
  EXPECT_EQ(sub.Canonical(false), Path("sub"));
  // This moves the whole process, so relative names resolve inside sub from here on. The fixture's
  // TearDown goes back to the old directory.
  EXPECT_TRUE(sub.ChangeDir());
  EXPECT_EQ(TFileName(TFileName::CurrentDirectory).Canonical(false), Path("sub"));
}

TEST_F(FileNameOnDisk, TemporaryNamesAreMadeSafelyInTheTemporaryDirectory) {
  const TFileName first(TFileName::TemporaryFile);
  const TFileName second(TFileName::TemporaryFile);
  const std::string path = first.Canonical(false);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the name must begin with the fixture's TMPDIR followed by TFN.
  EXPECT_EQ(path.rfind(root_ + "/TFN", 0), 0u) << path;
  EXPECT_EQ(first.Ext(), ".TMP");
  EXPECT_NE(path, second.Canonical(false));
  // Constructing the name has already created the file, empty and open to its owner only. Its
  // existence reserves the name, which is why the second temporary name has to differ from the
  // first.
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  const TFileName dir(TFileName::TemporaryDirectory);
  EXPECT_EQ(dir.Canonical(false), root_);
  EXPECT_FALSE(dir.HasParts(TFileName::ExtPart));
  std::vector<std::string> made;
  for (TFileNameIterator it("TFN*"); !it.IsDone(); ++it) made.push_back(it.Name());
  EXPECT_EQ(made.size(), 2u);  // the directory's probe file is gone again
}

// The fixture unsets the settings of drives A to Z, so D: has no root to resolve to. Each
// operation has to fail with such a name as the object and also as the source or target of a copy.
TEST_F(FileNameOnDisk, UnmappedDriveAndUncNamesTouchNothing) {
  Write("a.txt", "keep");
  for (const char* text : {"D:\\a.txt", "D:a.txt", "\\\\srv\\share\\a.txt", "\\\\a.txt"}) {
    SCOPED_TRACE(text);
    const TFileName name(text);
    EXPECT_FALSE(name.IsValid());
    EXPECT_FALSE(name.Exists());
    EXPECT_FALSE(name.CreateDir());
    EXPECT_FALSE(name.ChangeDir());
    EXPECT_FALSE(name.Remove());
    EXPECT_FALSE(TFileName("a.txt").Copy(name, false));
    EXPECT_FALSE(name.Copy(TFileName("b.txt"), false));
  }
  // Colons and backslashes are legal in Linux file names, so a call that passed the text on
  // unchanged could create a file literally called "D:\a.txt". Comparing the full listing, dot
  // entries included, would show such a stray file.
  std::vector<std::string> entries;
  for (TFileNameIterator it("*"); !it.IsDone(); ++it) entries.push_back(it.Name());
  EXPECT_EQ(entries, (std::vector<std::string>{".", "..", "a.txt"}));
  EXPECT_EQ(Read("a.txt"), "keep");
}

TEST_F(FileNameOnDisk, MappedDriveActsInsideItsRoot) {
  ASSERT_EQ(mkdir("c", 0700), 0);
  Save("TORVA_DRIVE_C", Path("c").c_str());
  const TFileName name("C:\\a.txt");
  // The parts keep the drive form although the operations act inside the mapped directory. The
  // same object then sees a.txt appear, so Exists must ask the disk on each call and not remember
  // the answer from construction.
  EXPECT_EQ(name.GetParts(TFileName::AllParts), "C:\\a.txt");
  EXPECT_FALSE(name.Exists());
  Write("c/a.txt", "x");
  EXPECT_TRUE(name.Exists());
  EXPECT_TRUE(TFileName("C:\\dir").CreateDir());
  EXPECT_TRUE(Present("c/dir"));
}

TEST_F(FileNameOnDisk, ValidityAndExistence) {
  Write("here.txt", "x");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  EXPECT_TRUE(TFileName("here.txt").Exists());
  EXPECT_FALSE(TFileName("missing.txt").Exists());
  EXPECT_FALSE(TFileName("dir").Exists());  // a directory is no file
  // A name is valid when it could be used, whether or not the file exists, and asking must not
  // leave a file behind. A single Linux name component holds at most 255 bytes, so 255 letters
  // pass and 256 fail.
  EXPECT_TRUE(TFileName("missing.txt").IsValid());
  EXPECT_FALSE(Present("missing.txt"));
  EXPECT_FALSE(TFileName("").IsValid());
  EXPECT_FALSE(TFileName(std::string(256, 'n')).IsValid());
  EXPECT_TRUE(TFileName(std::string(255, 'n')).IsValid());
}

// Remove covers files and empty directories alike. A directory with contents is refused whole, so
// full/f must still be there afterwards.
TEST_F(FileNameOnDisk, RemoveFilesAndEmptyDirectories) {
  Write("a.txt", "x");
  ASSERT_EQ(mkdir("empty", 0700), 0);
  ASSERT_EQ(mkdir("full", 0700), 0);
  Write("full/f", "x");
  EXPECT_TRUE(TFileName("a.txt").Remove());
  EXPECT_FALSE(Present("a.txt"));
  EXPECT_TRUE(TFileName("empty").Remove());
  EXPECT_FALSE(Present("empty"));
  EXPECT_FALSE(TFileName("full").Remove());
  EXPECT_TRUE(Present("full/f"));
  EXPECT_FALSE(TFileName("missing").Remove());
}

TEST_F(FileNameOnDisk, MoveRenamesAndNeverReplaces) {
  Write("old.txt", "old");
  TFileName name("old.txt");
  // There is no directory called sub, so the kernel could not resolve sub/../new.txt. The move
  // works only because the name is folded to new.txt as text first. The object keeps its old text
  // afterwards and so names nothing.
  EXPECT_TRUE(name.Move(TFileName("sub\\..\\new.txt"), 0));
  EXPECT_FALSE(name.Exists());
  EXPECT_TRUE(TFileName("new.txt").Exists());
  EXPECT_EQ(name.GetParts(TFileName::AllParts), "old.txt");

  Write("other.txt", "other");
  // A plain rename(2) would silently replace other.txt. Move has to refuse instead, and both files
  // must keep their contents.
  EXPECT_FALSE(TFileName("new.txt").Move(TFileName("other.txt"), 0));
  EXPECT_EQ(Read("new.txt"), "old");
  EXPECT_EQ(Read("other.txt"), "other");
  EXPECT_FALSE(TFileName("missing").Move(TFileName("x"), 0));
}

TEST_F(FileNameOnDisk, CopyEveryByte) {
  const std::string big(200000, 'b');  // more than one block of the copy loop
  Write("src.txt", "abc");
  // The length is given because a string built from the bare literal would end at the NUL: 3 + 1 +
  // 3 = 7 bytes.
  Write("nul.bin", std::string("abc\0def", 7));
  Write("big.txt", big);
  const TFileName src("src.txt");

  EXPECT_FALSE(src.Copy(TFileName("t1.txt"), true));  // only an existing target is replaced
  EXPECT_FALSE(Present("t1.txt"));
  EXPECT_TRUE(src.Copy(TFileName("t1.txt"), false));
  EXPECT_EQ(Read("t1.txt"), "abc");

  // The old content is longer than the source on purpose. If the target were overwritten without
  // being cut, the file would read "abcuch longer old content" and not "abc".
  Write("t2.txt", "a much longer old content");
  EXPECT_TRUE(src.Copy(TFileName("t2.txt"), true));
  EXPECT_EQ(Read("t2.txt"), "abc");

  EXPECT_TRUE(TFileName("nul.bin").Copy(TFileName("t3.bin"), false));
  EXPECT_EQ(Read("t3.bin"), std::string("abc\0def", 7));  // a NUL byte is data like any other
  EXPECT_TRUE(TFileName("big.txt").Copy(TFileName("t4.txt"), false));
  EXPECT_EQ(Read("t4.txt"), big);

  EXPECT_FALSE(TFileName("missing").Copy(TFileName("t5.txt"), false));
  EXPECT_FALSE(Present("t5.txt"));
}

TEST_F(FileNameOnDisk, CopyOntoItselfIsRefused) {
  Write("a.txt", "precious");
  ASSERT_EQ(mkdir("d", 0700), 0);
  ASSERT_EQ(symlink(Path("a.txt").c_str(), Path("link").c_str()), 0);
  // The three targets reach one file by the same text, through a folded directory and through a
  // symbolic link. Comparing names would miss the link, and emptying the target before reading
  // would destroy the source, so the content is checked after each refusal.
  for (const char* target : {"a.txt", "d\\..\\a.txt", "link"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(TFileName("a.txt").Copy(TFileName(target), false));
    EXPECT_EQ(Read("a.txt"), "precious");
  }
}

TEST_F(FileNameOnDisk, CreateAndChangeDirectories) {
  EXPECT_TRUE(TFileName("made").CreateDir());
  EXPECT_FALSE(TFileName("made").CreateDir());
  // A failed ChangeDir must leave the current directory where it was, which the next line checks.
  // The one after it uses an absolute name, so it does not depend on that directory.
  EXPECT_FALSE(TFileName("nowhere").ChangeDir());
  EXPECT_EQ(TFileName(TFileName::CurrentDirectory).Canonical(false), root_);
  EXPECT_TRUE(TFileName(Path("made")).ChangeDir());
  EXPECT_EQ(TFileName(TFileName::CurrentDirectory).Canonical(false), Path("made"));
}

// Collects the names in the order the iterator gives them. Callers compare the result with exact
// lists, so they rely on that order as well as on the set of names.
std::vector<std::string> Names(const std::string& pattern) {
  std::vector<std::string> names;
  for (TFileNameIterator it(pattern); !it.IsDone(); ++it) names.push_back(it.Name());
  return names;
}

// The range form walks the same entries as the loop form, and nothing for a pattern that
// matches nothing; a walk stopped early leaves the search where it stopped.
TEST_F(FileNameOnDisk, ADirectoryWalkIsARange) {
  for (const char* file : {"a.txt", "b.txt", "c.dat"}) Write(file, "x");
  for (const char* pattern : {"*.txt", "*", "*.none"}) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> names;
    // The loop element is itself a TFileNameIterator, so the name is copied into a string before
    // the search steps on.
    for (const TFileNameIterator& entry : TFileNameIterator(pattern)) names.push_back(entry.Name());
    EXPECT_EQ(names, Names(pattern));
  }
  TFileNameIterator search("*.txt");
  for (const TFileNameIterator& entry : search) {
    if (std::string(entry.Name()) == "a.txt") break;
  }
  ASSERT_FALSE(search.IsDone());
  EXPECT_STREQ(search.Name(), "a.txt");
  // Counting uses the search up: the distance steps over a.txt and b.txt and leaves search itself
  // at its end. The check of the current name therefore has to come first.
  EXPECT_EQ(std::distance(search.begin(), search.end()), 2);
  EXPECT_TRUE(search.IsDone());
}

TEST_F(FileNameOnDisk, IteratorMatchesWildcards) {
  for (const char* file : {"a.txt", "b.TXT", "noext", ".hidden", "ab.c.txt",
                           "a name longer than thirteen characters.txt"}) {
    Write(file, "x");
  }
  ASSERT_EQ(mkdir("sub", 0700), 0);
  Write("sub/in.txt", "x");
  using V = std::vector<std::string>;
  // The expected lists are in byte order, so a space sorts before a dot and a dot before letters.
  // The rows also pin the treatment of dots: "*.*" and "noext.*" match names that have no dot,
  // while "*." leaves out .hidden and the names with an extension. An empty pattern after a
  // directory, as in "sub/", matches nothing.
  const struct {
    std::string pattern;
    V want;
  } kCases[] = {
      {"*.*", V{".", "..", ".hidden", "a name longer than thirteen characters.txt", "a.txt",
                "ab.c.txt", "b.TXT", "noext", "sub"}},
      {"*.txt", V{"a name longer than thirteen characters.txt", "a.txt", "ab.c.txt"}},
      {"?.txt", V{"a.txt"}},
      {"a*.c.*", V{"ab.c.txt"}},
      {"noext.*", V{"noext"}},
      {"*.", V{".", "..", "noext", "sub"}},
      {"noext.", V{"noext"}},
      {"*.TXT", V{"b.TXT"}},
      {"A.TXT", V{}},  // case-sensitive
      {"a.txt", V{"a.txt"}},
      {"sub\\*", V{".", "..", "in.txt"}},
      {Path("sub/*.txt"), V{"in.txt"}},
      {"s*\\*.txt", V{}},  // no wildcards in the directory
      {"nothing*", V{}},
      {"sub/", V{}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Names(c.pattern), c.want);
  }
}

TEST_F(FileNameOnDisk, IteratorStepsThroughThreeMatches) {
  for (const char* file : {"1.log", "2.log", "3.log"}) Write(file, "12345");
  TFileNameIterator it("*.log");
  EXPECT_FALSE(it.IsDone());
  EXPECT_STREQ(it.Name(), "1.log");
  EXPECT_EQ(it.Size(), 5);
  EXPECT_EQ(it.Attributes(), 0x20);
  // The search starts on the first match without a step, so two steps lead from 1.log to 3.log and
  // the third one ends it.
  EXPECT_FALSE((++it).IsDone());
  EXPECT_FALSE((++it).IsDone());
  EXPECT_STREQ(it.Name(), "3.log");
  EXPECT_TRUE((++it).IsDone());
  EXPECT_TRUE((++it).IsDone());  // stepping a finished search stays done

  TFileNameIterator none("*.none");
  EXPECT_TRUE(none.IsDone());
  {
    // The block ends at once, so the destructor runs while the search still stands on its first
    // match.
    TFileNameIterator early("*.log");  // left before its end: its listing is released
  }
}

TEST_F(FileNameOnDisk, AttributeMapping) {
  Write("plain", "x");
  Write("readonly", "x");
  ASSERT_EQ(chmod(Path("readonly").c_str(), 0444), 0);
  Write(".dot", "x");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  // The values combine bits: the read-only file has the plain file's 0x20 plus 0x01, and the dot
  // file has 0x20 plus 0x02. The directory and the FIFO have values of their own without 0x20.
  const struct {
    const char* name;
    int want;
  } kCases[] = {{"plain", 0x20}, {"readonly", 0x21}, {".dot", 0x22}, {"dir", 0x10}, {"fifo", 0x04}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TFileStatus status{};
    ASSERT_TRUE(TFile::GetStatus(c.name, status));
    EXPECT_EQ(status.Attributes, c.want);
    EXPECT_STREQ(status.FullPath, Path(c.name).c_str());
    // A name without wildcards finds just that entry, so the iterator and GetStatus can be held to
    // the same value for one file.
    TFileNameIterator it(c.name);
    ASSERT_FALSE(it.IsDone());
    EXPECT_EQ(it.Attributes(), c.want);
  }
}

TEST_F(FileNameOnDisk, ColonWithoutDeviceNamesTheFileAsWritten) {
  // A colon with nothing before it is part of a Linux name; the decoy is the file that the text
  // without that colon would name.
  const std::string nested = ":" + root_ + "/t.txt";  // under a directory called ":"
  ASSERT_EQ(mkdir(":", 0700), 0);
  // The nested case needs the test directory's full path repeated below ":". With /tmp/abc as the
  // test directory this makes /tmp/abc/:/tmp/abc, while the text without its colon would name
  // /tmp/abc/t.txt, the decoy.
  std::filesystem::create_directories(Path(":" + root_));
  ASSERT_EQ(mkdir("sub", 0700), 0);
  ASSERT_EQ(mkdir(":sub", 0700), 0);
  const struct {
    std::string text;
    std::string file;   // relative to the test directory
    std::string decoy;  // likewise
  } kCases[] = {
      {":x.txt", ":x.txt", "x.txt"},
      {nested, nested, "t.txt"},
      {":sub\\y.txt", ":sub/y.txt", "sub/y.txt"},
      {"mail:inbox", "mail:inbox", "inbox"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Write(c.file, "named");
    Write(c.decoy, "decoy");
    const TFileName name(c.text);
    EXPECT_EQ(name.Canonical(false), Path(c.file));
    EXPECT_EQ(TFileName(name).Canonical(false), Path(c.file));  // a copy keeps the colon
    EXPECT_TRUE(name.Exists());
    EXPECT_TRUE(name.Copy(TFileName("copy.txt"), false));
    EXPECT_EQ(Read("copy.txt"), "named");
    EXPECT_TRUE(name.Remove());
    EXPECT_FALSE(Present(c.file));
    EXPECT_EQ(Read(c.decoy), "decoy");
    // The copy is deleted so that the next round starts without a target, and its "named" cannot
    // be left over from this round.
    ASSERT_EQ(unlink(Path("copy.txt").c_str()), 0);
  }
  TFileName edited(":x.txt");
  edited.SetPart(TFileName::DevicePart, "");  // the device is set: no colon any more
  EXPECT_EQ(edited.Canonical(false), Path("x.txt"));
  EXPECT_EQ(TFileName(":x.txt").Title(), ":x.txt");
}

TEST_F(FileNameOnDisk, NameWithNulTouchesNothing) {
  Write("evil.sh", "keep");
  Write("src.txt", "source");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  TFileName edited("a.txt");
  // The NUL can also enter through SetPart, so this name is tested beside the ones built by the
  // constructor.
  edited.SetPart(TFileName::FilePart, std::string("evil.sh\0", 8));
  // A C call stops at the NUL, so these texts would be cut to evil.sh, dir or dir/evil.sh, all of
  // which are real or could be created. The lengths are explicit because a string made from the
  // bare literal would be cut in the same way: "evil.sh", the NUL and ".txt" are 7 + 1 + 4 = 12
  // bytes.
  const TFileName kNames[] = {
      TFileName(std::string("evil.sh\0.txt", 12)),
      TFileName(std::string("evil.sh\0", 8)),
      TFileName(std::string("dir\0/x/evil.sh", 14)),
      TFileName(std::string("dir/evil.sh\0/y", 14)),
      edited,
  };
  for (const TFileName& name : kNames) {
    SCOPED_TRACE(name.GetParts(TFileName::AllParts).c_str());
    EXPECT_FALSE(name.IsValid());
    EXPECT_FALSE(name.Exists());
    EXPECT_FALSE(name.Remove());
    EXPECT_FALSE(name.CreateDir());
    EXPECT_FALSE(name.ChangeDir());
    EXPECT_FALSE(TFileName(name).Move(TFileName("moved"), 0));
    EXPECT_FALSE(TFileName("src.txt").Move(name, 0));
    EXPECT_FALSE(name.Copy(TFileName("copy"), false));
    EXPECT_FALSE(TFileName("src.txt").Copy(name, false));
    EXPECT_EQ(name.Canonical(false), name.GetParts(TFileName::AllParts));
    EXPECT_TRUE(TFileNameIterator(name.GetParts(TFileName::AllParts)).IsDone());
  }
  // The listings show that no moved or copy appeared, that src.txt was not moved away and that dir
  // is still there and empty.
  EXPECT_EQ(Names("*"), (std::vector<std::string>{".", "..", "dir", "evil.sh", "src.txt"}));
  EXPECT_EQ(Names("dir/*"), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(Read("evil.sh"), "keep");
  EXPECT_EQ(TFileName(TFileName::CurrentDirectory).Canonical(false), root_);
}

TEST_F(FileNameOnDisk, OverLongNameHasNoCanonicalPathAndFails) {
  // The two texts are too long in different ways: one has a single component of 5000 bytes, the
  // other has components of one letter each whose sum goes past kMaxPath.
  std::string deep;
  while (deep.size() < platform::kMaxPath + 10) deep += "d/";
  for (const std::string& text : {std::string(5000, 'n'), deep + "f.txt"}) {
    SCOPED_TRACE(text.size());
    const TFileName name(text);
    EXPECT_EQ(name.Canonical(false), name.GetParts(TFileName::AllParts));
    EXPECT_EQ(name.ShortName(false), name.GetParts(TFileName::AllParts));
    EXPECT_FALSE(name.IsValid());
    EXPECT_FALSE(name.Exists());
    EXPECT_FALSE(name.CreateDir());
    EXPECT_FALSE(name.Remove());
  }
  // Only the dot entries may be left, so no call may have shortened the name and created something
  // under the shorter one.
  EXPECT_EQ(Names("*"), (std::vector<std::string>{".", ".."}));
}

TEST_F(FileNameOnDisk, TitleIsTheLastComponentOrEmpty) {
  ASSERT_EQ(mkdir("c", 0700), 0);
  Save("TORVA_DRIVE_C", Path("c").c_str());
  // The title comes from the text after the last separator, so a text ending in a separator and a
  // bare drive both give an empty one. A leading dot does not turn .profile into a mere extension.
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"C:\\", ""},
      {"C:", ""},
      {"C:/", ""},
      {"dir\\", ""},
      {"dir/", ""},
      {"/", ""},
      {"\\", ""},
      {"", ""},
      {"\\\\srv\\share\\", ""},
      {"C:\\a.txt", "a.txt"},
      {"dir\\a.txt", "a.txt"},
      {"/tmp", "tmp"},
      {".profile", ".profile"},
      {"C:\\sub\\..\\b", "b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TFileName(c.text).Title(), c.want);
  }
}

TEST_F(FileNameOnDisk, CopyKeepsModeAndWritesThroughLinks) {
  Write("src.txt", "new");
  Write("old.txt", "old contents");
  // The mode 0640 is set explicitly so that the check below can tell whether the replaced file
  // kept its own permissions.
  ASSERT_EQ(chmod(Path("old.txt").c_str(), 0640), 0);
  EXPECT_TRUE(TFileName("src.txt").Copy(TFileName("old.txt"), true));
  EXPECT_EQ(Read("old.txt"), "new");
  struct stat info {};
  ASSERT_EQ(stat(Path("old.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  Write("named.txt", "named");
  ASSERT_EQ(symlink("named.txt", Path("link").c_str()), 0);
  EXPECT_TRUE(TFileName("src.txt").Copy(TFileName("link"), false));
  // This must be lstat, since stat would follow the link and report the regular file even if the
  // copy had replaced the link.
  ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Read("named.txt"), "new");

  // The link exists but its target does not. The copy has to fail and must not create nowhere.txt
  // through the link.
  ASSERT_EQ(symlink("nowhere.txt", Path("dangling").c_str()), 0);
  EXPECT_FALSE(TFileName("src.txt").Copy(TFileName("dangling"), false));
  EXPECT_FALSE(Present("nowhere.txt"));
  // No temporary is left behind.
  EXPECT_EQ(Names("*"), (std::vector<std::string>{".", "..", "dangling", "link", "named.txt",
                                                  "old.txt", "src.txt"}));
}

// Unmounts a file system mounted by a test, whatever the test's outcome.
class Mounted {
 public:
  explicit Mounted(std::string dir) : dir_(std::move(dir)) {}
  // A copy would unmount the same path a second time, so each mount has exactly one owner.
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  // With MNT_DETACH the mount point leaves the directory tree at once even if something still uses
  // the file system, so the temporary directory can be removed afterwards.
  ~Mounted() { umount2(dir_.c_str(), MNT_DETACH); }

 private:
  std::string dir_;
};

TEST_F(FileNameOnDisk, CopyOntoAFullDiskLeavesTheOldTargetWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ASSERT_EQ(mkdir("full", 0700), 0);
  if (mount("tmpfs", Path("full").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Created only after the mount succeeded, and named so that it lives to the end of the test.
  // Locals are destroyed before the fixture's TearDown, so the mount is gone before the directory
  // is cleaned up.
  const Mounted unmount(Path("full"));
  // The source is 512 KiB and the file system 64 KiB, so the copy must run out of space part way.
  // The source lies outside the small file system, where it fits.
  Write("big.bin", std::string(512 * 1024, 'b'));
  Write("full/target.txt", "old contents");
  ASSERT_EQ(chmod(Path("full/target.txt").c_str(), 0640), 0);
  EXPECT_FALSE(TFileName("big.bin").Copy(TFileName("full/target.txt"), false));
  EXPECT_EQ(Read("full/target.txt"), "old contents");
  EXPECT_EQ(Names("full/*"), (std::vector<std::string>{".", "..", "target.txt"}));
  // The same failure with a target that did not exist: neither a partial new.txt nor a temporary
  // may remain.
  EXPECT_FALSE(TFileName("big.bin").Copy(TFileName("full/new.txt"), false));
  EXPECT_EQ(Names("full/*"), (std::vector<std::string>{".", "..", "target.txt"}));
}

// Runs `op` in a child process, so that an operation that would block for ever ends the child
// (by an alarm) instead of hanging the test. Gives "true", "false" or "blocked".
std::string InChild(const std::function<bool()>& op) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    // The child only writes. Its result travels as a single byte, and if the alarm kills it first,
    // the pipe closes with nothing in it.
    close(ends[0]);
    alarm(10);
    const char result = op() ? 't' : 'f';
    // _exit ends the child without running destructors or exit handlers, so the copied test
    // process neither cleans up the parent's directory nor flushes its buffered output again.
    _exit(write(ends[1], &result, 1) == 1 ? 0 : 1);
  }
  // The parent has to close its own writing end before it reads. Otherwise the pipe would stay
  // open after the child's death and the read would wait for ever.
  close(ends[1]);
  char result = 0;
  const ssize_t n = pid > 0 ? read(ends[0], &result, 1) : -1;
  close(ends[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  // No byte means that the operation gave no result. That covers the alarm, but also a crash of
  // the child or a failed fork.
  if (n != 1) return "blocked";
  return result == 't' ? "true" : "false";
}

TEST_F(FileNameOnDisk, SpecialFilesAreRefusedWithoutWaiting) {
  Write("src.txt", "source");
  Write("old.txt", "old");
  ASSERT_EQ(mkdir("dir", 0700), 0);
  // Opening a FIFO normally waits for the other end. Each has its own role: fifo is for the copies
  // and must survive, fifo2 is moved and fifo3 is removed.
  for (const char* fifo : {"fifo", "fifo2", "fifo3"}) {
    ASSERT_EQ(mkfifo(Path(fifo).c_str(), 0600), 0);
  }
  using N = TFileName;
  struct Case {
    const char* what;
    std::function<bool()> op;
    const char* want;
  };
  // The cases run in child processes but on the same directory, so their effects on disk stay. The
  // checks after the loop rely on that.
  std::vector<Case> cases = {
      {"copy from a FIFO", [] { return N("fifo").Copy(N("t.txt"), false); }, "false"},
      {"copy onto a FIFO", [] { return N("src.txt").Copy(N("fifo"), false); }, "false"},
      {"copy onto an existing FIFO", [] { return N("src.txt").Copy(N("fifo"), true); }, "false"},
      {"copy from a directory", [] { return N("dir").Copy(N("t.txt"), false); }, "false"},
      {"copy onto a directory", [] { return N("src.txt").Copy(N("dir"), false); }, "false"},
      {"move a FIFO", [] { return N("fifo2").Move(N("moved"), 0); }, "true"},
      {"remove a FIFO", [] { return N("fifo3").Remove(); }, "true"},
  };
  // A node of the null device, where this process may make one (root outside a container).
  const bool device = mknod(Path("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  if (device) {
    // The target already has contents, so the later check that old.txt still reads "old" also
    // shows that a refused copy does not empty it.
    cases.push_back(
        {"copy from a device", [] { return N("null").Copy(N("old.txt"), false); }, "false"});
    cases.push_back(
        {"copy onto a device", [] { return N("src.txt").Copy(N("null"), false); }, "false"});
    cases.push_back({"remove a device", [] { return N("null").Remove(); }, "true"});
  } else {
    std::cout << "[   NOTE   ] no device node can be made here: the device cases are skipped\n";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(InChild(c.op), c.want);
  }
  EXPECT_FALSE(Present("t.txt"));
  EXPECT_EQ(Read("old.txt"), "old");
  struct stat info {};
  ASSERT_EQ(lstat(Path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(Path("moved").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // The node null is missing from the list in either case: it was removed by the last device case
  // or could not be made at all.
  EXPECT_EQ(Names("*"),
            (std::vector<std::string>{".", "..", "dir", "fifo", "moved", "old.txt", "src.txt"}));
}

}  // namespace
}  // namespace torva
