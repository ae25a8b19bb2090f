#include "base/contained_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vh {
namespace {

using Components = std::vector<std::string>;

TEST(ContainedPath, SplitsOrRefusesArchivePaths) {
  struct Case {
    const char* path;
    std::optional<Components> components;
  };
  const Case cases[] = {
      {"a/b/c.txt", Components{"a", "b", "c.txt"}},
      {"folder/", Components{"folder"}},
      {"a//b", Components{"a", "b"}},            // empty segments
      {"./a/./b/.", Components{"a", "b"}},       // "." segments
      {"/abs/file", Components{"abs", "file"}},  // a root is an empty segment
      {"", Components{}},
      {"/", Components{}},
      {".", Components{}},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},  // climbing anywhere is refused
      {"a/b/..", std::nullopt},
      {"/../etc/passwd", std::nullopt},
      {"...", Components{"..."}},  // only ".." itself climbs
      {"..a/b..", Components{"..a", "b.."}},
      {"a\\..\\b", Components{"a\\..\\b"}},  // a backslash is a name character
  };
  for (const Case& c : cases) EXPECT_EQ(contained_path_components(c.path), c.components) << c.path;
}

}  // namespace
}  // namespace vh
