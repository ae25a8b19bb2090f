#include "base/lossy_utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vh {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string replaced(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += kReplacement;
  return text;
}

// Each longest invalid prefix becomes one U+FFFD, and the replies' JSON writer, which replaces as
// it writes, gives the same text: the page sees one form of a bad name whichever way it comes.
TEST(LossyUtf8, ReplacesEachLongestInvalidPrefixAsTheJsonWriterDoes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::string shown;
    const char* what;
  };
  const Case cases[] = {
      {""sv, "", "empty"},
      {"a\0b"sv, std::string("a\0b", 3), "NUL kept"},
      {"Mise \xC3\xA0 jour \xE2\x9C\x93 \xF0\x9F\x98\x80"sv,
       "Mise \xC3\xA0 jour \xE2\x9C\x93 \xF0\x9F\x98\x80", "two-, three- and four-byte forms"},
      {"\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF", "U+10FFFF"},
      {"\xC0\xAF"sv, replaced(2), "overlong two-byte form: C0 never starts one"},
      {"\xC1\xBF"sv, replaced(2), "overlong two-byte form with C1"},
      {"\xE0\x80\xAF"sv, replaced(3), "overlong three-byte form"},
      {"\xF0\x80\x80\xAF"sv, replaced(4), "overlong four-byte form"},
      {"\xED\xA0\x80"sv, replaced(3), "a high surrogate"},
      {"\xED\xBF\xBF"sv, replaced(3), "a low surrogate"},
      {"\xF4\x90\x80\x80"sv, replaced(4), "past U+10FFFF"},
      {"\xF5\x80\x80\x80"sv, replaced(4), "lead byte F5"},
      {"\xF8\x88\x80\x80\x80"sv, replaced(5), "five-byte lead"},
      {"\xFE\xFF"sv, replaced(2), "FE and FF"},
      {"\x80\xBF"sv, replaced(2), "lone continuation bytes"},
      {"\xE2\x82"sv, replaced(1), "three-byte form cut at the end"},
      {"\xF0\x9F\x98"sv, replaced(1), "four-byte form cut at the end"},
      {"\xE2\x82x"sv, kReplacement + std::string("x"), "three-byte form cut by ASCII"},
      {"\xF0\x9F\x98\xC3\xA9"sv, kReplacement + std::string("\xC3\xA9"),
       "four-byte form cut by a valid two-byte one"},
      {"\xC3\xC3\xA9"sv, kReplacement + std::string("\xC3\xA9"), "lead followed by a lead"},
      {"a\xFF"
       "b/\xE0\xA0\x80\xED\x9F\xBF"sv,
       "a" + std::string(kReplacement) + "b/\xE0\xA0\x80\xED\x9F\xBF",
       "mixed, with the edges of E0 and ED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lossy_utf8(c.bytes), c.shown);
    EXPECT_EQ(Json(lossy_utf8(c.bytes)).dump(),
              Json(std::string(c.bytes)).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

TEST(LossyUtf8, UndecodablePathsAreShownWithReplacementCharacters) {
  EXPECT_EQ(lossy_utf8("ok/\xC3\xA9t\xC3\xA9"), "ok/\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Long ASCII runs are scanned a word at a time: a byte outside ASCII at every place in and after
// a word is still found, and a reused text holds only the new path.
TEST(LossyUtf8, LongPathsAreShownByteForByteWhereverTheirBytesFallInAWord) {
  std::string shown = std::string(3000, 'x');
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string ascii(at, 'a');
    SCOPED_TRACE(at);
    lossy_utf8_into(ascii + "\xC3\xA9/" + ascii + "\xFF" + ascii, shown);
    EXPECT_EQ(shown, ascii + "\xC3\xA9/" + ascii + "\xEF\xBF\xBD" + ascii);
    lossy_utf8_into(ascii + "\xE2\x82", shown);
    EXPECT_EQ(shown, ascii + "\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace vh
