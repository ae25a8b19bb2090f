#include "lib/engine/http_errors.hpp"

#include <memory>

namespace vh::engine {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string url_part(CURLU* handle, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, CurlTextDeleter> text(raw);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::string client_error_text(const char* kind, const std::string& url) {
  return std::string(kind) + " for url (" + url + ")";
}

std::optional<std::string> check_request_url(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return std::string(kBuilderError);
  // No default scheme is guessed: a text without one is not a URL.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::string(kBuilderError);
  }
  const std::string scheme = url_part(handle.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return client_error_text(kBuilderError, url);
  if (url_part(handle.get(), CURLUPART_HOST).empty()) return std::string(kBuilderError);
  return std::nullopt;
}

std::string send_failure_text(CURLcode code, const std::string& url) {
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return client_error_text(kRedirectError, url);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return client_error_text(kBuilderError, url);
    default:
      // Resolution, connection, TLS, a broken or missing answer: the request did not get through.
      return client_error_text(kSendError, url);
  }
}

std::string body_failure_text() {
  // A body cut off, a reset connection, a broken chunked or HTTP/2 stream: the client reports
  // every failure of the body stream as a decoding error that names no URL.
  return kDecodeError;
}

}  // namespace vh::engine
