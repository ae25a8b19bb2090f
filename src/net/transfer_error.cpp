/*
 * Sorts transfer failures into kinds and gives each kind the client's text. transfer_error
 * classifies a failed libcurl transfer first by whether the final head had arrived and then by its
 * code, text() renders a kind, and request_url checks a URL before a request is built.
 */
#include "net/transfer_error.hpp"

#include "net/curl.hpp"

namespace vh::net {

std::string client_error_text(const char* kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

std::string TransferError::text() const {
  switch (kind) {
    case ErrorKind::kBuilder:
      return client_error_text(kBuilderError, url);
    case ErrorKind::kRedirect:
      return client_error_text(kRedirectError, url);
    case ErrorKind::kDecode:
      // A body cut off, a reset connection, a broken chunked or HTTP/2 stream: the client
      // reports every failure of the body stream as a decoding error that names no URL.
      return kDecodeError;
    case ErrorKind::kSend:
      break;
    case ErrorKind::kStopped:
    case ErrorKind::kThrown:
    case ErrorKind::kThrownUnknown:
      return message;
  }
  return client_error_text(kSendError, url);
}

TransferError stopped_by(Failure failure) {
  return TransferError{ErrorKind::kStopped, {}, std::move(failure.message)};
}

TransferError transfer_error(CURLcode code, const char* reason, bool after_head,
                             const std::string& url) {
  TransferError error;
  error.url = url;
  // Text in libcurl's error buffer wins; an empty buffer falls back to the code's generic words.
  error.message = reason != nullptr && *reason != '\0' ? reason : curl_easy_strerror(code);
  // After the head every failure is a body failure, whatever its code.
  if (after_head) {
    error.kind = ErrorKind::kDecode;
  } else if (code == CURLE_TOO_MANY_REDIRECTS) {
    error.kind = ErrorKind::kRedirect;
  } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    error.kind = ErrorKind::kBuilder;
  } else {
    error.kind = ErrorKind::kSend;
  }
  return error;
}

Result<Url> request_url(const std::string& text) {
  auto url = Url::parse(text);
  // An unreadable text or a missing host fails without naming the URL; only a wrong scheme names
  // it.
  if (!url) return fail(kBuilderError);
  if (url->scheme() != "http" && url->scheme() != "https") {
    return fail(client_error_text(kBuilderError, text));
  }
  if (url->host().empty()) return fail(kBuilderError);
  return url;
}

}  // namespace vh::net
