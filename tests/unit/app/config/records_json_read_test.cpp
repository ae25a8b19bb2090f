/*
 * Tests the configuration reader on raw text and on already-parsed values. parse_app_config
 * accepts an object with the two fields in any order, or a two-element array, and each game as an
 * object or as a [uuid, path] pair. Other keys are skipped after being checked for well-formed
 * JSON, and the first fault is reported with its line and column. The value readers give the same
 * messages without a position. outcome turns either kind of result into one string, so a single
 * expected text covers both success and failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/config/records_json.hpp"
#include "base/json.hpp"

namespace vh {
namespace {

// Either the compact form of what was read, or the message.
std::string outcome(const Result<AppConfig>& result) {
  // The compact form makes an accepted configuration comparable to the expected text however the
  // input was laid out.
  return result ? write_app_config(result.value()) : "error: " + result.error();
}

// One input text, and the string outcome must give for it.
struct ReadCase {
  std::string input;
  std::string expected;  // compact form, or "error: <message>"
};

class ConfigFromText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigFromText, ReadsOrNamesTheFirstFault) {
  // Skipped keys still get full syntax checking: a huge number or a lone surrogate is accepted
  // there, but a bad escape, a cut-off number or a truncated string is refused with its position.
  // A lone surrogate in default_install_path is refused even when other keys held one.
  EXPECT_EQ(outcome(parse_app_config(GetParam().input)), GetParam().expected);
}

// Used as both input and expected output: the compact form of the smallest accepted configuration.
const std::string kEmpty = R"({"default_install_path":"/g","installed_games":[]})";

INSTANTIATE_TEST_SUITE_P(
    Accepted, ConfigFromText,
    ::testing::Values(
        ReadCase{kEmpty, kEmpty}, ReadCase{R"(["/g",[]])", kEmpty},
        ReadCase{" \t\r\n" + kEmpty + " \n\r\t", kEmpty},
        ReadCase{R"({"x":{"a":[1,-2.5e3,{"b":null}],"c":"\u00e9"},"default_install_path":"/g",)"
                 R"("installed_games":[],"x":true})",
                 kEmpty},
        ReadCase{R"({"installed_games":[{"path":"p","uuid":"a","z":0},["b","q"]],)"
                 R"("default_install_path":"D:\\Games"})",
                 R"({"default_install_path":"D:\\Games","installed_games":)"
                 R"([{"uuid":"a","path":"p"},{"uuid":"b","path":"q"}]})"},
        ReadCase{R"({"default_install_\u0070ath":"\ud83d\ude00\/","installed_games":[]})",
                 R"({"default_install_path":"😀/","installed_games":[]})"}));

// A key other than the two fields is skipped whatever its value holds: what no number type can
// hold and lone surrogates, at any depth, in a record or in a game, and in the key itself.
INSTANTIATE_TEST_SUITE_P(
    OtherKeysWhateverTheirValue, ConfigFromText,
    ::testing::Values(
        ReadCase{R"({"x":1e400,"default_install_path":"/g","installed_games":[]})", kEmpty},
        ReadCase{R"({"x":-1e400,"default_install_path":"/g","installed_games":[]})", kEmpty},
        ReadCase{R"({"x":-123456789012345678901234567890e99999999999999999999,)"
                 R"("default_install_path":"/g","installed_games":[]})",
                 kEmpty},
        ReadCase{R"({"x":"\ud800","default_install_path":"/g","installed_games":[]})", kEmpty},
        ReadCase{R"({"x":"\udc00\ud800\u0041\ud800","default_install_path":"/g",)"
                 R"("installed_games":[]})",
                 kEmpty},
        ReadCase{R"({"x":[1e400,{"y":"\udfff","z":[-1E+400]}],"default_install_path":"/g",)"
                 R"("installed_games":[]})",
                 kEmpty},
        ReadCase{R"({"\ud800":1,"default_install_path":"/g","installed_games":[],"\udc00x":2})",
                 kEmpty},
        ReadCase{R"({"default_install_path":"/g","installed_games":[)"
                 R"({"uuid":"a","path":"p","size":1e400,"note":"\ud83d"}]})",
                 R"({"default_install_path":"/g","installed_games":[{"uuid":"a","path":"p"}]})"}));

// Skipped values must still be well-formed JSON.
INSTANTIATE_TEST_SUITE_P(
    OtherKeysMalformed, ConfigFromText,
    ::testing::Values(
        ReadCase{R"({"x":1e,"default_install_path":"/g","installed_games":[]})",
                 "error: invalid number at line 1 column 8"},
        ReadCase{R"({"x":-,"default_install_path":"/g","installed_games":[]})",
                 "error: invalid number at line 1 column 7"},
        ReadCase{R"({"x":"\ud80g","default_install_path":"/g","installed_games":[]})",
                 "error: invalid escape at line 1 column 12"},
        ReadCase{R"({"x":"\q","default_install_path":"/g","installed_games":[]})",
                 "error: invalid escape at line 1 column 8"},
        ReadCase{R"({"x":"\ud800)", "error: EOF while parsing a string at line 1 column 12"},
        ReadCase{R"({"\ud800":1e400,"default_install_path":"\ud800","installed_games":[]})",
                 "error: unexpected end of hex escape at line 1 column 46"}));

// Refusals with their positions: empty input at column 0, a byte-order mark taken as no value,
// trailing text or commas, a known field given twice, field names matched case-sensitively, wrong
// types and lengths at the top level and per game, raw control characters in strings, and a lone
// high surrogate in a known field. Nesting is refused past a limit: {"x": followed by 200 [ fails
// at column 133, on the 128th bracket, which is the 129th level counting the object.
INSTANTIATE_TEST_SUITE_P(
    Refused, ConfigFromText,
    ::testing::Values(
        ReadCase{"", "error: EOF while parsing a value at line 1 column 0"},
        ReadCase{"   ", "error: EOF while parsing a value at line 1 column 3"},
        ReadCase{"\xEF\xBB\xBF" + kEmpty, "error: expected value at line 1 column 1"},
        ReadCase{R"(["/g",[]] x)", "error: trailing characters at line 1 column 11"},
        ReadCase{R"({"default_install_path":"a","default_install_path":"b"})",
                 "error: duplicate field `default_install_path` at line 1 column 50"},
        ReadCase{R"({"Default_Install_Path":"a","installed_games":[]})",
                 "error: missing field `default_install_path` at line 1 column 48"},
        ReadCase{R"({"default_install_path":"a"})",
                 "error: missing field `installed_games` at line 1 column 27"},
        ReadCase{"{\n  \"default_install_path\": 5,\n  \"installed_games\": []\n}",
                 "error: invalid type: integer `5`, expected a string at line 2 column 27"},
        ReadCase{R"(["/g",{}])",
                 "error: invalid type: map, expected a sequence at line 1 column 6"},
        ReadCase{R"("x")",
                 "error: invalid type: string \"x\", expected struct AppConfig at line 1 column 3"},
        ReadCase{"null", "error: invalid type: null, expected struct AppConfig at line 1 column 4"},
        ReadCase{
            "true",
            "error: invalid type: boolean `true`, expected struct AppConfig at line 1 column 4"},
        ReadCase{"-3",
                 "error: invalid type: integer `-3`, expected struct AppConfig at line 1 column 2"},
        ReadCase{"1.5",
                 "error: invalid type: floating point `1.5`, expected struct AppConfig at line 1 "
                 "column 3"},
        ReadCase{"[]",
                 "error: invalid length 0, expected struct AppConfig with 2 elements at line 1 "
                 "column 1"},
        ReadCase{R"(["/g"])",
                 "error: invalid length 1, expected struct AppConfig with 2 elements at line 1 "
                 "column 5"},
        ReadCase{R"(["/g",[],5])", "error: trailing characters at line 1 column 10"},
        ReadCase{R"(["/g",[],])", "error: trailing comma at line 1 column 10"},
        ReadCase{
            R"(["/g",["x"]])",
            "error: invalid type: string \"x\", expected struct InstalledGame at line 1 column 10"},
        ReadCase{R"(["/g",[{"uuid":"a"}]])", "error: missing field `path` at line 1 column 18"},
        ReadCase{R"(["/g",[{}]])", "error: missing field `uuid` at line 1 column 8"},
        ReadCase{R"(["/g",[["a","b","c"]]])", "error: trailing characters at line 1 column 17"},
        ReadCase{R"(["/g",[["a"]]])",
                 "error: invalid length 1, expected struct InstalledGame with 2 elements at line 1 "
                 "column 11"},
        ReadCase{R"({"default_install_path":"a","installed_games":[],})",
                 "error: trailing comma at line 1 column 50"},
        ReadCase{R"({"x":tru})", "error: expected ident at line 1 column 9"},
        ReadCase{R"({"x":[1,]})", "error: trailing comma at line 1 column 9"},
        ReadCase{R"({"x":01})", "error: invalid number at line 1 column 7"},
        ReadCase{R"(["\ud800",[]])", "error: unexpected end of hex escape at line 1 column 8"},
        ReadCase{"[\"a\tb\",[]]",
                 "error: control character (\\u0000-\\u001F) found while parsing a string at line "
                 "1 column 4"},
        ReadCase{R"({"default_install_path":"a")",
                 "error: EOF while parsing an object at line 1 column 27"},
        ReadCase{R"({"x":)" + std::string(200, '['),
                 "error: recursion limit exceeded at line 1 column 133"}));

// Parses the input with Json::parse first, so only the reader's structural checks remain and
// messages carry no position.
class ConfigFromValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigFromValue, ReadsInKeyOrderWithoutPlaces) {
  const auto value = Json::parse(GetParam().input);
  // Objects go to the map reader and everything else to the array reader.
  const auto result =
      value.is_object() ? read_app_config_value_map(value) : read_app_config_value_array(value);
  // When two fields are both wrong, the one met first is reported: integer -3 before
  // installed_games' string, and path's 5 before uuid's 6 because path comes first in that object.
  EXPECT_EQ(outcome(result), GetParam().expected);
}

// The messages match the text reader's minus the position. Three array elements are refused as
// "expected fewer elements", the same text save_config returns for its argument, and a null game
// names struct InstalledGame.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigFromValue,
    ::testing::Values(
        ReadCase{kEmpty, kEmpty}, ReadCase{R"(["/g",[]])", kEmpty},
        ReadCase{
            R"({"zz":null,"default_install_path":"/g","installed_games":[{"uuid":"a","path":"p"},["b","q"]]})",
            R"({"default_install_path":"/g","installed_games":[{"uuid":"a","path":"p"},{"uuid":"b","path":"q"}]})"},
        ReadCase{"{}", "error: missing field `default_install_path`"},
        ReadCase{R"({"installed_games":[]})", "error: missing field `default_install_path`"},
        ReadCase{R"({"default_install_path":"a"})", "error: missing field `installed_games`"},
        ReadCase{R"({"default_install_path":"a","installed_games":{}})",
                 "error: invalid type: map, expected a sequence"},
        ReadCase{R"({"default_install_path":-3,"installed_games":"x"})",
                 "error: invalid type: integer `-3`, expected a string"},
        ReadCase{R"({"default_install_path":1.5,"installed_games":[]})",
                 "error: invalid type: floating point `1.5`, expected a string"},
        ReadCase{R"({"default_install_path":true,"installed_games":[]})",
                 "error: invalid type: boolean `true`, expected a string"},
        ReadCase{R"({"default_install_path":"a","installed_games":"x"})",
                 "error: invalid type: string \"x\", expected a sequence"},
        ReadCase{R"(["a",[],1])", "error: invalid length 3, expected fewer elements in array"},
        ReadCase{R"([1,[],1])", "error: invalid type: integer `1`, expected a string"},
        ReadCase{"[]", "error: invalid length 0, expected struct AppConfig with 2 elements"},
        ReadCase{R"(["a"])", "error: invalid length 1, expected struct AppConfig with 2 elements"},
        ReadCase{R"(["a",[null]])", "error: invalid type: null, expected struct InstalledGame"},
        ReadCase{R"(["a",[[]]])",
                 "error: invalid length 0, expected struct InstalledGame with 2 elements"},
        ReadCase{R"(["a",[["x","y","z"]]])",
                 "error: invalid length 3, expected fewer elements in array"},
        ReadCase{R"(["a",[{"path":5,"uuid":6}]])",
                 "error: invalid type: integer `5`, expected a string"},
        ReadCase{R"(["a",[{"path":"p"}]])", "error: missing field `uuid`"},
        ReadCase{R"(["a",[{"uuid":"u"}]])", "error: missing field `path`"}));

}  // namespace
}  // namespace vh
