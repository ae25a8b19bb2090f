/*
 * Checks the UTF-8 helpers. is_valid_utf8 accepts only well-formed, shortest-form text up to
 * U+10FFFF, with no surrogates. append_utf8 encodes one code point. next_code_point decodes one
 * code point at a position and moves the position only on success.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vh {
namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string_view bytes;
    bool valid;
    const char* what;
  };
  using namespace std::string_view_literals;
  // Each invalid case breaks one rule: a longer form than the code point needs, a surrogate, a
  // value past U+10FFFF, a sequence that is cut or interrupted, or a byte that may not start a
  // sequence. U+10FFFF and U+E000 are the valid edges.
  const Case cases[] = {
      {""sv, true, "empty"},
      {"plain ASCII\0with a NUL"sv, true, "ASCII, NUL included"},
      {"Mise à jour ✓ 😀"sv, true, "two-, three- and four-byte forms"},
      {"\xF4\x8F\xBF\xBF"sv, true, "U+10FFFF, the last code point"},
      {"\xEE\x80\x80"sv, true, "U+E000, just past the surrogates"},
      {"\xc0\xaf"sv, false, "overlong two-byte form"},
      {"\xe0\x80\xaf"sv, false, "overlong three-byte form"},
      {"\xf0\x80\x80\xaf"sv, false, "overlong four-byte form"},
      {"\xed\xa0\x80"sv, false, "a surrogate"},
      {"\xf4\x90\x80\x80"sv, false, "past U+10FFFF"},
      {"\xf5\x80\x80\x80"sv, false, "lead byte past F4"},
      {"\xe2\x9c"sv, false, "truncated at the end"},
      {"\xe2\x9c!"sv, false, "continuation replaced by ASCII"},
      {"\x80"sv, false, "a lone continuation byte"},
      {"\xff"sv, false, "a byte never used"},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
}

TEST(Utf8, DecodesAndEncodesCodePointsAlike) {
  // The list holds each point where the encoded length changes, plus the edges around the
  // surrogate range. Both the length and the round trip are checked at every step.
  const std::uint32_t code_points[] = {0x0,    0x41,   0x7F,   0x80,   0x7FF,   0x800,
                                       0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  for (const std::uint32_t expected : code_points) {
    std::string text;
    append_utf8(text, expected);
    // For example, 0x7FF needs 2 bytes and 0x800 needs 3.
    const std::size_t length = expected < 0x80      ? 1
                               : expected < 0x800   ? 2
                               : expected < 0x10000 ? 3
                                                    : 4;
    EXPECT_EQ(text.size(), length) << expected;
    std::size_t pos = 0;
    std::uint32_t decoded = 0;
    ASSERT_TRUE(next_code_point(text, pos, decoded)) << expected;
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(pos, text.size());
  }
}

TEST(Utf8, NextCodePointStopsAtTheFirstMalformedOne) {
  const std::string text = "a\xC3\xA9\xE2\x9C";
  std::size_t pos = 0;
  std::uint32_t code_point = 0;
  ASSERT_TRUE(next_code_point(text, pos, code_point));
  EXPECT_EQ(code_point, 0x61u);
  ASSERT_TRUE(next_code_point(text, pos, code_point));
  EXPECT_EQ(code_point, 0xE9u);
  EXPECT_EQ(pos, 3u);
  // The last two bytes start a three-byte form that is cut off, so decoding fails.
  EXPECT_FALSE(next_code_point(text, pos, code_point));
  EXPECT_EQ(pos, 3u);  // left where the bad form starts
}

}  // namespace
}  // namespace vh
