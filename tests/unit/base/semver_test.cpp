/*
 * Checks SemVer parsing, printing and ordering. parse splits the text into major.minor.patch, an
 * optional pre-release after - and optional build metadata after +. It refuses malformed text with
 * a non-empty error, and to_string must give back the exact input. Ordering is checked pairwise
 * over a list sorted by hand. A separate case pins that two builds differing only by leading zeros
 * stay distinct.
 */
#include "base/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vh::host {
namespace {

TEST(SemVer, ParsesAndPrintsBackTheSameText) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  // The largest case is the maximum 64-bit unsigned value, so each number spans the full uint64_t
  // range; one more than that is refused in the next test. Build metadata such as 0001 may keep
  // leading zeros, while the numeric parts may not.
  const Case cases[] = {
      {"1.1.3", 1, 1, 3, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"10.20.30-rc.1+build.007", 10, 20, 30, "rc.1", "build.007"},
      {"1.0.0-alpha-beta.x-y", 1, 0, 0, "alpha-beta.x-y", ""},
      {"1.0.0+0001", 1, 0, 0, "", "0001"},
      {"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""},
  };
  for (const auto& c : cases) {
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RefusesMalformedText) {
  const char* bad[] = {
      "",           "1",        "1.2",
      "1.2.3.4",    "01.2.3",   "1.02.3",
      "1.2.03",     "v1.2.3",   " 1.2.3",
      "1.2.3 ",     "1.2.3-",   "1.2.3+",
      "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b",
      "1.2.3+a+b",  "1..3",     "-1.2.3",
      "1.2.x",      "1.2.3-é",  "18446744073709551616.0.0",
  };
  for (const char* text : bad) {
    auto v = SemVer::parse(text);
    EXPECT_FALSE(v.ok()) << "accepted \"" << text << "\"";
    if (!v.ok()) {
      EXPECT_FALSE(v.error().empty()) << text;
    }
  }
}

// Each version ranks strictly below the next one.
TEST(SemVer, OrdersByNumbersThenPreReleaseThenBuild) {
  const std::vector<std::string> ascending = {
      "0.9.99",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",  // numeric identifiers compare as numbers, not text
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",  // numeric below alphanumeric
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",    // no pre-release ranks above any
      "1.0.0+1",  // no build metadata ranks below any
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+build",
      "1.0.0+build.1",
      "1.0.1",
      "1.1.0",
      "1.1.3",
      "2.0.0-rc.1",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  std::vector<SemVer> versions;
  for (const auto& text : ascending) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error();
    versions.push_back(v.value());
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      // Comparing the indices gives the expected ordering. For i = 2 and j = 5 the result is less,
      // so the list must be strictly ascending. Every pair, including each version with itself, is
      // checked both ways.
      const auto expected = i <=> j;
      EXPECT_TRUE((versions[i] <=> versions[j]) == expected)
          << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(versions[i] == versions[j], i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVer, BuildMetadataWithLeadingZerosKeepsAStrictOrder) {
  auto a = SemVer::parse("1.0.0+01").value();
  auto b = SemVer::parse("1.0.0+1").value();
  EXPECT_NE(a, b);
  EXPECT_TRUE((a <=> b) != 0);
  // 0 <=> (b <=> a) flips the reverse comparison, so a ranking below b must mean b ranks above a.
  // Build metadata must never make such versions tie.
  EXPECT_TRUE((a <=> b) == (0 <=> (b <=> a)));  // antisymmetric
}

}  // namespace
}  // namespace vh::host
