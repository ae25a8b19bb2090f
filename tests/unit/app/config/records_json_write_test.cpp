/*
 * Pins the exact text the JSON writers produce, so every check compares whole output strings. Two
 * parameterized tables cover float and string formatting, each appending to an empty string.
 * Direct checks then cover the compact record writers and the indented config writer. The last
 * test feeds both config forms to parse_app_config and requires the result to write the same
 * compact text as the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/config/json_writer.hpp"
#include "app/config/records_json.hpp"

namespace vh {
namespace {

// One row of the float table: the input and the complete text expected after appending it to an
// empty string.
struct FloatCase {
  float value;
  const char* text;
};

class FloatForm : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatForm, WritesShortestRoundTripInItsPlace) {
  // Starting empty makes the comparison cover everything append_json_f32 adds, so a stray
  // separator or prefix fails.
  std::string out;
  append_json_f32(out, GetParam().value);
  EXPECT_EQ(out, GetParam().text);
}

// Whole numbers keep ".0" (50 gives "50.0") and negative zero keeps its sign. 1e12 is written out
// in full while 1e13 switches to "1e13". Small values stay positional down to 0.0000015, but 1e-7
// becomes "1e-7", with no "+" and no ".0" in exponent forms. NaN and both infinities become null.
// The 512/900*100 row is the same percentage the active-download check expects below.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatForm,
    ::testing::Values(FloatCase{50.0f, "50.0"}, FloatCase{100.0f, "100.0"}, FloatCase{0.0f, "0.0"},
                      FloatCase{-0.0f, "-0.0"}, FloatCase{12.5f, "12.5"},
                      FloatCase{-12.5f, "-12.5"}, FloatCase{100.0f / 3.0f, "33.333332"},
                      FloatCase{512.0f / 900.0f * 100.0f, "56.88889"},
                      FloatCase{0.00001f, "0.00001"}, FloatCase{0.000001f, "0.000001"},
                      FloatCase{0.0000015f, "0.0000015"}, FloatCase{0.0000001f, "1e-7"},
                      FloatCase{0.5f, "0.5"}, FloatCase{1e12f, "1000000000000.0"},
                      FloatCase{1e13f, "1e13"}, FloatCase{1.5e13f, "1.5e13"},
                      FloatCase{std::numeric_limits<float>::max(), "3.4028235e38"},
                      FloatCase{std::numeric_limits<float>::denorm_min(), "1e-45"},
                      FloatCase{std::numeric_limits<float>::quiet_NaN(), "null"},
                      FloatCase{std::numeric_limits<float>::infinity(), "null"},
                      FloatCase{-std::numeric_limits<float>::infinity(), "null"}));

// One row of the string table: raw text and its complete quoted JSON form.
struct StringCase {
  std::string text;
  const char* json;
};

class StringForm : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringForm, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_json_string(out, GetParam().text);
  EXPECT_EQ(out, GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Table, StringForm,
                         ::testing::Values(StringCase{"", "\"\""},
                                           StringCase{"D:\\Games", "\"D:\\\\Games\""},
                                           StringCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                                           StringCase{"a\tb", "\"a\\tb\""},
                                           StringCase{"\b\f\n\r", "\"\\b\\f\\n\\r\""},
                                           StringCase{std::string("\x01", 1), "\"\\u0001\""},
                                           StringCase{std::string("\x1b", 1), "\"\\u001b\""},
                                           StringCase{std::string("\0", 1), "\"\\u0000\""},
                                           StringCase{"\x7f/é€😀", "\"\x7f/é€😀\""}));

TEST(RecordWriters, CompactFormsByteForByte) {
  // Compact form puts no whitespace anywhere and writes fields in a fixed order.
  EXPECT_EQ(download_progress_to_json("download-progress", {"g1", 512, 900}).json,
            R"({"id":"g1","downloaded":512,"total":900})");
  const auto extract =
      extract_progress_to_json("extract-progress", {"g1", "data/level1.pak", 42.5f});
  // The event name passed in comes back unchanged beside the JSON.
  EXPECT_EQ(extract.event, "extract-progress");
  EXPECT_EQ(extract.json, R"({"id":"g1","current_file":"data/level1.pak","percentage":42.5})");

  // The percentage is computed the same way as in the float table, so it must print as "56.88889".
  const ActiveDownload downloading{"g1", DownloadStatus::Downloading, 512, 900,
                                   512.0f / 900.0f * 100.0f};
  // The largest uint64 must print as full decimal digits, not through a float. The NaN percentage
  // must print as null, and the status enum prints as its name.
  const ActiveDownload extracting{"g2", DownloadStatus::Extracting, 0,
                                  std::numeric_limits<std::uint64_t>::max(), NAN};
  EXPECT_EQ(
      write_active_download_list({downloading, extracting}),
      R"([{"id":"g1","status":"Downloading","downloaded":512,"total":900,"percentage":56.88889},)"
      R"({"id":"g2","status":"Extracting","downloaded":0,"total":18446744073709551615,"percentage":null}])");
  // An empty list is just the two brackets.
  EXPECT_EQ(write_active_download_list({}), "[]");

  // Each backslash of a Windows path is doubled in the output; the raw literals show the JSON text
  // itself.
  const AppConfig one_game{"D:\\Games", {{"g1", "D:\\Games\\Test_Game"}}};
  EXPECT_EQ(
      write_app_config(one_game),
      R"({"default_install_path":"D:\\Games","installed_games":[{"uuid":"g1","path":"D:\\Games\\Test_Game"}]})");
  // A default config still writes both keys, with an empty string and an empty array.
  EXPECT_EQ(write_app_config(AppConfig{}), R"({"default_install_path":"","installed_games":[]})");
}

TEST(RecordWriters, IndentedConfigWithoutGamesHasFourLines) {
  // Indentation is two spaces per level with ": " after keys and no trailing newline; an empty
  // game list stays "[]" on its line.
  EXPECT_EQ(write_app_config_pretty(AppConfig{"/games", {}}),
            "{\n"
            "  \"default_install_path\": \"/games\",\n"
            "  \"installed_games\": []\n"
            "}");
}

TEST(RecordWriters, IndentedConfigWithGames) {
  // The tab in the second path shows that escaping still applies inside indented output.
  const AppConfig config{"/games", {{"g1", "/games/One"}, {"g2", "/games/Two\t2"}}};
  EXPECT_EQ(write_app_config_pretty(config),
            "{\n"
            "  \"default_install_path\": \"/games\",\n"
            "  \"installed_games\": [\n"
            "    {\n"
            "      \"uuid\": \"g1\",\n"
            "      \"path\": \"/games/One\"\n"
            "    },\n"
            "    {\n"
            "      \"uuid\": \"g2\",\n"
            "      \"path\": \"/games/Two\\t2\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(RecordWriters, WrittenConfigReadsBackUnchanged) {
  // Quote, backslash, non-ASCII, a control byte, a newline inside a key and an empty path all have
  // to survive parsing.
  const AppConfig config{"D:\\Games \"é\"\x01", {{"g1", "/a/b"}, {"g\n2", ""}}};
  for (const auto& text : {write_app_config(config), write_app_config_pretty(config)}) {
    const auto back = parse_app_config(text);
    ASSERT_TRUE(back.ok()) << back.error();
    // Comparing compact rewrites rather than texts lets the indented form differ in layout while
    // carrying the same content.
    EXPECT_EQ(write_app_config(back.value()), write_app_config(config));
  }
}

}  // namespace
}  // namespace vh
