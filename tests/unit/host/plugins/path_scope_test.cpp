/*
 * Tests path_in_scope, which admits an absolute path when an allow pattern matches its normal form
 * and no deny pattern does. normalize_absolute_path resolves "." and ".." by text, and relative
 * input gives no value. The cases show that ".." cannot climb out of an allowed folder, that "*"
 * stays within one folder and that "**" spans folders.
 */
#include "host/plugins/fs/path_scope.hpp"

#include <gtest/gtest.h>

namespace vh::host::plugins {
namespace {

TEST(PathScope, GlobalDoubleStarAdmitsEveryAbsolutePath) {
  CommandScope scope;
  scope.allow = {Json("**")};
  // "/a/../b" is admitted because its normal form "/b" is still absolute.
  for (const char* path : {"/", "/etc/passwd", "/home/u/.config/x", "/a/../b"}) {
    EXPECT_TRUE(path_in_scope(scope, path)) << path;
  }
  // Relative paths would depend on the working folder: never admitted.
  for (const char* path : {"", "relative/file", "./x"})
    EXPECT_FALSE(path_in_scope(scope, path)) << path;
}

TEST(PathScope, DotDotCannotClimbOutOfAnAllowedFolder) {
  CommandScope scope;
  // The allow entry is an object with a "path" key and the deny entry is a bare string; the test
  // uses both forms.
  scope.allow = {Json{{"path", "/home/u/games/**"}}};
  // Any path under secret is denied, even one reached through "x/.." as in the last case.
  scope.deny = {Json("/home/u/games/secret/**")};
  const struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/home/u/games/a/b", true},
      {"/home/u/games/./a", true},
      {"/home/u/games/../.ssh/id_rsa", false},
      {"/home/u/games/a/../../other", false},
      {"/home/u/gamesX/a", false},
      {"/home/u/games/secret/key", false},
      {"/home/u/games/x/../secret/key", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_in_scope(scope, c.path), c.allowed) << c.path;
}

TEST(PathScope, SingleStarStaysInOneFolder) {
  CommandScope scope;
  scope.allow = {Json("/tmp/*")};
  EXPECT_TRUE(path_in_scope(scope, "/tmp/file"));
  EXPECT_FALSE(path_in_scope(scope, "/tmp/dir/file"));
}

TEST(PathScope, NormalFormResolvesDotsByText) {
  EXPECT_EQ(normalize_absolute_path("/a/./b//c/../d/"), "/a/b/d");
  // Excess ".." stops at the root.
  EXPECT_EQ(normalize_absolute_path("/../.."), "/");
  EXPECT_FALSE(normalize_absolute_path("a/b"));
}

}  // namespace
}  // namespace vh::host::plugins
