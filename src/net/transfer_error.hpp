#pragma once

#include <curl/curl.h>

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
  kBuilder,   // the request cannot be built: a URL or scheme that cannot be requested
  kSend,      // resolution, connection, TLS, a broken or missing answer, a time-out
  kRedirect,  // more redirects in a row than the policy follows
  kDecode,    // the body stream failed after the final head
};

// A transfer that the client could not complete.
struct TransferError {
  ErrorKind kind = ErrorKind::kSend;
  std::string url;     // the address as the caller gave it
  std::string reason;  // libcurl's words for what happened

  bool in_body() const { return kind == ErrorKind::kDecode; }
  // The client's text: the kind, with " for url (…)"; a body failure names no URL.
  std::string text() const;
};

// libcurl's failure of a transfer, before or after the final response's head arrived.
TransferError transfer_error(CURLcode code, const char* reason, bool after_head,
                             const std::string& url);

// The URL a request is built for: no scheme or host fails with "builder error", a scheme other
// than http and https with "builder error for url (…)".
Result<Url> request_url(const std::string& text);

}  // namespace vh::net
