/*
 * Tests how JSON call arguments are bound into a struct through the field list that the struct's
 * static fields() returns, and the exact error text for every wrong input. A struct names its
 * members in a tuple of field and optional_field entries. bind_args reads them with the matching
 * ArgReader and reports the first failure in listed order, prefixed with the key and the command
 * name. Each reader's refusal text equals invalid_type_message for the value found and the kind
 * expected.
 */
#include "host/args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vh::host {
namespace {

// One field of every kind the binder reads, and a nested struct with a defaulted field.
struct Inner {
  // The errors for this struct read "expected struct Inner", which is the same name as kName.
  static constexpr char kName[] = "Inner";
  std::string name;
  bool flag = true;
  // Because "flag" uses optional_field, it may be absent or null and then keeps its default of
  // true. "name" is required, so an empty object fails with "missing field `name`".
  static auto fields() {
    return std::tuple{field("name", &Inner::name), optional_field("flag", &Inner::flag)};
  }
};

struct Everything {
  std::string text;
  std::uint32_t rid = 0;
  bool on = false;
  Inner inner;
  std::vector<std::string> list;
  std::optional<std::uint64_t> timeout;
  // The listed order decides which bad field an error names. "timeout" is listed with field, yet
  // an absent or null value still binds and leaves it empty, because its member is a
  // std::optional.
  static auto fields() {
    return std::tuple{field("text", &Everything::text), field("rid", &Everything::rid),
                      field("on", &Everything::on),     field("inner", &Everything::inner),
                      field("list", &Everything::list), field("timeout", &Everything::timeout)};
  }
};

// A fully valid argument object. Each wrong case below changes just one key of it, so the error
// can only come from that key.
Json valid_args() {
  return Json{{"text", "t"},        {"rid", 7},       {"on", true}, {"inner", {{"name", "n"}}},
              {"list", {"a", "b"}}, {"timeout", 1500}};
}

// Replaces or adds one key in a fresh copy of the valid arguments.
Json with(const char* key, Json value) {
  Json args = valid_args();
  args[key] = std::move(value);
  return args;
}

// Removes one key from a fresh copy of the valid arguments.
Json without(const char* key) {
  Json args = valid_args();
  args.erase(key);
  return args;
}

// The first binding checks every member kind at once; the loop after it varies one key per pass.
TEST(ArgBinder, ReadsEveryKindAndKeepsDefaults) {
  auto bound = bind_args<Everything>(valid_args(), "probe");
  ASSERT_TRUE(bound.ok()) << bound.error();
  EXPECT_EQ(bound->text, "t");
  EXPECT_EQ(bound->rid, 7u);
  EXPECT_TRUE(bound->on);
  EXPECT_EQ(bound->inner.name, "n");
  EXPECT_TRUE(bound->inner.flag);  // absent: the default stays
  EXPECT_EQ(bound->list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bound->timeout, 1500u);

  // Optional fields may be absent or null; extra keys are not looked at.
  for (const Json& args : {without("timeout"), with("timeout", nullptr), with("extra", {1, 2})}) {
    auto again = bind_args<Everything>(args, "probe");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->timeout.has_value(), args.contains("timeout") && !args["timeout"].is_null());
  }
  auto no_flag = bind_args<Everything>(with("inner", {{"name", "n"}, {"flag", nullptr}}), "probe");
  ASSERT_TRUE(no_flag.ok());
  EXPECT_TRUE(no_flag->inner.flag);
  // NoArgs reads no key, so even a bytes payload binds.
  EXPECT_TRUE(bind_args<NoArgs>(std::vector<std::uint8_t>{1}, "probe").ok());  // reads no key
}

TEST(ArgBinder, EachWrongInputHasItsExactTextAndNeverThrows) {
  struct Case {
    // Holds either a Json value or a byte vector, as the std::get_if in the loop shows.
    InvokeBody body;
    std::string reason;  // after "invalid args `<key>` for command `probe`: "
    std::string key;
  };
  const std::string u32_max = std::to_string(std::numeric_limits<std::uint32_t>::max());
  // Numbers are matched by JSON kind, not by value. 2.0 is a floating point and is refused for u32
  // just like 1.5, and 4294967296 is one past the u32 range. An error inside "inner" names the
  // outer key with the inner struct's own reason. Strings are quoted in the text, with their
  // quotes and backslashes escaped.
  const std::vector<Case> cases = {
      {without("text"), "command probe missing required key text", "text"},
      {with("text", nullptr), "invalid type: null, expected a string", "text"},
      {with("text", 5), "invalid type: integer `5`, expected a string", "text"},
      {with("text", {{"a", 1}}), "invalid type: map, expected a string", "text"},
      {with("rid", "x"), "invalid type: string \"x\", expected u32", "rid"},
      {with("rid", -1), "invalid type: integer `-1`, expected u32", "rid"},
      {with("rid", 4294967296u), "invalid type: integer `4294967296`, expected u32", "rid"},
      {with("rid", 1.5), "invalid type: floating point `1.5`, expected u32", "rid"},
      {with("rid", 2.0), "invalid type: floating point `2.0`, expected u32", "rid"},
      {with("rid", true), "invalid type: boolean `true`, expected u32", "rid"},
      {with("rid", nullptr), "invalid type: null, expected u32", "rid"},
      {without("rid"), "command probe missing required key rid", "rid"},
      {with("on", "true"), "invalid type: string \"true\", expected a boolean", "on"},
      {with("on", 1), "invalid type: integer `1`, expected a boolean", "on"},
      {with("inner", "n"), "invalid type: string \"n\", expected struct Inner", "inner"},
      {with("inner", Json::array()), "invalid type: sequence, expected struct Inner", "inner"},
      {with("inner", Json::object()), "missing field `name`", "inner"},
      {with("inner", {{"name", nullptr}}), "invalid type: null, expected a string", "inner"},
      {with("inner", {{"name", "n"}, {"flag", "no"}}),
       "invalid type: string \"no\", expected a boolean", "inner"},
      {with("list", "a"), "invalid type: string \"a\", expected a sequence", "list"},
      {with("list", {{"a", 1}}), "invalid type: map, expected a sequence", "list"},
      {with("list", {"a", 1}), "invalid type: integer `1`, expected a string", "list"},
      {with("list", {"a", nullptr}), "invalid type: null, expected a string", "list"},
      {with("timeout", -5), "invalid type: integer `-5`, expected u64", "timeout"},
      {with("timeout", "1500"), "invalid type: string \"1500\", expected u64", "timeout"},
      {with("rid", "a\"b\\c"), "invalid type: string \"a\\\"b\\\\c\", expected u32", "rid"},
      // The first bad field in the listed order is the one named.
      {Json{{"rid", "x"}, {"on", "y"}}, "command probe missing required key text", "text"},
      {Json{{"text", "t"}, {"rid", "x"}, {"on", "y"}}, "invalid type: string \"x\", expected u32",
       "rid"},
      // Arguments that are not an object hold no key.
      {Json::array({"t", 7}), "command probe missing required key text", "text"},
      {Json("t"), "command probe missing required key text", "text"},
      {std::vector<std::uint8_t>{1, 2},
       "command probe expected a value for key text but the IPC call used a bytes payload", "text"},
  };
  for (const Case& c : cases) {
    const auto* json = std::get_if<Json>(&c.body);
    SCOPED_TRACE(json ? json->dump() : "bytes");
    std::optional<Result<Everything>> bound;
    // If the call threw, bound stays empty, and the assertion below ends this case instead of
    // reading an empty optional.
    EXPECT_NO_THROW(bound.emplace(bind_args<Everything>(c.body, "probe")));
    ASSERT_TRUE(bound);
    ASSERT_FALSE(bound->ok());
    // Every message starts with the key and the command in backticks, followed by the reason.
    EXPECT_EQ(bound->error(), "invalid args `" + c.key + "` for command `probe`: " + c.reason);
  }
}

// Every reader meets every kind of JSON value: each either reads it or names it, and none lets the
// JSON library throw.
TEST(ArgBinder, ReadersNameWhatTheyFoundForEveryKindOfValue) {
  // The values sit at the edges: an unsigned above the int64 range, int64 min, a huge double,
  // empty and non-ASCII text, and empty and non-empty containers.
  const Json values[] = {nullptr,
                         true,
                         false,
                         0,
                         -1,
                         4294967295u,
                         9223372036854775808u,
                         std::numeric_limits<std::int64_t>::min(),
                         0.5,
                         1e300,
                         "",
                         "é\"",
                         Json::array(),
                         Json::array({1}),
                         Json::object(),
                         Json{{"k", "v"}}};
  // A reader may accept or refuse a value. The check requires only that reading never throws, and
  // that any refusal uses the shared invalid-type text.
  const auto check = [](const Json& value, const auto& read, const char* expected) {
    SCOPED_TRACE(value.dump() + " as " + expected);
    std::optional<decltype(read(value))> result;
    EXPECT_NO_THROW(result.emplace(read(value)));
    if (result && !result->ok()) {
      EXPECT_EQ(result->error(), invalid_type_message(value, expected));
    }
  };
  for (const Json& value : values) {
    check(value, ArgReader<std::string>::read, "a string");
    check(value, ArgReader<bool>::read, "a boolean");
    check(value, ArgReader<std::uint32_t>::read, "u32");
    check(value, ArgReader<std::uint64_t>::read, "u64");
    check(value, ArgReader<std::int32_t>::read, "i32");
    check(value, ArgReader<double>::read, "f64");
    check(value, ArgReader<std::vector<std::uint32_t>>::read, "a sequence");
  }
  // An unsigned value above the int64 range is printed as unsigned, and int64 min is printed with
  // its sign, so neither value wraps.
  EXPECT_EQ(describe_json_value(9223372036854775808u), "integer `9223372036854775808`");
  EXPECT_EQ(describe_json_value(std::numeric_limits<std::int64_t>::min()),
            "integer `-9223372036854775808`");
  // i32 accepts both ends of its range exactly; one past either end is refused.
  EXPECT_EQ(ArgReader<std::int32_t>::read(-2147483648).value(), -2147483648);
  EXPECT_FALSE(ArgReader<std::int32_t>::read(2147483648u).ok());
  EXPECT_FALSE(ArgReader<std::int32_t>::read(-2147483649).ok());
  EXPECT_EQ(ArgReader<std::uint32_t>::read(4294967295u).value(), 4294967295u);
  // f64 accepts a JSON integer and widens it, so 3 reads as 3.0.
  EXPECT_EQ(ArgReader<double>::read(3).value(), 3.0);
}

}  // namespace
}  // namespace vh::host
