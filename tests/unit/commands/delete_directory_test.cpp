/*
 * Checks delete_directory and is_blank. A path made only of Unicode white space is refused with a
 * fixed message before any file is touched, and an existing tree is removed whole. A missing path,
 * a plain file or a symlink given as the path is refused with the operating system's error text.
 * Each test builds its tree in a fresh temporary directory that the fixture owns. An Outside tree
 * shows that links are never followed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../support/temp_env.hpp"
#include "lib/immediate_commands.hpp"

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

// Every value is white space only, including characters beyond ASCII such as the line and
// paragraph separators, so blankness is judged over Unicode and not only ASCII.
INSTANTIATE_TEST_SUITE_P(Table, BlankPath,
                         ::testing::Values("", " ", "   ", "\t", "\n\r\v\f", "\u3000", "\u0085",
                                           "\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f"));

TEST(IsBlank, NeedsEveryCharacterToBeWhiteSpace) {
  EXPECT_FALSE(is_blank("\u200b"));  // zero-width space is not White_Space
  EXPECT_FALSE(is_blank(" a "));
  // A truncated multi-byte sequence is not blank, so invalid UTF-8 never counts as white space.
  EXPECT_FALSE(is_blank("\xe3\x80"));  // a cut-off U+3000
}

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

TEST_F(DeleteDirectory, BlanksAroundARealPathAreKept) {
  make_game();
  // Blanks are refused only when they make up the whole path. Padding around a real path is kept
  // as part of the name, and that name does not exist.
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

TEST_F(DeleteDirectory, ALinkGivenAsThePathIsNeverFollowed) {
  make_outside();
  fs::create_directory_symlink(outside(), root_.path() / "link");
  // The path is a symlink, not a directory, so the call refuses it with error 20 and leaves both
  // the link and its target.
  const auto status = delete_directory((root_.path() / "link").string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_symlink(root_.path() / "link"));
  expect_outside_intact();
}

TEST_F(DeleteDirectory, LinksInsideAreRemovedAsLinks) {
  make_game();
  make_outside();
  // A directory link, a file link and a dangling link inside the tree must be removed as entries,
  // so the files they point to outside survive.
  fs::create_directory_symlink(outside(), game() / "data" / "to_outside");
  fs::create_symlink(outside() / "keep" / "precious.txt", game() / "file_link");
  fs::create_symlink(root_.path() / "nowhere", game() / "dangling");
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
  expect_outside_intact();
}

TEST_F(DeleteDirectory, ReadOnlyEntriesAreRemoved) {
  make_game();
  // A read-only file and a directory without write permission, whose contents could not be
  // unlinked as they stand, must still be deleted.
  fs::permissions(game() / "readme.txt", fs::perms::owner_read);
  fs::permissions(game() / "data" / "levels", fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
}

TEST_F(DeleteDirectory, DeepTree) {
  fs::path deep = game();
  // Two hundred nested levels check that a deep tree is removed completely.
  for (int level = 0; level < 200; ++level) deep /= "d";
  fs::create_directories(deep);
  write_file(deep / "bottom.txt", "x");
  ASSERT_TRUE(delete_directory(game().string()).ok());
  EXPECT_FALSE(fs::exists(game()));
}

TEST_F(DeleteDirectory, MissingFolder) {
  const auto status = delete_directory((root_.path() / "absent").string());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vh
