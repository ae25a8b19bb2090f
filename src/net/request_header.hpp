#pragma once

#include <string_view>

#include "base/result.hpp"

namespace vh::net {

// An HTTP token (RFC 9110): what a method or a header name must be.
bool is_http_token(std::string_view text);

// Checks a request header that a caller asked for before it goes on the wire: the name must be
// an HTTP token and the value one line, or the caller could smuggle in another header or a
// second request. Fails with "invalid header name: <name>" or "invalid header value for <name>".
Status check_request_header(std::string_view name, std::string_view value);

}  // namespace vh::net
