/*
 * Reads URLs in two ways. Url::parse hands the text to libcurl's URL parser and copies out its
 * normalised whole and its parts, lowercasing scheme and host and giving an empty path as "/".
 * Url::parse_strict reads the text itself and refuses what URL readers could take differently:
 * bytes outside printable ASCII, backslashes, user info, unusual hosts and bad ports. Both keep
 * the text as written beside the rebuilt one.
 */
#include "net/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/ascii.hpp"
#include "net/curl.hpp"

namespace vh::net {
namespace {

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Letters, digits and hyphens in dot-separated labels: nothing that a resolver or another URL
// reader could take differently (escapes, empty labels, a trailing dot).
bool is_plain_host_name(std::string_view host) {
  // Names over 253 characters fail, as does any label over 63.
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  // Zero here means a trailing dot, so "example.com." is refused.
  return label != 0;
}

bool is_ipv6_literal(std::string_view host) {
  // At least two characters must sit between the brackets, as in "[::]"; only hex digits, colons
  // and dots may be inside.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return std::all_of(inner.begin(), inner.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

Failure parser_error(CURLUcode code) {
  return fail(std::string("URL parser error: ") + curl_url_strerror(code));
}

}  // namespace

std::optional<unsigned> parse_port(std::string_view text) {
  // Six or more digits fail before the loop, which also keeps the running value far from unsigned
  // overflow; "65536" reads whole and then fails the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return value;
}

unsigned default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

std::string Url::authority() const {
  return host_ + ":" + std::to_string(effective_port());
}

Result<Url> Url::parse(std::string_view text) {
  CurlUrl handle(curl_url());
  if (!handle) return fail("URL parser error: out of memory");
  // No scheme is guessed: a text without one is not a URL.
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(),
                                      CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return parser_error(code);
  // libcurl rebuilds the whole URL in its normal form, so text_ may differ from written_.
  auto whole = url_part(handle.get(), CURLUPART_URL);
  if (!whole) return parser_error(CURLUE_MALFORMED_INPUT);

  Url url;
  url.written_ = std::string(text);
  url.text_ = std::move(*whole);
  url.hierarchical_ = true;
  url.scheme_ = ascii_lower(url_part(handle.get(), CURLUPART_SCHEME).value_or(""));
  url.host_ = ascii_lower(url_part(handle.get(), CURLUPART_HOST).value_or(""));
  if (const auto port = url_part(handle.get(), CURLUPART_PORT)) {
    // libcurl has checked it: a decimal number up to 65535.
    unsigned value = 0;
    std::from_chars(port->data(), port->data() + port->size(), value);
    url.port_ = value;
  }
  url.path_ = url_part(handle.get(), CURLUPART_PATH).value_or("/");
  if (url.path_.empty()) {
    // g++ 12 sees a false overlap in std::string copying a one-character literal (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    url.path_ = "/";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  // An empty query leaves query_ empty; a present one keeps its leading '?'.
  if (const auto query = url_part(handle.get(), CURLUPART_QUERY); query && !query->empty()) {
    url.query_ = "?" + *query;
  }
  return url;
}

std::optional<Url> Url::parse_strict(std::string_view text) {
  // Spaces, controls and backslashes are read differently by different URL readers.
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) return std::nullopt;

  Url url;
  url.written_ = std::string(text);
  url.scheme_ = ascii_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") {
    // Without "//" the URL is opaque, as in "mailto:x"; http and https need an authority, so
    // "http:foo" fails, as does an empty rest.
    if (default_port(url.scheme_) != 0 || rest.empty()) return std::nullopt;
    url.opaque_ = std::string(rest);
    url.text_ = url.scheme_ + ":" + url.opaque_;
    return url;
  }
  url.hierarchical_ = true;
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  const std::size_t port_colon = authority.rfind(':');
  // Only a colon after any ']' starts a port: "[::1]:8080" gives host "[::1]" and port 8080, while
  // "[::1]" alone keeps its colons.
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    url.port_ = parse_port(authority.substr(port_colon + 1));
    if (!url.port_) return std::nullopt;
  }
  url.host_ = ascii_lower(host);
  if (!is_plain_host_name(url.host_) && !is_ipv6_literal(url.host_)) return std::nullopt;

  const std::size_t fragment = tail.find('#');
  if (fragment != std::string_view::npos) tail = tail.substr(0, fragment);
  const std::size_t query = tail.find('?');
  url.path_ = std::string(tail.substr(0, query));
  if (query != std::string_view::npos) url.query_ = std::string(tail.substr(query));
  if (url.path_.empty()) url.path_ = "/";

  url.text_ = url.scheme_ + "://" + url.host_;
  if (url.port_) url.text_ += ":" + std::to_string(*url.port_);
  url.text_ += url.path_ + url.query_;
  return url;
}

}  // namespace vh::net
