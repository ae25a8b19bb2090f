/*
 * Tests the permission table that build_app_context compiles. compiled_table builds that context
 * once and takes its permissions as a PermissionTable. The tests pass plugin, command and
 * CallOrigin triples to check and compare the allow and deny scopes it returns. They also read the
 * raw table data to pin its counts, the shape of each grant and its scope ids. The last test
 * builds a small table by hand to show that a deny grant wins over an allow grant and that a
 * webview label pattern alone can admit a call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/embedded/app_context.hpp"
#include "build_settings_for_tests.hpp"
#include "host/acl/permission_table.hpp"

namespace vh {
namespace {

using host::CallOrigin;

// The function-local static builds the context only once, on first use, so every test reads the
// same table. The dynamic_cast gives null if the permissions object is some other type, and
// EXPECT_NE records that as a failure.
const host::acl::PermissionTable& compiled_table() {
  static const host::Context context = [] {
    host::Context c;
    build_app_context(c);
    return c;
  }();
  const auto* table = dynamic_cast<const host::acl::PermissionTable*>(context.permissions.get());
  EXPECT_NE(table, nullptr);
  return *table;
}

// The fields are the window label, the webview label and whether the page is local. The hand-made
// test below matches the second field against webview patterns.
constexpr CallOrigin kMainPage{"main", "main", true};

// Used only for failure messages. An object entry gives its "url" value, or "?" when it has none,
// and any other JSON value is dumped as is. Each entry is followed by a space.
std::string url_patterns_of(const host::CommandScope& scope) {
  std::string out;
  for (const auto& v : scope.allow) out += (v.is_object() ? v.value("url", "?") : v.dump()) + " ";
  return out;
}

// A refused call must give the exact text "<plugin>.<command> not allowed by the access-control
// list". An admitted call must carry exactly the expected allow list and an empty deny list.
TEST(PermissionCheck, DecidesCallsOfTheCompiledTable) {
  struct Case {
    std::string plugin;
    std::string command;
    CallOrigin origin;
    bool allowed;
    std::vector<Json> allow_scope;
  };
  // The host macros are joined to the literals by string-literal concatenation at compile time, so
  // each url is a single literal.
  const std::vector<Json> http_urls = {
      Json{{"url", "https://" VH_TEST_SERVICE_HOST "/**"}},
      Json{{"url", "http://" VH_TEST_LOOPBACK_HOST ":**"}},
      Json{{"url", "https://*." VH_TEST_PCLOUD_DOMAIN "/**"}},
  };
  const std::vector<Json> opener_urls = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                         Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
  const std::vector<Case> cases = {
      {"fs", "write_file", kMainPage, false, {}},  // not granted at all
      {"fs", "read_file", kMainPage, true, {Json("**")}},
      {"fs", "read_dir", kMainPage, true, {Json("**")}},  // two identical grants: scope once
      {"fs", "scope-app-index", kMainPage, true, {Json("**")}},
      {"fs", "read_file", {"settings", "settings", true}, false, {}},  // another window
      {"fs", "read_file", {"main", "main", false}, false, {}},         // remote page
      {"http", "fetch", kMainPage, true, http_urls},
      {"http", "fetch_send", kMainPage, true, http_urls},
      {"http", "fetch", {"main", "main", false}, false, {}},
      {"updater", "check", kMainPage, true, {}},
      {"updater", "download_and_install", kMainPage, true, {}},
      {"opener", "open_url", kMainPage, true, opener_urls},
      {"opener", "open_path", kMainPage, true, opener_urls},
      {"app", "version", kMainPage, true, {}},
      {"app", "version", {"mainx", "main", true}, false, {}},  // the pattern is the whole label
      {"window", "set_title", kMainPage, false, {}},           // no command that changes a window
      {"process", "exit", kMainPage, true, {}},
      {"resources", "close", kMainPage, true, {}},
      // Malformed or foreign names are simply absent from the table.
      {"", "", kMainPage, false, {}},
      {"fs|read_file", "", kMainPage, false, {}},
      {"fs", "read_file|x", kMainPage, false, {}},
      {"core:app", "version", kMainPage, false, {}},
      {"FS", "read_file", kMainPage, false, {}},
      {std::string("fs\0", 3), "read_file", kMainPage, false, {}},
  };
  const auto& table = compiled_table();
  for (const auto& c : cases) {
    // Labels each case in failure output, for example "fs|read_file from window 'main'", with "
    // (remote)" added when the origin is not local.
    SCOPED_TRACE(c.plugin + "|" + c.command + " from window '" +
                 std::string(c.origin.window_label) + "'" + (c.origin.local ? "" : " (remote)"));
    auto result = table.check(c.plugin, c.command, c.origin);
    // ASSERT stops the test at the first case whose outcome is wrong, because the scope checks
    // below only make sense for the expected outcome.
    ASSERT_EQ(result.ok(), c.allowed) << (result.ok() ? "" : result.error());
    if (result.ok()) {
      EXPECT_EQ(result->allow, c.allow_scope) << url_patterns_of(result.value());
      EXPECT_TRUE(result->deny.empty());
    } else {
      EXPECT_EQ(result.error(),
                c.plugin + "." + c.command + " not allowed by the access-control list");
    }
  }
}

// Reads the compiled data directly rather than through check, so the expectations below fix the
// exact shape of the table.
TEST(PermissionCheck, EveryGrantIsLocalToTheMainWindow) {
  const auto& data = compiled_table().data();
  std::size_t grants = 0;
  for (const auto& [key, list] : data.allowed) {
    for (const auto& grant : list) {
      ++grants;
      EXPECT_TRUE(grant.local) << key;
      ASSERT_EQ(grant.windows.size(), 1u) << key;
      EXPECT_EQ(grant.windows[0].text(), "main") << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      // rfind(prefix, 0) == 0 tests whether key starts with the prefix. So only keys under
      // "plugin:http|" may carry a command scope id, and each of them must carry one.
      EXPECT_EQ(grant.scope_id.has_value(), key.rfind("plugin:http|", 0) == 0) << key;
    }
    // Every granted key also passes the check from the main page.
    const auto bar = key.find('|');
    // Keys have the form "plugin:<plugin>|<command>", and the 7 skips "plugin:". For
    // "plugin:fs|read_file", bar is 9, so substr(7, 2) gives "fs" and substr(10) gives
    // "read_file".
    EXPECT_TRUE(compiled_table().check(key.substr(7, bar - 7), key.substr(bar + 1), kMainPage).ok())
        << key;
  }
  EXPECT_EQ(data.allowed.size(), 116u);
  // Three keys each hold two grants and every other key holds one, so 116 keys give 116 + 3 = 119
  // grants.
  EXPECT_EQ(grants, 119u);
  EXPECT_TRUE(data.denied.empty());
  EXPECT_FALSE(data.has_app_manifest);
  for (const char* doubled :
       {"plugin:fs|read_dir", "plugin:fs|read_file", "plugin:updater|check"}) {
    EXPECT_EQ(data.allowed.at(doubled).size(), 2u) << doubled;
  }
  std::vector<std::uint64_t> ids;
  for (const auto& [id, scope] : data.command_scopes) ids.push_back(id);
  // The ids are collected in the map's iteration order, and that order must read 1, 2, 3, 4.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // fetch_read_body uses the third command scope.
  EXPECT_EQ(data.allowed.at("plugin:http|fetch_read_body")[0].scope_id, 3u);
  std::vector<std::string> global;
  for (const auto& [plugin, scope] : data.global_scopes) global.push_back(plugin);
  // Only the fs and opener plug-ins have a global scope.
  EXPECT_EQ(global, (std::vector<std::string>{"fs", "opener"}));
}

TEST(PermissionCheck, PageCommandsAreAllGranted) {
  const char* page_commands[] = {"app|version",          "dialog|ask",
                                 "dialog|message",       "dialog|open",
                                 "event|listen",         "event|unlisten",
                                 "http|fetch",           "http|fetch_send",
                                 "http|fetch_read_body", "process|exit",
                                 "process|restart",      "resources|close",
                                 "updater|check",        "updater|download",
                                 "updater|install",      "updater|download_and_install"};
  // These names have no "plugin:" prefix, so the plugin part starts at index 0.
  for (std::string name : page_commands) {
    const auto bar = name.find('|');
    EXPECT_TRUE(compiled_table().check(name.substr(0, bar), name.substr(bar + 1), kMainPage).ok())
        << name;
  }
}

// A hand-made table: a deny grant overrules an allow grant, and webview patterns count too.
TEST(PermissionCheck, DeniedGrantsAndWebviewPatterns) {
  // value() assumes each pattern compiles.
  auto glob = [](const char* p) { return GlobPattern::compile(p).value(); };
  host::acl::PermissionTableData data;
  // The fields are local, window patterns, webview patterns and scope id, in the order the other
  // test reads them.
  data.allowed["plugin:x|a"] = {host::acl::CommandGrant{true, {glob("main")}, {}, std::nullopt}};
  data.allowed["plugin:x|b"] = {host::acl::CommandGrant{true, {}, {glob("view-*")}, 7}};
  // "m*" matches the window label "main", so this deny grant overrules the allow grant of x|a.
  data.denied["plugin:x|a"] = {host::acl::CommandGrant{true, {glob("m*")}, {}, std::nullopt}};
  // Scope 7 has "seven" as its allow list and "not-seven" as its deny list. Both reach the result
  // of check unchanged.
  data.command_scopes[7] = {{Json("seven")}, {Json("not-seven")}};
  host::acl::PermissionTable table(std::move(data));

  EXPECT_FALSE(table.check("x", "a", kMainPage).ok());
  // x|b is granted only to webviews matching "view-*". A window labelled "main" with a webview
  // labelled "main" therefore matches nothing.
  EXPECT_FALSE(table.check("x", "b", {"main", "main", true}).ok());
  // Window "other" matches no window pattern, but webview "view-2" matches "view-*", and that is
  // enough to admit the call.
  auto b = table.check("x", "b", {"other", "view-2", true});
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->allow, std::vector<Json>{Json("seven")});
  EXPECT_EQ(b->deny, std::vector<Json>{Json("not-seven")});
}

}  // namespace
}  // namespace vh
