#include "host/plugins/http/url_scope.hpp"

#include <algorithm>
#include <cctype>

#include "host/plugins/glob.hpp"

namespace vh::host::plugins {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

unsigned default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// Letters, digits and hyphens in dot-separated labels: nothing that a resolver or another URL
// reader could take differently (escapes, empty labels, a trailing dot).
bool is_plain_host_name(std::string_view host) {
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
  return label != 0;
}

bool is_ipv6_literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return std::all_of(inner.begin(), inner.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
  });
}

std::optional<unsigned> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return value;
}

bool host_matches(std::string_view host_pattern, std::string_view host) {
  if (host_pattern == "*") return true;
  if (host_pattern.substr(0, 2) == "*.") {
    const std::string_view domain = host_pattern.substr(1);  // ".example.com"
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] != '.';
  }
  return host_pattern == host;
}

bool port_matches(std::string_view port_pattern, const ParsedUrl& url) {
  if (port_pattern.empty()) return url.effective_port() == default_port(url.scheme);
  if (port_pattern == "*" || port_pattern == "**") return true;
  const auto wanted = parse_port(port_pattern);
  return wanted && *wanted == url.effective_port();
}

}  // namespace

unsigned ParsedUrl::effective_port() const {
  return port ? *port : default_port(scheme);
}

std::string ParsedUrl::normalized() const {
  if (!hierarchical) return scheme + ":" + opaque;
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out + path + query;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  // Spaces, controls and backslashes are read differently by different URL readers.
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;

  ParsedUrl parsed;
  parsed.scheme = to_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") {
    if (default_port(parsed.scheme) != 0 || rest.empty()) return std::nullopt;
    parsed.opaque = std::string(rest);
    return parsed;
  }
  parsed.hierarchical = true;
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host = authority;
  const std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    parsed.port = parse_port(authority.substr(port_colon + 1));
    if (!parsed.port) return std::nullopt;
  }
  parsed.host = to_lower(host);
  if (!is_plain_host_name(parsed.host) && !is_ipv6_literal(parsed.host)) return std::nullopt;

  const std::size_t fragment = tail.find('#');
  if (fragment != std::string_view::npos) tail = tail.substr(0, fragment);
  const std::size_t query = tail.find('?');
  parsed.path = std::string(tail.substr(0, query));
  if (query != std::string_view::npos) parsed.query = std::string(tail.substr(query));
  if (parsed.path.empty()) parsed.path = "/";
  return parsed;
}

bool url_matches_pattern(const ParsedUrl& url, std::string_view pattern) {
  const std::size_t colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  if (to_lower(pattern.substr(0, colon)) != url.scheme) return false;
  std::string_view rest = pattern.substr(colon + 1);
  const bool pattern_hierarchical = rest.substr(0, 2) == "//";
  if (pattern_hierarchical != url.hierarchical) return false;
  if (!url.hierarchical) return glob_match(rest, url.opaque, '\0');

  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find('/');
  const std::string_view authority = rest.substr(0, authority_end);
  std::string_view host_pattern = authority;
  std::string_view port_pattern;
  if (const std::size_t port_colon = authority.rfind(':');
      port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host_pattern = authority.substr(0, port_colon);
    port_pattern = authority.substr(port_colon + 1);
  }
  if (!host_matches(to_lower(host_pattern), url.host)) return false;

  if (authority_end == std::string_view::npos) {
    // "http://*" and "http://localhost:**" end in a wildcard that runs on over port and path;
    // any other pattern without a path admits the root only.
    if (authority == "*") return true;
    if (!port_matches(port_pattern, url)) return false;
    return port_pattern == "**" || port_pattern == "*" || url.path == "/";
  }
  return port_matches(port_pattern, url) && glob_match(rest.substr(authority_end), url.path, '/');
}

bool url_in_scope(const CommandScope& scope, std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto matches = [&](const Json& entry) {
    if (!entry.is_object()) return false;
    const auto it = entry.find("url");
    return it != entry.end() && it->is_string() &&
           url_matches_pattern(*parsed, it->get_ref<const std::string&>());
  };
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

std::string url_not_allowed_message(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace vh::host::plugins
