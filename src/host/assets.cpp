#include "host/assets.hpp"

#include <array>
#include <utility>

#include "base/hex.hpp"

namespace vh::host {
namespace {

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "/" followed by the path's components joined by "/"; "/" and "\" both separate components,
// and empty and "." components add nothing.
std::string table_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    const std::string_view part = candidate.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string_view extension_of(std::string_view key) {
  const std::size_t slash = key.find_last_of('/');
  const std::size_t dot = key.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

std::string content_type_of(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"}, {"wasm", "application/wasm"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},
      {"map", "application/json"},
  }};
  const std::string_view extension = extension_of(key);
  for (const auto& [ext, type] : kTypes) {
    if (equals_ignoring_case(extension, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

bool is_plain_page(std::string_view page) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = page.find('/', start);
    if (!is_plain_name(page.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

std::optional<ServedAsset> resolve_window_page(const AssetProvider& assets, std::string_view page) {
  if (!is_plain_page(page)) return std::nullopt;
  auto served = resolve_asset(assets, "/" + std::string(page));
  if (!served || served->content_type != "text/html") return std::nullopt;
  return served;
}

std::optional<ServedAsset> resolve_asset(const AssetProvider& assets,
                                         std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = table_key(candidate);
    // A missing entry and one that does not decompress both fall through to the next candidate.
    if (auto bytes = assets.get(key)) return ServedAsset{std::move(*bytes), content_type_of(key)};
  }
  return std::nullopt;
}

}  // namespace vh::host
