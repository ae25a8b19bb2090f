/*
 * Checks a caller's request header before it is sent: the name must be a non-empty HTTP token, and
 * the value must be free of line breaks and NUL bytes.
 */
#include "net/request_header.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace vh::net {
namespace {

bool is_one_line(std::string_view text) {
  // The length 3 keeps the NUL in the set; built from the literal alone, the view would stop
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

bool is_http_token(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

Status check_request_header(std::string_view name, std::string_view value) {
  if (!is_http_token(name)) return fail("invalid header name: " + std::string(name));
  if (!is_one_line(value)) return fail("invalid header value for " + std::string(name));
  return {};
}

}  // namespace vh::net
