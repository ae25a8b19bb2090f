#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/invoke.hpp"

namespace vh::host::plugins {

// A URL taken apart strictly. Anything that could be read two ways (user information, escapes
// or odd characters in the host, a trailing dot, a bad port) makes parse_url refuse the URL.
struct ParsedUrl {
  std::string scheme;  // lower case
  bool hierarchical = false;
  std::string host;              // lower case; "[...]" for IPv6 literals
  std::optional<unsigned> port;  // as written, if written
  std::string path;              // "/" when the URL has none
  std::string query;             // with its "?", or empty
  std::string opaque;            // everything after "scheme:" of a non-hierarchical URL

  // The port used: the written one, else the scheme's default (0 when it has none).
  unsigned effective_port() const;
  // The URL rebuilt from its parts, without fragment: what is actually requested.
  std::string normalized() const;
};

std::optional<ParsedUrl> parse_url(std::string_view url);

// Patterns such as "https://example.com/**", "http://localhost:**", "https://*.example.com/**",
// "http://*" and "mailto:*". In a path, "*" stands for any text without "/" and "**" for any
// text. A host "*.d" matches sub-domains of d, never d itself; a pattern without a port admits
// only the scheme's default port.
bool url_matches_pattern(const ParsedUrl& url, std::string_view pattern);

// Whether a scope admits the URL: an allow value {"url": pattern} matches and no deny value does.
bool url_in_scope(const CommandScope& scope, std::string_view url);

std::string url_not_allowed_message(std::string_view url);

}  // namespace vh::host::plugins
