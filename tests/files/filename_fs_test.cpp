// SPDX-License-Identifier: MIT
// TFileName and std::filesystem::path: a native path names that very file, and back.
#include <torva/filename.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/fixture.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

using FileNamePath = torva_test::FilesTest;

// Each row runs twice, relative and absolute, and must reach the same file. The fixture writes the
// file, TFileName finds and removes it, and the fixture confirms it is gone, so a name that
// pointed elsewhere would show.
TEST_F(FileNamePath, NativePathsActOnThatVeryFileAndComeBack) {
  // The relative rows rest on this: the process must already be in the temporary directory.
  ASSERT_EQ(fs::current_path(), fs::path(root_));
  fs::create_directory(Path("dir"));
  const struct {
    const char* native;  // as given; relative ones are taken from the temporary directory
    const char* inRoot;  // the file it must act on, relative to the temporary directory
  } kCases[] = {
      {"plain.txt", "plain.txt"},
      {"dir/in dir.txt", "dir/in dir.txt"},
      {"a:b.txt", "a:b.txt"},
      {"C:x", "C:x"},
      {"dir/c:d", "dir/c:d"},
      {"./dir/../dot.txt", "dot.txt"},
      {"no-extension", "no-extension"},
      {".hidden", ".hidden"},
      {"dir/two.dots.txt", "dir/two.dots.txt"},
  };
  for (const auto& c : kCases) {
    for (const bool absolute : {false, true}) {
      const fs::path native = absolute ? fs::path(root_) / c.native : fs::path(c.native);
      SCOPED_TRACE(native.native());
      const std::string target = Path(c.inRoot);
      ASSERT_EQ(target.rfind(root_ + "/", 0), 0u);  // every file acted on is ours
      const TFileName name(native);
      // ToPath() is absolute even for a relative name, with dot steps folded: `./dir/../dot.txt`
      // becomes dot.txt directly under the root.
      EXPECT_EQ(name.ToPath(), fs::path(target));
      Write(c.inRoot, "data");
      EXPECT_TRUE(name.Exists());
      EXPECT_TRUE(name.Remove());
      EXPECT_FALSE(Present(c.inRoot));
    }
  }
}

// A std::filesystem::path converts to a name for the target of Copy and Move and for the pattern
// of the iterator.
TEST_F(FileNamePath, PathsAreAcceptedWhereNamesAre) {
  Write("from.txt", "copied");
  const TFileName from(fs::path(Path("from.txt")));
  EXPECT_TRUE(from.Copy(fs::path("to.txt"), false));
  EXPECT_EQ(Read("to.txt"), "copied");
  TFileName moving(fs::path("to.txt"));
  EXPECT_TRUE(moving.Move(fs::path(root_) / "moved.txt", 0));
  EXPECT_EQ(Read("moved.txt"), "copied");
  EXPECT_FALSE(Present("to.txt"));

  int seen = 0;
  for (TFileNameIterator it(fs::path(root_) / "*.txt"); !it.IsDone(); ++it) ++seen;
  // from.txt and moved.txt match; to.txt was moved away.
  EXPECT_EQ(seen, 2);
}

// A backslash always separates in a TFileName, so a native name containing one cannot be held. The
// result is the empty name, on which Exists and Remove fail without reaching any file.
TEST_F(FileNamePath, PathsNoNameCanHoldGiveTheEmptyNameAndTouchNothing) {
  Write("back\\slash", "kept");
  Write("back", "");  // what a split at the backslash would act on
  fs::create_directory(Path("slash"));
  for (const fs::path& native :
       {fs::path("back\\slash"), fs::path(Path("back\\slash")), fs::path()}) {
    SCOPED_TRACE(native.native());
    TFileName name(native);
    EXPECT_EQ(name.GetParts(TFileName::AllParts), "");
    EXPECT_EQ(name.ToPath(), fs::path());
    EXPECT_FALSE(name.Exists());
    EXPECT_FALSE(name.Remove());
  }
  EXPECT_EQ(Read("back\\slash"), "kept");
  EXPECT_TRUE(Present("back"));
  EXPECT_TRUE(Present("slash"));
}

TEST_F(FileNamePath, NamesWithoutANativePathGiveTheEmptyPath) {
  // This needs an environment in which TORVA_DRIVE_Q is not set.
  EXPECT_EQ(TFileName("Q:\\unmapped.txt").ToPath(), fs::path());
  EXPECT_EQ(TFileName("\\\\server\\share\\a.txt").ToPath(), fs::path());
  EXPECT_EQ(TFileName().ToPath(), fs::path());
  fs::create_directory(Path("drive"));
  Save("TORVA_DRIVE_Q", Path("drive").c_str());
  // The same drive letter failed above, so the variable is looked up anew after the change. The
  // `sub` directory need not exist: ToPath only builds the path.
  EXPECT_EQ(TFileName("Q:\\sub\\a.txt").ToPath(), fs::path(Path("drive/sub/a.txt")));
  EXPECT_EQ(TFileName("/").ToPath(), fs::path("/"));
}

}  // namespace
}  // namespace torva
