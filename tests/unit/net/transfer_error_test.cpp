/*
 * Tests both ends of a transfer's error reporting. request_url admits only http and https URLs
 * with a host. transfer_error and stopped_by turn a libcurl result code, or a caller's own
 * failure, into a TransferError. For each code the tests check text(), in_body(), by_client() and
 * thrown() together, since text() names a kind and usually the URL.
 */
#include "net/transfer_error.hpp"

#include <gtest/gtest.h>

#include "net/curl.hpp"

namespace vh::net {
namespace {

TEST(RequestUrl, OnlyHttpAndHttpsWithAHostAreRequested) {
  struct Case {
    const char* url;
    const char* error;  // null: the URL is requested
  };
  // Text that does not parse gives a bare "builder error", while a URL that parses with another
  // scheme is named inside the error.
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
  // The trace names the URL, since the cases share one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = request_url(c.url);
    if (c.error == nullptr) {
      EXPECT_TRUE(url.ok()) << url.error();
    } else {
      ASSERT_FALSE(url.ok());
      EXPECT_EQ(url.error(), c.error);
    }
  }
}

TEST(TransferError, NamesTheKindAndTheUrlExceptForTheBody) {
  const struct {
    CURLcode code;
    bool after_head;
    const char* text;
  } cases[] = {
      {CURLE_TOO_MANY_REDIRECTS, false, "error following redirect for url (http://h/)"},
      {CURLE_COULDNT_CONNECT, false, "error sending request for url (http://h/)"},
      {CURLE_PEER_FAILED_VERIFICATION, false, "error sending request for url (http://h/)"},
      {CURLE_OPERATION_TIMEDOUT, false, "error sending request for url (http://h/)"},
      {CURLE_UNSUPPORTED_PROTOCOL, false, "builder error for url (http://h/)"},
      {CURLE_URL_MALFORMAT, false, "builder error for url (http://h/)"},
      {CURLE_PARTIAL_FILE, true, "error decoding response body"},
      {CURLE_RECV_ERROR, true, "error decoding response body"},
      {CURLE_OPERATION_TIMEDOUT, true, "error decoding response body"},
  };
  for (const auto& c : cases) {
    // The empty second argument stands for libcurl's error buffer holding no words of its own.
    const TransferError error = transfer_error(c.code, "", c.after_head, "http://h/");
    // Once the head has arrived, each code becomes a body error whose text names no URL. A timeout
    // therefore reads as a send error before the head and a body error after it.
    EXPECT_EQ(error.text(), c.text) << c.code;
    EXPECT_EQ(error.in_body(), c.after_head) << c.code;
    // With no words of its own in the buffer, libcurl's text for the code is the reason.
    EXPECT_EQ(error.message, curl_easy_strerror(c.code));
    EXPECT_TRUE(error.by_client()) << c.code;
    EXPECT_FALSE(error.thrown()) << c.code;
  }
  // Words in the buffer take the place of libcurl's generic text for the code.
  EXPECT_EQ(transfer_error(CURLE_COULDNT_CONNECT, "Failed to connect", false, "u").message,
            "Failed to connect");
}

// The caller's own endings keep the caller's words: the client adds neither a kind nor a URL.
TEST(TransferError, ACallersEndingAnswersItsOwnWords) {
  // stopped_by wraps a caller's failure as kStopped; text() is the caller's words alone, and it
  // counts as neither client-made nor thrown.
  const TransferError stopped = stopped_by(fail("request cancelled"));
  EXPECT_EQ(stopped.kind, ErrorKind::kStopped);
  EXPECT_EQ(stopped.text(), "request cancelled");
  EXPECT_FALSE(stopped.by_client());
  EXPECT_FALSE(stopped.thrown());
  // A thrown error keeps a URL field, yet text() shows only the exception's words.
  const TransferError thrown{ErrorKind::kThrown, "http://h/", "bad_alloc"};
  EXPECT_EQ(thrown.text(), "bad_alloc");
  EXPECT_TRUE(thrown.thrown());
  EXPECT_FALSE(thrown.by_client());
}

}  // namespace
}  // namespace vh::net
