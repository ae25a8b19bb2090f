#include "host/json_literal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/json_nesting.hpp"

namespace vh::host {
namespace {

using test::nested;

// `text` is a std::string rather than a char pointer, so cases can hold embedded NUL bytes.
struct Case {
  const char* name;
  std::string text;
  bool plain;
};

// Each mismatch is reported with the case's name and text, so one failure does not hide the
// others.
void expect_verdicts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_json_literal(c.text), c.plain) << c.name << ": " << c.text;
  }
}

// `pairs` times an array holding an object, 2 × `pairs` levels.
std::string mixed(int pairs) {
  std::string text;
  // Each pair opens an array and an object; for example, mixed(2) gives [{"a":[{"a":1}]}], which
  // is four levels deep.
  for (int i = 0; i < pairs; ++i) text += "[{\"a\":";
  text += "1";
  for (int i = 0; i < pairs; ++i) text += "}]";
  return text;
}

// What the program sends day to day goes as code: progress records, texts with every escape
// JSON has, any character but the two line separators.
TEST(JsonLiteral, EverydayJsonGoesAsItIs) {
  // With kMaxLiteralDepth even, mixed(kMaxLiteralDepth / 2) is exactly at the bound, as is
  // nested(kMaxLiteralDepth).
  expect_verdicts({
      {"progress record",
       R"({"event":"extract-progress","id":3,"payload":{"id":"a-b","percentage":12.5,)"
       R"("current_file":"dir/файл 🎮.txt"}})",
       true},
      {"scalars", "0", true},
      {"negative zero", "-0", true},
      {"exponent", "-1.25e-3", true},
      {"capital exponent with sign", "6E+2", true},
      {"keywords", "[true,false,null]", true},
      {"empty containers", R"([{},[],""])", true},
      {"whitespace around and between", " \t\r\n[ 1 , { \"a\" : 2 } ]\n", true},
      {"every short escape", R"("q\"\\\/\b\f\n\r\t")", true},
      {"the injection text as a string is data", R"("1]);alert(1);([")", true},
      {"__proto__ as a value", R"({"a":"__proto__","b":["__proto__"]})", true},
      {"keys that only resemble it", R"({"__proto_":1,"__proto__x":2,"_proto__":3})", true},
      {"duplicate keys: the last wins either way", R"({"a":1,"a":2})", true},
      {"nesting at the bound", nested(kMaxLiteralDepth), true},
      {"arrays and objects to the bound", mixed(kMaxLiteralDepth / 2), true},
  });
}

// A text that could run as code, or that is not plain JSON, goes through JSON.parse instead.
TEST(JsonLiteral, AnythingThatCouldBeCodeOrIsNotStrictJsonIsRefused) {
  // Each text here is refused even when a JavaScript engine would accept it, as with comments,
  // holes, NaN or single quotes, because only strict JSON goes as code.
  expect_verdicts({
      {"injection", "1]);alert(1);([", false},
      {"injection after a value", R"({"a":1}]);alert(1);([{"a":1})", false},
      {"call", "alert(1)", false},
      {"identifier key", "{a:1}", false},
      {"single quotes", "'x'", false},
      {"comment", "[1/*x*/]", false},
      {"line comment", "[1]//", false},
      {"html comment opener", "[1<!--x\n]", false},
      {"two values", "[1] [2]", false},
      {"trailing comma in array", "[1,]", false},
      {"trailing comma in object", R"({"a":1,})", false},
      {"hole", "[1,,2]", false},
      {"closer too many", "[1]]", false},
      {"unclosed array", "[1,2", false},
      {"unclosed object", R"({"a":1)", false},
      {"wrong closer", R"({"a":1])", false},
      {"key without colon", R"({"a" 1})", false},
      {"unterminated string", R"("abc)", false},
      {"string ended by an escaped quote", R"("ab\")", false},
      {"unknown escape", R"("a\x41")", false},
      {"leading zero", "01", false},
      {"bare dot", "1.", false},
      {"dot first", ".5", false},
      {"plus sign", "+1", false},
      {"empty exponent", "1e", false},
      {"NaN", "NaN", false},
      {"Infinity", "-Infinity", false},
      {"undefined", "undefined", false},
      {"cut keyword", "tru", false},
      {"keyword too long", "nulll", false},
      {"empty", "", false},
      {"whitespace only", "  ", false},
      {"raw tab in a string", "\"a\tb\"", false},
      {"raw line feed in a string", "\"a\nb\"", false},
      {"raw NUL", std::string("[\"a\0b\"]", 7), false},
      {"NUL outside a string", std::string("[1\0]", 4), false},
  });
}

// An object literal's "__proto__" key sets the prototype where JSON.parse makes a property; an
// escape can spell the key, so no \u escape goes as code at all.
TEST(JsonLiteral, AProtoKeyInAnySpellingIsRefused) {
  // Both a raw "__proto__" key and one spelled with escapes are refused, while "__proto__" as a
  // value or a near-miss key is accepted above.
  expect_verdicts({
      {"plain", R"({"__proto__":{"polluted":1}})", false},
      {"null prototype", R"({"__proto__":null})", false},
      {"deep inside", R"([1,{"a":[{"b":{"__proto__":[]}}]}])", false},
      {"after other keys", R"({"a":1,"__proto__":2})", false},
      {"twice", R"({"__proto__":{},"__proto__":{}})", false},
      {"escaped underscore", R"({"\u005f_proto__":{}})", false},
      {"escaped letter", R"({"__pr\u006fto__":{}})", false},
      {"any \\u escape in a value", R"({"a":"\u0041"})", false},
  });
}

// Only well-formed UTF-8 goes as code, and never the line separators.
TEST(JsonLiteral, BrokenUnicodeAndLineSeparatorsAreRefused) {
  // The accepted neighbours E2 80 A7 and E2 80 AA show that only the two separators are refused,
  // not the whole range around them.
  expect_verdicts({
      {"U+2028 raw", "\"a\xE2\x80\xA8z\"", false},
      {"U+2029 raw", "\"a\xE2\x80\xA9z\"", false},
      {"U+2028 escaped", R"("a\u2028z")", false},
      {"lone surrogate escaped", R"("\ud800")", false},
      {"lone surrogate raw", "\"\xED\xA0\x80\"", false},
      {"overlong slash", "\"\xC0\xAF\"", false},
      {"overlong three bytes", "\"\xE0\x80\xAF\"", false},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", false},
      {"stray continuation byte", "\"\x80\"", false},
      {"invalid byte", "\"\xFF\"", false},
      {"cut sequence at the end", "\"\xE2\x80", false},
      {"cut sequence before the quote", "\"\xE2\x80\"", false},
      {"neighbours of the separators", "\"\xE2\x80\xA7\xE2\x80\xAA\"", true},
      {"four bytes", "\"\xF0\x9F\x8E\xAE\"", true},
      {"highest code point", "\"\xF4\x8F\xBF\xBF\"", true},
      {"non-ASCII outside a string", std::string("[1,\xC2\xA0") + "2]", false},
  });
}

TEST(JsonLiteral, NestingBeyondTheBoundIsRefusedWithoutHarm) {
  // Depth is the deepest point, not a total: two siblings at the bound minus one inside one array
  // reach only the bound, and brackets inside a string are not counted.
  expect_verdicts({
      {"one beyond", nested(kMaxLiteralDepth + 1), false},
      {"arrays and objects beyond", mixed(kMaxLiteralDepth / 2 + 1), false},
      {"far beyond and unclosed", std::string(1'000'000, '['), false},
      {"siblings do not add up",
       "[" + nested(kMaxLiteralDepth - 1) + "," + nested(kMaxLiteralDepth - 1) + "]", true},
      {"brackets in a string do not count", "[\"" + nested(500) + "\"]", true},
  });
}

}  // namespace
}  // namespace vh::host
