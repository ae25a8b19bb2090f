// The URL readers. An address the strict reading (every scope check) takes must read the same
// again from its own text. An http(s) address both readings take must have the same scheme and
// port in both, and the same host unless libcurl rewrote an address into its usual form ("127.1"
// as "127.0.0.1"): the strict reading keeps the text as written, which no scope names. A host name
// is never read as another.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/url.hpp"

using vh::net::Url;

namespace {

// An IPv4 address in dotted decimal or an IPv6 literal: what libcurl writes for an address.
bool is_address(std::string_view host) {
  if (!host.empty() && host.front() == '[') return true;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Url::parse(text);
  const auto strict = Url::parse_strict(text);
  if (!strict) return 0;

  const auto again = Url::parse_strict(strict->text());
  if (!again || again->text() != strict->text() || again->host() != strict->host() ||
      again->port() != strict->port() || again->path() != strict->path() ||
      again->query() != strict->query() || again->opaque() != strict->opaque()) {
    __builtin_trap();
  }
  if (strict->scheme() == "http" || strict->scheme() == "https") {
    const auto curl = Url::parse(text);
    if (curl &&
        (curl->scheme() != strict->scheme() || curl->effective_port() != strict->effective_port() ||
         (curl->host() != strict->host() && !is_address(curl->host())))) {
      __builtin_trap();
    }
  }
  return 0;
}
