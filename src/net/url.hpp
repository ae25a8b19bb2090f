#pragma once

// The one URL type, with its two readings:
// - parse: libcurl's reading, the one every transfer is made with. Whatever it accepts can be
//   requested, so it decides whether an address is a URL at all.
// - parse_strict: the reading of every scope check. It refuses anything that two URL readers
//   could take differently (user information, escapes or odd characters in the host, a trailing
//   dot, a bad port, spaces, controls, backslashes, bytes beyond ASCII), so that the address a
//   scope admits is the address libcurl connects to.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vh::net {

// 80 for http, 443 for https, 0 for any other scheme.
unsigned default_port(std::string_view scheme);

// A port as the strict reading takes it: one to five digits naming 1 to 65535.
std::optional<unsigned> parse_port(std::string_view text);

class Url {
 public:
  Url() = default;

  // libcurl's reading. Fails with "URL parser error: " and libcurl's words.
  static Result<Url> parse(std::string_view text);
  // The strict reading; nothing when the address could be read two ways. Addresses without
  // "//" after the scheme ("mailto:…") are kept whole as `opaque`, except for http and https.
  static std::optional<Url> parse_strict(std::string_view text);

  const std::string& scheme() const { return scheme_; }  // lower case
  bool hierarchical() const { return hierarchical_; }
  const std::string& host() const { return host_; }       // lower case; "[…]" for IPv6 literals
  std::optional<unsigned> port() const { return port_; }  // as written, if written
  const std::string& path() const { return path_; }       // "/" when the address has none
  const std::string& query() const { return query_; }     // with its "?", or empty
  const std::string& opaque() const { return opaque_; }   // after "scheme:" when not hierarchical

  // The port in use: the written one, else the scheme's default.
  unsigned effective_port() const { return port_ ? *port_ : default_port(scheme_); }
  // "host:port": two addresses with the same authority reach the same server.
  std::string authority() const;

  // The address as it is requested: the strict reading rebuilt from its parts without fragment,
  // or libcurl's normalised form.
  const std::string& text() const { return text_; }
  // The text it was read from, as the caller gave it: error texts name the address so.
  const std::string& written() const { return written_; }

 private:
  std::string scheme_;
  bool hierarchical_ = false;
  std::string host_;
  std::optional<unsigned> port_;
  std::string path_;
  std::string query_;
  std::string opaque_;
  std::string text_;
  std::string written_;
};

}  // namespace vh::net
