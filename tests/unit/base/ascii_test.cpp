/*
 * Checks the ASCII helpers against case tables. Lowering and uppering change only the letters A to
 * Z and a to z. The case-blind comparison matches only texts of equal length whose bytes differ at
 * most by ASCII letter case. Trimming strips only space, tab, CR and LF from the two ends, or a
 * given set of characters.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vh {
namespace {

TEST(Ascii, LowerAndUpperTouchOnlyAsciiLetters) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  // The empty case shows an empty view gives an empty result. In the mixed byte case only the
  // ASCII letter in the middle changes, and only in the upper form.
  const Case cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"HTTPS://Ex.COM:443", "https://ex.com:443", "HTTPS://EX.COM:443"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of the letter ranges stay
      // Bytes past 0x7F are never changed, whatever the locale says of them.
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},
      {"\xC0\xDE\xE0\xFE", "\xC0\xDE\xE0\xFE", "\xC0\xDE\xE0\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
  }
}

TEST(Ascii, ComparesIgnoringOnlyAsciiCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Location", "location", true},
      {"LOCATION", "location", true},
      {"location", "locations", false},
      {"locatio", "location", false},
      {"a-b", "A_B", false},
      {"\xC3\xA9", "\xC3\x89", false},  // é and É differ: not ASCII
      {"@", "`", false},
  };
  // Each pair is checked both ways round, so a comparison that held in only one order would fail.
  // "@" and "`" differ by the same bit that separates ASCII upper and lower letters, but they are
  // not letters, so they must stay different.
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Ascii, TrimsWhitespaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},           {" \t\r\n", ""},
      {"value", "value"}, {"  value\r\n", "value"},
      {"\ta b\t", "a b"}, {"\v value \f", "\v value \f"},  // only space, tab, CR and LF count
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
  // The second argument replaces the default whitespace set with the characters to strip. Here
  // both runs of dashes go and the inner x stays.
  EXPECT_EQ(trim("--x--", "-"), "x");
}

}  // namespace
}  // namespace vh
