#include "host/plugins/http/url_scope.hpp"

#include <gtest/gtest.h>

namespace vh::host::plugins {
namespace {

CommandScope http_scope() {
  CommandScope scope;
  scope.allow = {Json{{"url", "https://varnholt.kestrune.com/**"}},
                 Json{{"url", "http://localhost:**"}}, Json{{"url", "https://*.pcloud.com/**"}}};
  return scope;
}

struct Case {
  const char* url;
  bool allowed;
};

TEST(UrlScope, TheHttpGrantAdmitsOnlyItsThreeHosts) {
  const Case cases[] = {
      // The requests the page makes.
      {"https://varnholt.kestrune.com/api?action=getGames", true},
      {"https://varnholt.kestrune.com/", true},
      {"https://varnholt.kestrune.com", true},
      {"https://api.pcloud.com/getpublinkdownload?code=abc", true},
      {"https://eapi.pcloud.com/x#frag", true},
      {"https://a.b.pcloud.com/deep/path", true},
      {"http://localhost:1420/", true},
      {"http://localhost:8080/api?action=getGames", true},
      {"http://localhost/", true},
      {"https://varnholt.kestrune.com:443/api", true},
      // Upper case in scheme and host is the same address.
      {"HTTPS://VARNHOLT.Kestrune.COM/api", true},
      // Other hosts.
      {"https://images.example.com/cover.png", false},
      {"https://kestrune.com/", false},
      {"https://evil.com/varnholt.kestrune.com/", false},
      // User information that hides the real host, or a fragment that makes it look allowed.
      {"https://varnholt.kestrune.com@evil.com/", false},
      {"https://evil.com#@varnholt.kestrune.com/", false},
      {"https://evil.com?@varnholt.kestrune.com/", false},
      {"https://user:pw@varnholt.kestrune.com/", false},
      // Hosts that only end like the allowed domain, and the bare domain of a "*." pattern.
      {"https://evilpcloud.com/", false},
      {"https://pcloud.com/", false},
      {"https://api.pcloud.com.evil.com/", false},
      {"https://varnholt.kestrune.com.evil.com/", false},
      // Wrong scheme for the host.
      {"http://varnholt.kestrune.com/api", false},
      {"http://api.pcloud.com/", false},
      {"https://localhost:1420/", false},
      {"ftp://varnholt.kestrune.com/", false},
      // Escapes and odd characters in the host, trailing dots, empty labels.
      {"https://varnholt%2ekestrune.com/", false},
      {"https://api%2Epcloud.com/", false},
      {"https://varnholt.kestrune.com./", false},
      {"https://api.pcloud.com./", false},
      {"https://.pcloud.com/", false},
      {"https://api..pcloud.com/", false},
      {"https://varnholt.kestrune.com\\@evil.com/", false},
      {"https://varnholt.kestrune.com /", false},
      // Explicit ports the pattern does not name.
      {"https://varnholt.kestrune.com:8443/", false},
      {"https://api.pcloud.com:80/", false},
      {"http://localhost:0/", false},
      {"http://localhost:99999/", false},
      {"http://localhost:/", false},
      // Not URLs at all.
      {"", false},
      {"varnholt.kestrune.com/api", false},
      {"https:varnholt.kestrune.com/api", false},
      {"https:///api", false},
  };
  const CommandScope scope = http_scope();
  for (const Case& c : cases) EXPECT_EQ(url_in_scope(scope, c.url), c.allowed) << c.url;
}

TEST(UrlScope, ADenyPatternOverrulesAnAllowOne) {
  CommandScope scope = http_scope();
  scope.deny = {Json{{"url", "https://secret.pcloud.com/**"}}};
  EXPECT_TRUE(url_in_scope(scope, "https://api.pcloud.com/x"));
  EXPECT_FALSE(url_in_scope(scope, "https://secret.pcloud.com/x"));
}

TEST(UrlScope, EmptyScopeAdmitsNothing) {
  EXPECT_FALSE(url_in_scope(CommandScope{}, "https://varnholt.kestrune.com/"));
}

TEST(UrlScope, PathWildcardsStopAtSlashesUnlessDoubled) {
  const auto url = net::Url::parse_strict("https://h.example/a/b/c");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url_matches_pattern(*url, "https://h.example/a/**"));
  EXPECT_FALSE(url_matches_pattern(*url, "https://h.example/a/*"));
  EXPECT_TRUE(url_matches_pattern(*url, "https://h.example/a/*/c"));
  EXPECT_FALSE(url_matches_pattern(*url, "https://h.example/"));
}

}  // namespace
}  // namespace vh::host::plugins
