#pragma once

#include <string>

#include "base/result.hpp"
#include "net/url.hpp"

namespace vh::net {

// The HTTP client's error texts: a kind, then " for url (<url>)" when the error carries one.
inline constexpr char kBuilderError[] = "builder error";
inline constexpr char kSendError[] = "error sending request";
inline constexpr char kRedirectError[] = "error following redirect";
inline constexpr char kBodyError[] = "request or response body error";
inline constexpr char kDecodeError[] = "error decoding response body";

std::string client_error_text(const char* kind, const std::string& url);

enum class ErrorKind {
  // The caller's own ending: a hook's failure, a hop check's refusal, a request header refused,
  // a body past its limit. The message is that failure's.
  kStopped,
  kThrown,         // a hook threw a std::exception: the message is its what()
  kThrownUnknown,  // a hook threw something else: no message
  // The client's own failures; the message is libcurl's words for what happened.
  kBuilder,   // the request cannot be built: a URL or scheme that cannot be requested
  kSend,      // resolution, connection, TLS, a broken or missing answer, a time-out
  kRedirect,  // more redirects in a row than the policy follows
  kDecode,    // the body stream failed after the final head
};

// Why a transfer did not complete.
struct TransferError {
  ErrorKind kind = ErrorKind::kSend;
  std::string url;  // the address as the caller gave it (the client's own failures)
  std::string message;

  bool thrown() const { return kind == ErrorKind::kThrown || kind == ErrorKind::kThrownUnknown; }
  bool by_client() const { return kind >= ErrorKind::kBuilder; }
  bool in_body() const { return kind == ErrorKind::kDecode; }
  // The client's text for its own failures: the kind, with " for url (…)"; a body failure names
  // no URL. Any other ending answers its message.
  std::string text() const;
};

TransferError stopped_by(Failure failure);

// The URL a request is built for: no scheme or host fails with "builder error", a scheme other
// than http and https with "builder error for url (…)".
Result<Url> request_url(const std::string& text);

}  // namespace vh::net
