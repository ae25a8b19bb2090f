#include "base/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../support/json_nesting.hpp"

namespace vh::host {
namespace {

using test::nested;

// Only nesting that the parser would build counts: brackets inside strings are text, and an
// escaped quote does not end a string while an escaped backslash before a quote does.
TEST(JsonDepth, CountsOnlyTheNestingTheParserWouldBuild) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::string deep_text = "\"" + nested(200) + "\"";
  const Case cases[] = {
      {"scalar", "42", true},
      {"at the limit", nested(128), true},
      {"one beyond", nested(129), false},
      {"objects count", std::string(128, '{') + "\"a\":{" + std::string(129, '}'), false},
      {"objects and arrays mixed", "{\"a\":" + nested(127) + "}", true},
      {"brackets in a string", nested(127, deep_text), true},
      {"escaped quote stays in the string", nested(1, "\"\\\"" + nested(200) + "\""), true},
      {"escaped backslash ends the string", "[\"\\\\\"" + nested(128) + "]", false},
      {"closers first do not hide what follows", "]]]]" + nested(129), false},
      {"siblings do not add up", "[" + nested(127) + "," + nested(127) + "]", true},
      {"deep far beyond", nested(200000), false},
  };
  for (const Case& c : cases) {
    const Status status = check_json_depth(c.text);
    EXPECT_EQ(status.ok(), c.accepted) << c.name;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), "JSON nested deeper than 128 levels") << c.name;
    }
  }
}

}  // namespace
}  // namespace vh::host
