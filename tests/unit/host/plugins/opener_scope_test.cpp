/*
 * Tests the opener's scope checks. opener_url_allowed matches a url against the "url" entries of a
 * CommandScope, and the tests expect the four schemes mailto, tel, http and https. The checks
 * refuse file addresses even when a pattern names them, and refuse user info, spaces and an empty
 * mailto. opener_path_allowed needs a "path" entry, so the url-only scope admits no path, and a
 * path that climbs with ".." is refused.
 */
#include "host/plugins/opener/opener_scope.hpp"

#include <gtest/gtest.h>

namespace vh::host::plugins {
namespace {

CommandScope opener_scope() {
  CommandScope scope;
  scope.allow = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                 Json{{"url", "https://*"}}};
  return scope;
}

TEST(OpenerScope, AdmitsTheFourSchemesAndNothingElse) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:support@kestrune.com", true},
      {"tel:+33123456789", true},
      {"http://example.com/", true},
      {"https://example.com:8443/a?b#c", true},
      {"HTTPS://Example.com/", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"file://localhost/home", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"-e", false},
      {"https://user@evil.com/", false},
      {"https://exa mple.com/", false},
      {"mailto:", false},
  };
  const CommandScope scope = opener_scope();
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(scope, c.url), c.allowed) << c.url;
}

TEST(OpenerScope, FileAddressesStayRefusedEvenWhenAPatternNamesThem) {
  CommandScope scope;
  scope.allow = {Json{{"url", "file:*"}}, Json{{"url", "file://**"}}};
  EXPECT_FALSE(opener_url_allowed(scope, "file:///etc/passwd"));
}

TEST(OpenerScope, PathsNeedAPathEntryAndTheProgramGrantsNone) {
  EXPECT_FALSE(opener_path_allowed(opener_scope(), "/home/user/game"));
  CommandScope scope;
  scope.allow = {Json{{"path", "/home/**"}}};
  EXPECT_TRUE(opener_path_allowed(scope, "/home/user/game"));
  EXPECT_FALSE(opener_path_allowed(scope, "/home/../etc/passwd"));
}

}  // namespace
}  // namespace vh::host::plugins
