#pragma once

#include <string>
#include <string_view>

#include "host/invoke.hpp"
#include "net/url.hpp"

namespace vh::host::plugins {

// Patterns such as "https://example.com/**", "http://localhost:**", "https://*.example.com/**",
// "http://*" and "mailto:*". In a path, "*" stands for any text without "/" and "**" for any
// text. A host "*.d" matches sub-domains of d, never d itself; a pattern without a port admits
// only the scheme's default port.
bool url_matches_pattern(const net::Url& url, std::string_view pattern);

// Whether a scope admits the address (read strictly, net::Url::parse_strict): an allow value
// {"url": pattern} matches and no deny value does.
bool url_in_scope(const CommandScope& scope, const net::Url& url);
bool url_in_scope(const CommandScope& scope, std::string_view url);

std::string url_not_allowed_message(std::string_view url);

}  // namespace vh::host::plugins
