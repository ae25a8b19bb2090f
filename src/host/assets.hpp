#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::host {

// The page files the program carries.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The decompressed bytes of the file whose table key is exactly `key` ("/index.html"), or
  // nothing when there is none or it does not decompress.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
};

struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// Serves a request path of the page's origin: one trailing "/" removed, percent-decoded, then
// the candidates P, P.html, P/index.html and index.html in this order.
std::optional<ServedAsset> resolve_asset(const AssetProvider& assets,
                                         std::string_view request_path);

// The HTML document that a window opened on the app-relative `page` ("index.html") would get
// from the page's origin, when `page` is a plain path: names of letters, digits, "-", "_" and
// "." (never "." or ".." alone) joined by single "/", which an address keeps exactly as written.
// Nothing for any other page, and nothing when what would be served is not HTML.
std::optional<ServedAsset> resolve_window_page(const AssetProvider& assets, std::string_view page);

// `document` with its entry files written into it, as the page builder links them: each
// `<script type="module" crossorigin src="P"></script>` becomes `<script type="module">` holding
// the script P, and each `<link rel="stylesheet" crossorigin href="P">` becomes `<style>` holding
// the style sheet P, when P is a path from the origin's root ("/assets/index.js") of a table
// file of that kind whose text cannot end the element early. Any other tag stays as it is.
std::string inline_entry_files(const AssetProvider& assets, std::string_view document);

}  // namespace vh::host
