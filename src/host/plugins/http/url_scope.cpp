/*
 * Decides whether a URL matches a scope pattern and whether a command scope admits it.
 * url_matches_pattern splits the pattern into scheme, authority and path, hands the host to
 * host_matches and the port to port_matches, and globs the rest against the URL path. url_in_scope
 * applies that test to each {"url": ...} entry of the allow and deny lists, and a deny match
 * always wins.
 */
#include "host/plugins/http/url_scope.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/glob.hpp"

namespace vh::host::plugins {
namespace {

// "*" admits any host. "*.example.com" admits "a.example.com" because its 13 characters exceed the
// 12 of ".example.com" and the character before the suffix is "a". It never admits "example.com"
// itself, nor a host whose part before the suffix is empty, as in "a..example.com". Any other
// pattern must equal the host exactly.
bool host_matches(std::string_view host_pattern, std::string_view host) {
  if (host_pattern == "*") return true;
  if (host_pattern.substr(0, 2) == "*.") {
    const std::string_view domain = host_pattern.substr(1);  // ".example.com"
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] != '.';
  }
  return host_pattern == host;
}

bool port_matches(std::string_view port_pattern, const net::Url& url) {
  if (port_pattern.empty()) return url.effective_port() == net::default_port(url.scheme());
  if (port_pattern == "*" || port_pattern == "**") return true;
  const auto wanted = net::parse_port(port_pattern);
  return wanted && *wanted == url.effective_port();
}

}  // namespace

bool url_matches_pattern(const net::Url& url, std::string_view pattern) {
  const std::size_t colon = pattern.find(':');
  // A pattern with no ":" matches nothing; the scheme is compared after lowering the pattern's.
  if (colon == std::string_view::npos) return false;
  if (ascii_lower(pattern.substr(0, colon)) != url.scheme()) return false;
  std::string_view rest = pattern.substr(colon + 1);
  const bool pattern_hierarchical = rest.substr(0, 2) == "//";
  if (pattern_hierarchical != url.hierarchical()) return false;
  // An opaque URL is globbed whole, with '\0' in place of the '/' used for paths.
  if (!url.hierarchical()) return glob_match(rest, url.opaque(), '\0');

  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find('/');
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view host_pattern = authority;
  std::string_view port_pattern;
  // The last ':' splits off the port only when no ']' follows it. "[::1]:8080" gives host "[::1]"
  // and port "8080", while "[::1]" keeps its colons in the host.
  if (const std::size_t port_colon = authority.rfind(':');
      port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host_pattern = authority.substr(0, port_colon);
    port_pattern = authority.substr(port_colon + 1);
  }
  if (!host_matches(ascii_lower(host_pattern), url.host())) return false;

  if (authority_end == std::string_view::npos) {
    // "http://*" and "http://localhost:**" end in a wildcard that runs on over port and path;
    // any other pattern without a path admits the root only.
    if (authority == "*") return true;
    if (!port_matches(port_pattern, url)) return false;
    return port_pattern == "**" || port_pattern == "*" || url.path() == "/";
  }
  // With a path, both the port and the path must match; the path glob starts at the '/'.
  return port_matches(port_pattern, url) && glob_match(rest.substr(authority_end), url.path(), '/');
}

bool url_in_scope(const CommandScope& scope, const net::Url& url) {
  const auto matches = [&](const Json& entry) {
    if (!entry.is_object()) return false;
    const auto it = entry.find("url");
    return it != entry.end() && it->is_string() &&
           url_matches_pattern(url, it->get_ref<const std::string&>());
  };
  // An empty allow list admits nothing, and entries that aren't objects with a string "url" match
  // in neither list.
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

bool url_in_scope(const CommandScope& scope, std::string_view url) {
  // A URL that fails strict parsing is never in scope.
  const auto parsed = net::Url::parse_strict(url);
  return parsed && url_in_scope(scope, *parsed);
}

std::string url_not_allowed_message(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace vh::host::plugins
