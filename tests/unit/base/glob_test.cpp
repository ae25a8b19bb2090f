/*
 * Checks GlobPattern, which is compiled once and then matches whole labels. A * takes any run of
 * characters, including none, and ? takes exactly one. Brackets give a set or a range, which ! or
 * ^ negates, and a backslash makes the next character literal. Compiling returns either a pattern
 * or an error that quotes the bad text.
 */
#include "base/glob.hpp"

#include <gtest/gtest.h>

namespace vh::host::acl {
namespace {

TEST(GlobPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // Matching is anchored at both ends and is case-sensitive, so "main" refuses "main2", "mai" and
  // "Main". The long run of a's is there to catch a matcher that retries every split of the stars,
  // which would take exponential time on it. A ] first in brackets and a - last are taken as
  // literals.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main-settings", true},
      {"*-view", "main-view", true},
      {"*-view", "main-view2", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXcYYb", false},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no blow-up
      {"?", "x", true},
      {"?", "", false},
      {"m??n", "main", true},
      {"[mw]ain", "wain", true},
      {"[mw]ain", "rain", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"ma\\[in", "ma[in", true},
  };
  for (const auto& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    // ASSERT is used rather than EXPECT because the next line dereferences the result, which needs
    // a compiled pattern.
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs \"" << c.label << "\"";
  }
}

TEST(GlobPattern, RefusesPatternsThatCannotCompile) {
  // Each pattern leaves a bracket or an escape unfinished. The error text must contain the pattern
  // itself.
  for (const char* bad : {"[abc", "main[", "[!", "abc\\", "[a\\"}) {
    auto pattern = GlobPattern::compile(bad);
    EXPECT_FALSE(pattern.ok()) << bad;
    if (!pattern.ok()) {
      EXPECT_NE(pattern.error().find(bad), std::string::npos) << pattern.error();
    }
  }
}

}  // namespace
}  // namespace vh::host::acl
