/*
 * Tests delete_directory through its returned status and the state of the disk afterwards. A blank
 * path is refused with "Chemin vide" before anything is touched. Real trees are removed whole,
 * including read-only entries, very deep nesting and nesting deeper than the open-file limit. A
 * link passed as the path is removed as a link, and links inside a tree are removed the same way.
 * The fixture builds a Game tree and a sibling Outside tree under one temporary root, and the link
 * tests check that Outside survives every case.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../../support/temp_env.hpp"
#include "app/commands/folder_commands.hpp"

namespace vh {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class BlankPath : public ::testing::TestWithParam<std::string> {};

TEST_P(BlankPath, IsRefusedBeforeAnythingIsTouched) {
  const auto status = delete_directory(GetParam());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Chemin vide");
}

// The table mixes ASCII blanks with multi-byte UTF-8 White_Space characters, and each must be
// refused with the same message, so blankness is judged per decoded character rather than per
// byte.
INSTANTIATE_TEST_SUITE_P(Table, BlankPath,
                         ::testing::Values("", " ", "   ", "\t", "\n\r\v\f", "\u3000", "\u0085",
                                           "\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f"));

// is_blank turns false as soon as any one character, or any undecodable byte run, is not
// White_Space.
TEST(IsBlank, NeedsEveryCharacterToBeWhiteSpace) {
  EXPECT_FALSE(is_blank("\u200b"));  // zero-width space is not White_Space
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank("\xe3\x80"));  // a cut-off U+3000
}

// Game is the tree to delete and Outside is a sibling that must never be reached; both sit under
// root_, so only the temporary root is touched.
class DeleteDirectory : public ::testing::Test {
 protected:
  fs::path game() const { return root_.path() / "Game"; }
  fs::path outside() const { return root_.path() / "Outside"; }

  void make_game() {
    fs::create_directories(game() / "data" / "levels");
    write_file(game() / "readme.txt", "hello");
    write_file(game() / "data" / "levels" / "one.pak", "level");
  }
  void make_outside() {
    fs::create_directories(outside() / "keep");
    write_file(outside() / "keep" / "precious.txt", "keep me");
  }
  void expect_outside_intact() const {
    EXPECT_EQ(test::read_file(outside() / "keep" / "precious.txt"), "keep me");
  }

  test::TempDir root_;
};

TEST_F(DeleteDirectory, RemovesTheWholeTree) {
  make_game();
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_TRUE(fs::exists(root_.path()));
}

// Blanks are not trimmed: a padded path names a different, absent entry, so the call fails with
// the not-found message and the real tree stays.
TEST_F(DeleteDirectory, BlanksAroundARealPathAreKept) {
  make_game();
  for (const std::string& path : {" " + game().string(), game().string() + " "}) {
    const auto status = delete_directory(path);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
  }
  EXPECT_TRUE(fs::exists(game() / "readme.txt"));
}

TEST_F(DeleteDirectory, AFileIsNotADirectoryAndStays) {
  write_file(root_.path() / "file.txt", "data");
  const auto status = delete_directory((root_.path() / "file.txt").string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(root_.path() / "file.txt"));
}

// A game folder given as a link: the link goes, whatever stands behind it never does.
enum class LinkTo { Folder, File, Nothing, LinkToFolder };

// An empty error means the call must succeed and the link must be gone; otherwise the exact
// message is expected and the link must still exist.
struct LinkCase {
  const char* label;
  LinkTo target;
  std::string path_suffix;  // after the link's path
  std::string error;        // empty: removed
};

class DeleteDirectoryLink : public DeleteDirectory, public ::testing::WithParamInterface<LinkCase> {
 protected:
  fs::path link() const { return root_.path() / "link"; }
};

TEST_P(DeleteDirectoryLink, RemovesTheLinkNeverItsTarget) {
  const LinkCase& c = GetParam();
  make_outside();
  switch (c.target) {
    case LinkTo::Folder:
      fs::create_directory_symlink(outside(), link());
      break;
    case LinkTo::File:
      fs::create_symlink(outside() / "keep" / "precious.txt", link());
      break;
    case LinkTo::Nothing:
      fs::create_symlink(root_.path() / "nowhere", link());
      break;
    case LinkTo::LinkToFolder:
      fs::create_directory_symlink(outside(), root_.path() / "first");
      // The relative target resolves from the link's own folder, so link leads to first, which
      // leads to Outside.
      fs::create_directory_symlink("first", link());  // relative, through a second link
      break;
  }
  // With "/" or "//" appended the link is still removed as a link, while "/." and "/keep/.." are
  // refused with the invalid-argument message.
  const auto status = delete_directory(link().string() + c.path_suffix);
  if (c.error.empty()) {
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_FALSE(fs::is_symlink(link()));
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_TRUE(fs::is_symlink(link()));
  }
  expect_outside_intact();
  // Checks that the linked folder itself stays, not only the file inside it.
  EXPECT_TRUE(fs::is_directory(outside() / "keep"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeleteDirectoryLink,
    ::testing::Values(LinkCase{"ToAFolder", LinkTo::Folder, "", ""},
                      LinkCase{"ToAFolderWithASlash", LinkTo::Folder, "/", ""},
                      LinkCase{"ToAFolderWithSlashes", LinkTo::Folder, "//", ""},
                      LinkCase{"ThroughAnotherLink", LinkTo::LinkToFolder, "", ""},
                      LinkCase{"ToNothing", LinkTo::Nothing, "", ""},
                      LinkCase{"ToAFile", LinkTo::File, "", "Not a directory (os error 20)"},
                      LinkCase{"ToAFolderAsDot", LinkTo::Folder, "/.",
                               "Invalid argument (os error 22)"},
                      LinkCase{"ToAFolderAsDotDot", LinkTo::Folder, "/keep/..",
                               "Invalid argument (os error 22)"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.label); });

TEST_F(DeleteDirectory, LinksInsideAreRemovedAsLinks) {
  make_game();
  make_outside();
  fs::create_directory_symlink(outside(), game() / "data" / "to_outside");
  fs::create_symlink(outside() / "keep" / "precious.txt", game() / "file_link");
  fs::create_symlink(root_.path() / "nowhere", game() / "dangling");
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
  expect_outside_intact();
}

// The levels folder loses its write bit, so one.pak sits in a folder that cannot normally be
// changed; the call must still succeed.
TEST_F(DeleteDirectory, ReadOnlyEntriesAreRemoved) {
  make_game();
  fs::permissions(game() / "readme.txt", fs::perms::owner_read);
  fs::permissions(game() / "data" / "levels", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
}

TEST_F(DeleteDirectory, DeepTree) {
  fs::path deep = game();
  // 200 levels of "d" add 400 characters to the path below Game.
  for (int level = 0; level < 200; ++level) deep /= "d";
  fs::create_directories(deep);
  write_file(deep / "bottom.txt", "x");
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
}

// A tree nested deeper than the process may open files is removed all the same: the walk does
// not hold every folder on its way open.
TEST_F(DeleteDirectory, TreeDeeperThanTheDescriptorLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  fs::path deep = game();
  // The main chain is 300 folders deep, with a file every 50 levels; the branch started at level
  // 100 reaches 301 folders below Game.
  for (int level = 0; level < 300; ++level) {
    deep /= "d";
    fs::create_directories(deep);
    if (level % 50 == 0) write_file(deep / "file.txt", "x");
    // A second deep branch halfway down: the walk must find it after coming back up.
    if (level == 100) {
      fs::path branch = deep;
      for (int below = 0; below < 200; ++below) branch /= "e";
      fs::create_directories(branch);
      write_file(branch / "file.txt", "y");
    }
  }
  rlimit low = saved;
  // 256 open descriptors is fewer than the 300 levels of nesting, so a walk that kept one
  // descriptor open per level would run out.
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The saved limit is restored straight after the call and before any assertion can end the test,
  // so later tests keep the original limit.
  const auto status = delete_directory(game().string());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(fs::exists(game()));
}

// A missing folder gives the same not-found message as a padded path.
TEST_F(DeleteDirectory, MissingFolder) {
  const auto status = delete_directory((root_.path() / "absent").string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vh
