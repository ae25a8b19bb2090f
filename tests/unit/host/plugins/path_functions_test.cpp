/*
 * Tests the pure path helpers behind the path plug-in. The helpers normalize by text, join and
 * resolve segments, split a path into dirname, extname and basename, and pick base directories
 * from a DirectoryEnvironment. Results are fixed by example rather than by the file system, so no
 * call touches the disk. base_directory returns an optional that is empty when a directory cannot
 * be known.
 */
#include "host/plugins/path/path_functions.hpp"

#include <gtest/gtest.h>

namespace vh::host::plugins {
namespace {

TEST(PathFunctions, NormalizeJoinResolve) {
  // Dots are resolved by text alone. A relative path keeps a ".." that has nothing left to climb
  // ("a/../../b" gives "../b"), the root cannot be climbed past ("/.." gives "/"), and an empty
  // result becomes ".".
  const std::pair<const char*, const char*> normalized[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"a/../../b", "../b"},
      {"", "."},
      {"/..", "/"},
      {"a//b/", "a/b"},
      {"./", "."},
      {"/", "/"},
  };
  for (const auto& [in, out] : normalized) EXPECT_EQ(normalize_path(in), out) << in;

  EXPECT_EQ(join_paths({"/home/u", "games", "../x", "y.txt"}), "/home/u/x/y.txt");
  // Empty segments add nothing.
  EXPECT_EQ(join_paths({"a", "", "b"}), "a/b");
  // An absolute segment restarts the result and a relative start is placed under the working
  // folder. So "a", "/etc", "b" gives "/etc/b", and an empty list gives the working folder itself.
  EXPECT_EQ(resolve_paths({"a", "/etc", "b"}, "/cwd"), "/etc/b");
  EXPECT_EQ(resolve_paths({"a", "../b"}, "/cwd"), "/cwd/b");
  EXPECT_EQ(resolve_paths({}, "/cwd"), "/cwd");
}

TEST(PathFunctions, PartsOfAPath) {
  EXPECT_EQ(path_dirname("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(path_dirname("/a/b/"), "/a");
  EXPECT_EQ(path_dirname("/a"), "/");
  EXPECT_EQ(path_dirname("file"), ".");
  // The extension comes without its dot. A leading dot does not start an extension, and a dot in a
  // folder name does not count.
  EXPECT_EQ(path_extname("/a/game.tar.zst"), "zst");
  EXPECT_EQ(path_extname("/a/.profile"), "");
  EXPECT_EQ(path_extname("/a.d/readme"), "");
  EXPECT_EQ(path_basename("/a/b/game.tar.zst"), "game.tar.zst");
  // Both "zst" and ".tar.zst" are stripped as suffixes, and in each case the dot before them goes
  // too.
  EXPECT_EQ(path_basename("/a/b/game.tar.zst", "zst"), "game.tar");
  EXPECT_EQ(path_basename("/a/b/game.tar.zst", ".tar.zst"), "game");
  EXPECT_EQ(path_basename("/a/b/"), "b");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

TEST(PathFunctions, BaseDirectoriesFollowTheXdgVariables) {
  DirectoryEnvironment env;
  env.home = "/home/u";
  env.identifier = "com.kestrune.varnholt-installer";
  // AppConfig is "<home>/.config/<identifier>", while Cache and Temp ignore the identifier.
  EXPECT_EQ(base_directory("AppConfig", env), "/home/u/.config/com.kestrune.varnholt-installer");
  EXPECT_EQ(base_directory("Cache", env), "/home/u/.cache");
  EXPECT_EQ(base_directory("Temp", env), "/tmp");
  env.xdg_config_home = "/cfg";
  EXPECT_EQ(base_directory("Config", env), "/cfg");
  // Runtime has no value here because nothing in env sets it.
  EXPECT_FALSE(base_directory("Runtime", env));
  EXPECT_FALSE(base_directory("Nowhere", env));
  env.home.clear();
  // With home cleared, even Home has no value.
  EXPECT_FALSE(base_directory("Home", env));
}

}  // namespace
}  // namespace vh::host::plugins
