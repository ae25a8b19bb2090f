/*
 * Tests how request URLs are screened before a transfer, and what text reports a failed send or
 * body read.
 */
#include "lib/engine/http_errors.hpp"

#include <gtest/gtest.h>

namespace vh::engine {
namespace {

TEST(CheckRequestUrl, OnlyHttpAndHttpsWithAHostAreRequested) {
  struct Case {
    const char* url;
    const char* error;  // null: the URL is requested
  };
  // Text that does not parse as an absolute URL with a host gives the bare "builder error". A URL
  // that parses but has a scheme other than http or https gives the longer form, which names the
  // URL. Case in the scheme or host does not matter.
  const Case cases[] = {
      {"http://example.com/game.tar.zst", nullptr},
      {"https://example.com:8443/a?b=c#d", nullptr},
      {"HTTPS://Example.COM/x", nullptr},
      {"http://[::1]:8080/x", nullptr},
      {"example.com/game.tar.zst", "builder error"},
      {"", "builder error"},
      {"http://", "builder error"},
      {"http://exa mple.com/", "builder error"},
      {"ftp://example.com/x", "builder error for url (ftp://example.com/x)"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
      {"gopher://example.com/", "builder error for url (gopher://example.com/)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto error = check_request_url(c.url);
    if (c.error == nullptr) {
      // Google Test evaluates streamed text only when the expectation fails, so the error is
      // dereferenced only when it exists.
      EXPECT_FALSE(error.has_value()) << *error;
    } else {
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(*error, c.error);
    }
  }
}

TEST(SendFailureText, NamesTheKindAndTheUrl) {
  // Only the redirect limit gets its own wording; connect failures and certificate failures share
  // the sending text.
  EXPECT_EQ(send_failure_text(CURLE_TOO_MANY_REDIRECTS, "http://h/"),
            "error following redirect for url (http://h/)");
  EXPECT_EQ(send_failure_text(CURLE_COULDNT_CONNECT, "http://h/"),
            "error sending request for url (http://h/)");
  EXPECT_EQ(send_failure_text(CURLE_PEER_FAILED_VERIFICATION, "https://h/"),
            "error sending request for url (https://h/)");
  EXPECT_EQ(body_failure_text(), "error decoding response body");
}

}  // namespace
}  // namespace vh::engine
