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

// Whether `text` holds `needle`, ignoring the case of ASCII letters; `needle` is lower case.
bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (equals_ignoring_case(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// One kind of tag the page builder writes for an entry file, and the element it becomes.
struct EntryTag {
  std::string_view head;  // up to the path's opening quote
  std::string_view tail;  // from the path's closing quote on
  std::string_view content_type;
  std::string_view open;
  std::string_view close;
  std::string_view closing_tag;  // lower case; text holding it would end the element early
};

constexpr std::array<EntryTag, 2> kEntryTags{{
    {R"(<script type="module" crossorigin src=")", R"("></script>)", "text/javascript",
     R"(<script type="module">)", "</script>", "</script"},
    {R"(<link rel="stylesheet" crossorigin href=")", R"(">)", "text/css", "<style>", "</style>",
     "</style"},
}};

// The text of the entry file a tag at the start of `rest` links, and the tag's length.
std::optional<std::pair<std::string, std::size_t>> entry_file_text(const AssetProvider& assets,
                                                                   std::string_view rest,
                                                                   const EntryTag& tag) {
  if (rest.substr(0, tag.head.size()) != tag.head) return std::nullopt;
  const std::size_t path_start = tag.head.size();
  const std::size_t path_end = rest.find('"', path_start);
  if (path_end == std::string_view::npos) return std::nullopt;
  if (rest.substr(path_end, tag.tail.size()) != tag.tail) return std::nullopt;
  const std::string_view path = rest.substr(path_start, path_end - path_start);
  // From the origin's root only: "//host/x" names another origin, and "?" or "#" a request
  // the table cannot answer as written.
  if (path.size() < 2 || path[0] != '/' || path[1] == '/' ||
      path.find_first_of("?#") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string key = table_key(percent_decode(path));
  if (content_type_of(key) != tag.content_type) return std::nullopt;
  auto text = assets.get(key);
  // An HTML comment opener would change how the parser reads the rest of a script.
  if (!text || contains_ignoring_case(*text, tag.closing_tag) ||
      text->find("<!--") != std::string::npos) {
    return std::nullopt;
  }
  return std::pair{std::move(*text), path_end + tag.tail.size()};
}

}  // namespace

std::string inline_entry_files(const AssetProvider& assets, std::string_view document) {
  std::string out;
  out.reserve(document.size());
  std::size_t done = 0;
  for (std::size_t at = document.find('<'); at != std::string_view::npos;
       at = document.find('<', at + 1)) {
    for (const EntryTag& tag : kEntryTags) {
      auto file = entry_file_text(assets, document.substr(at), tag);
      if (!file) continue;
      out.append(document.substr(done, at - done));
      out += tag.open;
      out += file->first;
      out += tag.close;
      done = at + file->second;
      at = done - 1;
      break;
    }
  }
  out.append(document.substr(done));
  return out;
}

std::optional<ServedAsset> resolve_window_page(const AssetProvider& assets, std::string_view page) {
  if (!is_plain_page(page)) return std::nullopt;
    // g++ 12 sees a false overlap in std::string copying a one-character literal (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  auto served = resolve_asset(assets, "/" + std::string(page));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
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
