#include "net/url.hpp"

#include <gtest/gtest.h>

namespace vh::net {
namespace {

// Every address that the scope checks, the updater and the download were tested with, read both
// ways. The strict reading is what every scope judges; libcurl's is what a transfer requests.
// Where they differ, the strict reading refuses, or keeps the text as written.
TEST(Url, BothReadingsOfEveryAddressTheChecksKnow) {
  struct Case {
    const char* text;
    const char* strict;   // text() of the strict reading; null: refused
    const char* libcurl;  // text() of libcurl's reading; null: refused
  };
  const Case cases[] = {
      // Addresses the page and the services use.
      {"https://varnholt.kestrune.com/api?action=getGames",
       "https://varnholt.kestrune.com/api?action=getGames",
       "https://varnholt.kestrune.com/api?action=getGames"},
      {"https://varnholt.kestrune.com", "https://varnholt.kestrune.com/",
       "https://varnholt.kestrune.com/"},
      {"https://api.pcloud.com/getpublinkdownload?code=abc",
       "https://api.pcloud.com/getpublinkdownload?code=abc",
       "https://api.pcloud.com/getpublinkdownload?code=abc"},
      {"http://localhost:1420/", "http://localhost:1420/", "http://localhost:1420/"},
      {"https://varnholt.kestrune.com:443/api", "https://varnholt.kestrune.com:443/api",
       "https://varnholt.kestrune.com:443/api"},
      {"https://h/api/?action=getUpdate", "https://h/api/?action=getUpdate",
       "https://h/api/?action=getUpdate"},
      {"http://example.com/game.tar.zst", "http://example.com/game.tar.zst",
       "http://example.com/game.tar.zst"},
      // Case: the strict reading lowers scheme and host, libcurl the scheme only.
      {"HTTPS://VARNHOLT.Kestrune.COM/api", "https://varnholt.kestrune.com/api",
       "https://VARNHOLT.Kestrune.COM/api"},
      // Fragments: never requested; the strict text drops them.
      {"https://eapi.pcloud.com/x#frag", "https://eapi.pcloud.com/x",
       "https://eapi.pcloud.com/x#frag"},
      {"https://example.com:8443/a?b=c#d", "https://example.com:8443/a?b=c",
       "https://example.com:8443/a?b=c#d"},
      {"https://evil.com#@varnholt.kestrune.com/", "https://evil.com/",
       "https://evil.com/#@varnholt.kestrune.com/"},
      {"https://evil.com?@varnholt.kestrune.com/", "https://evil.com/?@varnholt.kestrune.com/",
       "https://evil.com/?@varnholt.kestrune.com/"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "http://[::1]:8080/x"},
      // User information hides the real host: libcurl connects to evil.com.
      {"https://varnholt.kestrune.com@evil.com/", nullptr,
       "https://varnholt.kestrune.com@evil.com/"},
      {"https://user:pw@varnholt.kestrune.com/", nullptr, "https://user:pw@varnholt.kestrune.com/"},
      {"https://varnholt.kestrune.com\\@evil.com/", nullptr,
       "https://varnholt.kestrune.com\\@evil.com/"},
      // Escapes libcurl decodes, dots and empty labels it keeps.
      {"https://varnholt%2ekestrune.com/", nullptr, "https://varnholt.kestrune.com/"},
      {"https://varnholt.kestrune.com./", nullptr, "https://varnholt.kestrune.com./"},
      {"https://.pcloud.com/", nullptr, "https://.pcloud.com/"},
      {"https://api..pcloud.com/", nullptr, "https://api..pcloud.com/"},
      // Ports: zero and an empty one are libcurl's, never the strict reading's.
      {"http://localhost:0/", nullptr, "http://localhost:0/"},
      {"http://localhost:/", nullptr, "http://localhost/"},
      {"http://localhost:99999/", nullptr, nullptr},
      // A missing host that libcurl fills from the path.
      {"https:///api", nullptr, "https://api/"},
      // Numeric hosts libcurl rewrites, and dot segments it removes: the strict reading keeps
      // the text as written, which is what the scope patterns are compared with.
      {"http://127.1/", "http://127.1/", "http://127.0.0.1/"},
      {"https://h/a/../b", "https://h/a/../b", "https://h/b"},
      // Not URLs for either reading.
      {"https://varnholt.kestrune.com /", nullptr, nullptr},
      {"https://exa mple.com/", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"varnholt.kestrune.com/api", nullptr, nullptr},
      {"https:varnholt.kestrune.com/api", nullptr, nullptr},
      {"/usr/bin/xterm", nullptr, nullptr},
      {"-e", nullptr, nullptr},
      // Other schemes: the strict reading keeps non-hierarchical ones whole.
      {"ftp://example.com/x", "ftp://example.com/x", "ftp://example.com/x"},
      {"smb://server/share", "smb://server/share", "smb://server/share"},
      {"file://localhost/home", "file://localhost/home", "file:///home"},
      {"file:///etc/passwd", nullptr, "file:///etc/passwd"},
      {"mailto:support@kestrune.com", "mailto:support@kestrune.com", nullptr},
      {"tel:+33123456789", "tel:+33123456789", nullptr},
      {"javascript:alert(1)", "javascript:alert(1)", nullptr},
      {"mailto:", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto strict = Url::parse_strict(c.text);
    EXPECT_EQ(strict.has_value(), c.strict != nullptr);
    if (strict && c.strict) {
      EXPECT_EQ(strict->text(), c.strict);
    }
    const auto read = Url::parse(c.text);
    EXPECT_EQ(read.ok(), c.libcurl != nullptr) << (read.ok() ? read->text() : read.error());
    if (read && c.libcurl) {
      EXPECT_EQ(read->text(), c.libcurl);
    }
  }
}

TEST(Url, PartsOfTheStrictReading) {
  const auto url = Url::parse_strict("HTTPS://Api.PCloud.com:8443/Path?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->hierarchical());
  EXPECT_EQ(url->host(), "api.pcloud.com");
  EXPECT_EQ(url->port(), 8443u);
  EXPECT_EQ(url->path(), "/Path");
  EXPECT_EQ(url->query(), "?q=1");
  EXPECT_EQ(url->text(), "https://api.pcloud.com:8443/Path?q=1");
  EXPECT_EQ(url->written(), "HTTPS://Api.PCloud.com:8443/Path?q=1#frag");

  const auto ipv6 = Url::parse_strict("http://[::FFFF:127.0.0.1]/");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->host(), "[::ffff:127.0.0.1]");
  EXPECT_EQ(ipv6->authority(), "[::ffff:127.0.0.1]:80");

  const auto mail = Url::parse_strict("mailto:support@kestrune.com");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->hierarchical());
  EXPECT_EQ(mail->opaque(), "support@kestrune.com");
  EXPECT_EQ(mail->effective_port(), 0u);
}

TEST(Url, PartsOfLibcurlsReading) {
  const auto url = Url::parse("HTTPS://User@Example.COM/a/b?c=d#e");
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_FALSE(url->port());
  EXPECT_EQ(url->effective_port(), 443u);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "?c=d");
  EXPECT_EQ(url->authority(), "example.com:443");

  const auto zero = Url::parse("http://h:0/");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero->port(), 0u);
  EXPECT_EQ(zero->authority(), "h:0");
}

// The updater passes these on as they are: the prefix and libcurl's words.
TEST(Url, LibcurlsRefusalIsAParserError) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"https://exa mple.com/", "URL parser error: Bad hostname"},
      {"", "URL parser error: Bad scheme"},
      {"http://", "URL parser error: No host part in the URL"},
      {"http://localhost:99999/",
       "URL parser error: Port number was not a decimal number between 0 and 65535"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_FALSE(url.ok()) << c.text;
    EXPECT_EQ(url.error(), c.error) << c.text;
  }
}

TEST(Url, PortsAreOneToFiveDigitsFromOneTo65535) {
  EXPECT_EQ(parse_port("1"), 1u);
  EXPECT_EQ(parse_port("08080"), 8080u);
  EXPECT_EQ(parse_port("65535"), 65535u);
  for (const char* bad : {"", "0", "65536", "123456", "8o", "-1", "+80", " 80"}) {
    EXPECT_FALSE(parse_port(bad)) << bad;
  }
}

}  // namespace
}  // namespace vh::net
