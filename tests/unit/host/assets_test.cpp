/*
 * Tests how a request path maps to an embedded asset and its content type, which first document a
 * window gets, and how the built page's entry script and sheet are written into the document.
 * MapAssets stands in for the asset table and records each key looked up. Tests can therefore
 * check both what is served and which keys were tried, in what order. For a path, resolve_asset
 * tries the path itself, its .html form, its nested index.html, and then the root index page. An
 * entry that fails to read counts as missing.
 */
#include "host/assets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vh::host {
namespace {

// A table keyed like the embedded one; "corrupt" entries exist but do not decompress.
class MapAssets : public AssetProvider {
 public:
  // files holds readable entries; corrupt lists keys that exist but read as nothing; asked logs
  // every lookup in order.
  std::map<std::string, std::string> files;
  std::set<std::string> corrupt;
  // It is mutable because get is const and still has to log each key.
  mutable std::vector<std::string> asked;

  std::optional<std::string> get(std::string_view key) const override {
    asked.emplace_back(key);
    // corrupt is checked first, so a key in both sets reads as absent, the same as an entry whose
    // decompression failed.
    if (corrupt.count(std::string(key))) return std::nullopt;
    auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

// The table mirrors a built page: an index, an entry script and sheet, an icon, a nested docs
// page, and files whose extensions test the content-type mapping.
MapAssets page_files() {
  MapAssets assets;
  assets.files = {{"/index.html", "<html>page</html>"},
                  {"/assets/index-Du9upbNO.js", "console.log(1)"},
                  {"/assets/index-QCFEk-mk.css", "body{}"},
                  {"/vite.svg", "<svg/>"},
                  {"/docs/index.html", "<html>docs</html>"},
                  {"/logo.png", "PNG"},
                  {"/data.bin", "BIN"}};
  return assets;
}

TEST(ResolveAsset, ServesCandidatesInOrder) {
  struct Case {
    const char* request;
    const char* body;
    const char* type;
  };
  // Empty and "/" both serve the index. "/index" is found through its .html candidate.
  // "/index%2Ehtml/" is percent-decoded and loses its trailing slash first. Backslashes count as
  // slashes, runs of slashes collapse, and %2F decodes to a slash. "/settings" and the malformed
  // escape in "/100%zz" both end at the index page as text/html. An unknown extension such as .bin
  // gets application/octet-stream.
  const Case cases[] = {
      {"/", "<html>page</html>", "text/html"},
      {"", "<html>page</html>", "text/html"},
      {"/index.html", "<html>page</html>", "text/html"},
      {"/index", "<html>page</html>", "text/html"},
      {"/index%2Ehtml/", "<html>page</html>", "text/html"},
      {"/settings", "<html>page</html>", "text/html"},
      {"/assets/index-Du9upbNO.js", "console.log(1)", "text/javascript"},
      {"/assets/index-QCFEk-mk.css", "body{}", "text/css"},
      {"/vite.svg", "<svg/>", "image/svg+xml"},
      {"/logo.png", "PNG", "image/png"},
      {"/data.bin", "BIN", "application/octet-stream"},
      {"/docs", "<html>docs</html>", "text/html"},
      {"/docs/", "<html>docs</html>", "text/html"},
      {"/assets\\index-QCFEk-mk.css", "body{}", "text/css"},
      {"//assets//index-QCFEk-mk.css", "body{}", "text/css"},
      {"/assets%2Findex-Du9upbNO.js", "console.log(1)", "text/javascript"},
      {"/100%zz", "<html>page</html>", "text/html"},
  };
  const MapAssets assets = page_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = resolve_asset(assets, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, c.body);
    EXPECT_EQ(served->content_type, c.type);
  }
}

TEST(ResolveAsset, TriesEachCandidateKeyOnce) {
  const MapAssets assets = page_files();
  // After the trailing slash goes, the bare path, the .html form, the nested index and the root
  // index are tried, and no key is tried twice.
  ASSERT_TRUE(resolve_asset(assets, "/settings/"));
  const std::vector<std::string> expected{"/settings", "/settings.html", "/settings/index.html",
                                          "/index.html"};
  EXPECT_EQ(assets.asked, expected);
}

TEST(ResolveAsset, CorruptEntryFallsThroughToNextCandidate) {
  MapAssets assets = page_files();
  assets.files["/about"] = "raw";
  assets.files["/about.html"] = "<html>about</html>";
  // "/about" exists but reads as corrupt, so the next candidate, "/about.html", is served.
  assets.corrupt = {"/about"};
  auto served = resolve_asset(assets, "/about");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, "<html>about</html>");

  // Every candidate corrupt or missing, the page itself included: nothing is served.
  assets.corrupt = {"/about", "/about.html", "/index.html"};
  EXPECT_FALSE(resolve_asset(assets, "/about").has_value());
}

TEST(ResolveAsset, NothingWithoutIndexPage) {
  MapAssets assets;
  // Without "/index.html" there is no fallback, so only exact file keys succeed.
  assets.files = {{"/app.js", "x"}};
  EXPECT_FALSE(resolve_asset(assets, "/").has_value());
  EXPECT_FALSE(resolve_asset(assets, "/missing").has_value());
  EXPECT_TRUE(resolve_asset(assets, "/app.js").has_value());
}

// A window's first document is handed over directly only where the scheme would serve the same
// HTML for the same address; every other page is left to the scheme.
TEST(ResolveWindowPage, PlainPagesGetTheDocumentTheSchemeWouldServe) {
  struct Case {
    const char* page;
    const char* body;  // nullptr: left to the scheme
  };
  // Accepted pages are relative paths of plain segments, as in "Mes-Jeux_2.html". Any of the
  // following leaves the page to the scheme: a leading or trailing slash, an empty, "." or ".."
  // segment, a percent escape, a query, a fragment, a space, a backslash, a scheme, or non-ASCII
  // bytes. The result must also be HTML, so vite.svg and data.bin give nothing even though they
  // exist.
  const Case cases[] = {
      {"index.html", "<html>page</html>"},
      {"docs/index.html", "<html>docs</html>"},
      {"docs", "<html>docs</html>"},
      {"settings", "<html>page</html>"},  // no such file: the page, as the scheme falls back
      {"Mes-Jeux_2.html", "<html>page</html>"},
      {"vite.svg", nullptr},  // served, but not HTML
      {"data.bin", nullptr},
      {"", nullptr},
      {"/index.html", nullptr},
      {"docs/", nullptr},
      {"docs//index.html", nullptr},
      {"./index.html", nullptr},
      {"docs/../index.html", nullptr},
      {"..", nullptr},
      {"index%2Ehtml", nullptr},
      {"index.html?tab=1", nullptr},
      {"index.html#top", nullptr},
      {"my page.html", nullptr},
      {"docs\\index.html", nullptr},
      {"https://example.com/index.html", nullptr},
      {"jeu-\xc3\xa9.html", nullptr},
  };
  const MapAssets assets = page_files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    auto served = resolve_window_page(assets, c.page);
    if (c.body == nullptr) {
      EXPECT_FALSE(served.has_value());
      continue;
    }
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, c.body);
    EXPECT_EQ(served->content_type, "text/html");
  }
}

TEST(ResolveWindowPage, NothingWhenNoDocumentIsServed) {
  MapAssets assets;
  assets.files = {{"/app.js", "x"}};
  // With no index there is nothing to serve. Once the index exists but is corrupt, there is still
  // nothing, since corrupt reads as missing.
  EXPECT_FALSE(resolve_window_page(assets, "index.html").has_value());
  assets.files["/index.html"] = "<html>page</html>";
  assets.corrupt = {"/index.html"};
  EXPECT_FALSE(resolve_window_page(assets, "index.html").has_value());
}

TEST(InlineEntryFiles, WritesTheBuildersEntryTagsIntoTheDocument) {
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  };
  // The builder's tags are matched whole, with their attributes in this order. The inlined form
  // drops crossorigin and the link and puts the file's text between the tags.
  const std::string script =
      R"(<script type="module" crossorigin src="/assets/index-Du9upbNO.js"></script>)";
  const std::string sheet =
      R"(<link rel="stylesheet" crossorigin href="/assets/index-QCFEk-mk.css">)";
  // A file is inlined only when its root-relative path has no query and reads as a file of the
  // tag's kind; "//" counts as another origin. A script holding "</SCRIPT>" or "<!--", or a sheet
  // holding "</style>", would end its element early, so it stays linked. Tags without exactly the
  // builder's attributes, and cut-off tags, are left as they are.
  const std::vector<Case> cases{
      {"both, in place", "<head>" + script + sheet + "</head><body></body>",
       R"(<head><script type="module">console.log(1)</script><style>body{}</style></head><body></body>)"},
      {"percent-encoded path",
       R"(<script type="module" crossorigin src="/assets%2Findex-Du9upbNO.js"></script>)",
       R"(<script type="module">console.log(1)</script>)"},
      {"a file the table lacks stays linked",
       R"(<script type="module" crossorigin src="/assets/gone.js"></script>)",
       R"(<script type="module" crossorigin src="/assets/gone.js"></script>)"},
      {"a corrupt file stays linked",
       R"(<script type="module" crossorigin src="/broken.js"></script>)",
       R"(<script type="module" crossorigin src="/broken.js"></script>)"},
      {"a file of another kind stays linked",
       R"(<script type="module" crossorigin src="/assets/index-QCFEk-mk.css"></script>)",
       R"(<script type="module" crossorigin src="/assets/index-QCFEk-mk.css"></script>)"},
      {"another origin stays linked",
       R"(<script type="module" crossorigin src="//assets/index-Du9upbNO.js"></script>)",
       R"(<script type="module" crossorigin src="//assets/index-Du9upbNO.js"></script>)"},
      {"a relative path stays linked",
       R"(<script type="module" crossorigin src="assets/index-Du9upbNO.js"></script>)",
       R"(<script type="module" crossorigin src="assets/index-Du9upbNO.js"></script>)"},
      {"a query stays linked",
       R"(<script type="module" crossorigin src="/assets/index-Du9upbNO.js?v=1"></script>)",
       R"(<script type="module" crossorigin src="/assets/index-Du9upbNO.js?v=1"></script>)"},
      {"a script that would end its element stays linked",
       R"(<script type="module" crossorigin src="/closes.js"></script>)",
       R"(<script type="module" crossorigin src="/closes.js"></script>)"},
      {"a script with a comment opener stays linked",
       R"(<script type="module" crossorigin src="/comment.js"></script>)",
       R"(<script type="module" crossorigin src="/comment.js"></script>)"},
      {"a sheet that would end its element stays linked",
       R"(<link rel="stylesheet" crossorigin href="/closes.css">)",
       R"(<link rel="stylesheet" crossorigin href="/closes.css">)"},
      {"other tags stay",
       R"(<script src="/assets/index-Du9upbNO.js"></script><link rel="icon" href="/vite.svg">)",
       R"(<script src="/assets/index-Du9upbNO.js"></script><link rel="icon" href="/vite.svg">)"},
      {"a cut-off tag stays", R"(<script type="module" crossorigin src="/assets/index-Du9upbNO.js)",
       R"(<script type="module" crossorigin src="/assets/index-Du9upbNO.js)"},
      {"no tags", "<html>page</html>", "<html>page</html>"},
      {"empty", "", ""},
  };
  MapAssets assets = page_files();
  // Fixtures for the refusal cases: one corrupt script, and three files whose text would close
  // their element or open a comment.
  assets.files["/broken.js"] = "x";
  assets.corrupt.insert("/broken.js");
  assets.files["/closes.js"] = "const s = '</SCRIPT>'";
  assets.files["/comment.js"] = "const s = '<!--'";
  assets.files["/closes.css"] = "a{content:'</style>'}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inline_entry_files(assets, c.document), c.expected);
  }
}

}  // namespace
}  // namespace vh::host
