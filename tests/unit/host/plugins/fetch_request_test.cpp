#include <gtest/gtest.h>

#include <limits>

#include "host/plugins/http/fetch_transfer.hpp"

namespace vh::host::plugins {
namespace {

CommandScope maker_scope() {
  CommandScope scope;
  scope.allow = {Json{{"url", "https://varnholt.kestrune.com/**"}}};
  return scope;
}

// The page's numbers are outside input: any size must end as a sound limit, never as a
// conversion with no defined result.
TEST(FetchRequest, TimeoutAndRedirectLimitsOfAnySizeStaySound) {
  constexpr long kMost = std::numeric_limits<long>::max();
  struct Case {
    Json value;
    std::optional<long> expected;
  };
  const Case cases[] = {
      {Json(2500), 2500},
      {Json(0), 0},
      {Json(12.9), 12},
      {Json(1e300), kMost},
      {Json(std::numeric_limits<std::uint64_t>::max()), kMost},
      {Json(-1), std::nullopt},
      {Json(-1e300), std::nullopt},
      {Json("100"), std::nullopt},
  };
  for (const Case& c : cases) {
    const Json config = {{"method", "GET"},
                         {"url", "https://varnholt.kestrune.com/api"},
                         {"connectTimeout", c.value},
                         {"maxRedirections", c.value}};
    auto request = parse_fetch_request(config, maker_scope());
    ASSERT_TRUE(request.ok()) << c.value.dump();
    EXPECT_EQ(request.value()->connect_timeout_ms, c.expected) << c.value.dump();
    EXPECT_EQ(request.value()->max_redirections, c.expected.value_or(10)) << c.value.dump();
  }
}

// Header names and values go on the wire as they are: one that would start another line, or a
// name that is not a token, is refused before any request is made.
TEST(FetchRequest, HeadersThatWouldAddALineAreRefused) {
  struct Case {
    Json headers;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{{"X-Canal", "beta"}}, ""},
      {Json::array({Json::array({"X-Canal", "beta\r\nX-Injected: yes"})}),
       "invalid header value for X-Canal"},
      {{{"X-Canal", "beta\nX-Injected: yes"}}, "invalid header value for X-Canal"},
      {{{"X-Canal", std::string("beta\0", 5)}}, "invalid header value for X-Canal"},
      {{{"X-Injected: yes\r\nX-Canal", "beta"}}, "invalid header name: X-Injected: yes\r\nX-Canal"},
      {{{"", "beta"}}, "invalid header name: "},
  };
  for (const Case& c : cases) {
    const Json config = {
        {"method", "GET"}, {"url", "https://varnholt.kestrune.com/api"}, {"headers", c.headers}};
    auto request = parse_fetch_request(config, maker_scope());
    EXPECT_EQ(request.ok() ? std::string() : request.error(), c.error) << c.headers;
  }
}

}  // namespace
}  // namespace vh::host::plugins
