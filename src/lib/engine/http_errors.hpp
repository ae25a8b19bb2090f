#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace vh::engine {

// The HTTP client's error texts: a kind, then " for url (<url>)" when the error carries one.
inline constexpr char kBuilderError[] = "builder error";
inline constexpr char kSendError[] = "error sending request";
inline constexpr char kRedirectError[] = "error following redirect";
inline constexpr char kBodyError[] = "request or response body error";
inline constexpr char kDecodeError[] = "error decoding response body";

std::string client_error_text(const char* kind, const std::string& url);

// Why a URL cannot be requested: no scheme or host ("builder error"), or a scheme other than
// http and https ("builder error for url (…)"). Empty when the URL is fine.
std::optional<std::string> check_request_url(const std::string& url);

// The text of a transfer that failed before the response head arrived.
std::string send_failure_text(CURLcode code, const std::string& url);

// The text of a transfer that failed while the body was arriving.
std::string body_failure_text();

}  // namespace vh::engine
