/*
 * Checks the host context that build_app_context fills: the compiled configuration and updater
 * key, package details, window icon, embedded page, permission manifests and the bundle-type
 * marker. context() builds the context once on first use and every test shares it. manifests()
 * reaches the manifest map by casting the context's permission table to PermissionTable. Effect
 * and effect_of flatten a file-system set into the commands and paths it grants. That lets the
 * six-sets test compare sets by what they grant rather than by their member lists.
 */
#include "app/embedded/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "build_settings_for_tests.hpp"
#include "host/acl/permission_table.hpp"
#include "host/plugins/app/bundle_type.hpp"

namespace vh {
namespace {

const host::Context& context() {
  // A function-local static is initialised once, on first call, so every test reads the same
  // object. The lambda fills a local and returns it so that the stored context can be const.
  static const host::Context c = [] {
    host::Context place;
    build_app_context(place);
    return place;
  }();
  return c;
}

const host::acl::ManifestMap& manifests() {
  // dynamic_cast to a reference throws std::bad_cast instead of yielding null, so a permission
  // table of any other type fails loudly here.
  return dynamic_cast<const host::acl::PermissionTable&>(*context().permissions).data().manifests;
}

TEST(AppContext, CarriesTheCompiledConfiguration) {
  const auto& c = context().config;
  EXPECT_EQ(c.product_name, "Varnholt Installer");
  EXPECT_EQ(c.version, "1.1.3");
  EXPECT_EQ(c.identifier, "com.kestrune.varnholt-installer");
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons, std::vector<std::string>{"icons/icon.ico"});
  // updater must be the only plugin entry and carry exactly two keys.
  ASSERT_EQ(c.plugins.size(), 1u);
  const auto& updater = c.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  // The expected endpoint comes from build_settings_for_tests.hpp, so it follows the build rather
  // than being fixed here.
  EXPECT_EQ(updater.at("endpoints"), Json::array({VH_TEST_UPDATER_ENDPOINT}));

  // The key is the whole minisign public-key file, base64-encoded.
  std::ifstream in(VH_TEST_UPDATER_PUBKEY_FILE, std::ios::binary);
  // Reads the whole file as bytes; an unopened stream yields an empty string, which the next
  // assertion catches.
  const std::string key_file(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(key_file.empty());
  const std::string pubkey = updater.at("pubkey").get<std::string>();
  // Base64 text is always longer than the bytes it encodes, so its length is enough room; length
  // receives the real decoded count.
  std::vector<unsigned char> decoded(pubkey.size());
  std::size_t length = 0;
  // A return value of 0 means the whole string decoded under the original, padded alphabet.
  ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), pubkey.data(), pubkey.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + length), key_file);
  // rfind with start 0 is a starts-with test: the decoded file must begin with that comment line.
  EXPECT_EQ(key_file.rfind("untrusted comment: ", 0), 0u);
}

TEST(AppContext, CarriesPackageInformationIconAndPage) {
  const auto& ctx = context();
  EXPECT_EQ(ctx.package.name, "Varnholt Installer");
  EXPECT_EQ(ctx.package.version, SemVer::parse("1.1.3").value());
  // The version must equal a plain release, with no pre-release or build parts.
  EXPECT_TRUE(ctx.package.version.pre.empty() && ctx.package.version.build.empty());
  EXPECT_EQ(ctx.package.authors, "you");
  EXPECT_EQ(ctx.package.package_name, "varnholt-installer");
  EXPECT_FALSE(ctx.package.description.empty());

  ASSERT_NE(ctx.default_window_icon.rgba, nullptr);
  EXPECT_EQ(ctx.default_window_icon.width, 256u);
  EXPECT_EQ(ctx.default_window_icon.height, 256u);
  // A picture, not a blank: transparent corners, an opaque middle, more than one colour.
  const auto pixel = [&](int x, int y) { return ctx.default_window_icon.rgba + (y * 256 + x) * 4; };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(255, 255)[3], 0);
  EXPECT_EQ(pixel(128, 100)[3], 255);
  // Different red values at two opaque points rule out a single-colour fill.
  EXPECT_NE(pixel(128, 100)[0], pixel(30, 100)[0]);

  ASSERT_NE(ctx.assets, nullptr);
  auto page = ctx.assets->get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<html"), std::string::npos);
}

TEST(Manifests, SixteenInByteOrderEachWithItsDefaultSet) {
  std::vector<std::string> keys;
  // The map's iteration order is compared with a byte-ordered list. "core" comes before "core:app"
  // because a prefix sorts first, and every "core:" key precedes "dialog".
  for (const auto& [key, manifest] : manifests()) {
    keys.push_back(key);
    ASSERT_TRUE(manifest.default_set.has_value()) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_FALSE(manifest.scope_schema.has_value()) << key;
  }
  const std::vector<std::string> expected = {
      "core",           "core:app",  "core:event",   "core:image",  "core:menu", "core:path",
      "core:resources", "core:tray", "core:webview", "core:window", "dialog",    "fs",
      "http",           "opener",    "process",      "updater"};
  EXPECT_EQ(keys, expected);
  const auto& core = manifests().at("core");
  // core has no permissions or sets of its own; its default set lists other manifests' default
  // sets, starting with "core:path:default".
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.sets.empty());
  EXPECT_EQ(core.default_set->members.front(), "core:path:default");
}

// Every default-set and set member names a permission or set of the same manifest (or, for core,
// another manifest's default set), and the naming rule holds outside fs and opener.
TEST(Manifests, MembersResolveAndNamesFollowTheRule) {
  for (const auto& [key, m] : manifests()) {
    std::vector<const host::acl::PermissionSet*> sets = {&*m.default_set};
    for (const auto& [id, set] : m.sets) sets.push_back(&set);
    for (const auto* set : sets) {
      for (const auto& member : set->members) {
        // For core, a member such as "core:path:default" is cut at its last ":default" to
        // "core:path", which must be a manifest key. Without ":default", rfind gives npos and
        // substr keeps the whole member.
        const bool cross =
            key == "core" && manifests().count(member.substr(0, member.rfind(":default")));
        EXPECT_TRUE(cross || m.permissions.count(member) || m.sets.count(member))
            << key << ": " << set->identifier << " names " << member;
      }
    }
    if (key == "fs" || key == "opener") continue;
    for (const auto& [id, p] : m.permissions) {
      // The rule is that "allow-x-y" allows only command "x_y" and denies none. Any other id has
      // its first five characters dropped, as for a "deny-" prefix, and must deny only that
      // command. For example, "deny-x-y" denies just "x_y".
      const bool allow = id.rfind("allow-", 0) == 0;
      std::string command = id.substr(allow ? 6 : 5);
      std::replace(command.begin(), command.end(), '-', '_');
      EXPECT_EQ(p.allow_commands,
                allow ? std::vector<std::string>{command} : std::vector<std::string>{})
          << id;
      EXPECT_EQ(p.deny_commands,
                allow ? std::vector<std::string>{} : std::vector<std::string>{command})
          << id;
    }
  }
}

TEST(Manifests, FileSystemOutlineAndOpenerDefaults) {
  const auto& fs = manifests().at("fs");
  // Exact members in exact order.
  EXPECT_EQ(fs.default_set->members,
            (std::vector<std::string>{"create-app-specific-dirs",
                                      "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(fs.permissions.at("create-app-specific-dirs").allow_commands,
            (std::vector<std::string>{"mkdir", "scope-app-index"}));
  EXPECT_EQ(fs.sets.at("allow-download-read-recursive").members,
            (std::vector<std::string>{"read-all", "scope-download-recursive"}));
  // Builds expected allow_scope entries as {"path": p} objects in the order given.
  const auto path_scope = [](std::vector<std::string> paths) {
    std::vector<Json> out;
    for (auto& p : paths) out.push_back(Json{{"path", p}});
    return out;
  };
  EXPECT_EQ(fs.permissions.at("scope-home").allow_scope, path_scope({"$HOME", "$HOME/*"}));
  EXPECT_EQ(fs.permissions.at("scope-temp-index").allow_scope, path_scope({"$TEMP"}));
  EXPECT_EQ(fs.permissions.at("scope-app-recursive").allow_scope,
            path_scope({"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
                        "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}));
  // deny-default denies nothing and removes no path.
  for (const auto& member : fs.sets.at("deny-default").members) {
    // at() throws if a member of deny-default is a set rather than a permission.
    const auto& p = fs.permissions.at(member);
    // !p.allow_scope requires the optional to be empty, not just an empty list.
    EXPECT_TRUE(p.allow_commands.empty() && p.deny_commands.empty() && !p.allow_scope) << member;
  }
  EXPECT_EQ(fs.permissions.at("allow-write-file").allow_commands,
            (std::vector<std::string>{"write_file", "open", "write"}));

  const auto& opener = manifests().at("opener");
  EXPECT_EQ(opener.permissions.size(), 7u);
  const auto& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allow_commands.empty());
  // URL scopes use a "url" key instead of "path" and must appear in this order.
  EXPECT_EQ(urls.allow_scope,
            (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
}

// What a permission or set of a manifest comes to: the commands it allows and the paths its
// scopes name, members of members included.
struct Effect {
  // Commands allowed by every permission reached; deny lists are left out.
  std::set<std::string> commands;
  // The "path" values of those permissions' allow scopes.
  std::set<std::string> paths;
};

// If id names a set, the result is the union of its members' effects, found recursively since
// members may be sets or permissions. Otherwise id must be a permission, and at() throws
// std::out_of_range when it is neither. merge moves nodes out of part; any duplicates stay behind
// in part and are dropped with it.
Effect effect_of(const host::acl::PluginManifest& manifest, const std::string& id) {
  Effect effect;
  if (const auto set = manifest.sets.find(id); set != manifest.sets.end()) {
    for (const auto& member : set->second.members) {
      Effect part = effect_of(manifest, member);
      effect.commands.merge(part.commands);
      effect.paths.merge(part.paths);
    }
    return effect;
  }
  const auto& permission = manifest.permissions.at(id);
  effect.commands.insert(permission.allow_commands.begin(), permission.allow_commands.end());
  // A permission without allow_scope adds no paths; each scope entry must carry "path", or at()
  // throws.
  for (const auto& scope : permission.allow_scope.value_or(std::vector<Json>{})) {
    effect.paths.insert(scope.at("path").get<std::string>());
  }
  return effect;
}

// Each folder the file-system manifest has a scope for comes with six sets: looking at its
// entries, reading or writing, each on the folder's own entries or all the way down. Looking
// never reads a file, reading never writes, writing never reads; and there is no other set but
// the default's deny list.
TEST(Manifests, EveryFileSystemFolderHasItsSixSets) {
  const auto& fs = manifests().at("fs");
  // deny-default is the only set expected outside the per-folder six.
  std::set<std::string> expected_sets = {"deny-default"};
  for (const auto& [id, permission] : fs.permissions) {
    // Each folder is found once, through its bare "scope-<base>" permission. For example,
    // "scope-home" gives base "home", while "scope-home-index", "scope-home-recursive" and an id
    // of just "scope-" are skipped.
    const bool one_depth = id.ends_with("-index") || id.ends_with("-recursive");
    if (id.rfind("scope-", 0) != 0 || id.size() == 6 || one_depth) continue;
    const std::string base = id.substr(6);
    SCOPED_TRACE(base);
    const Effect folder = effect_of(fs, "scope-" + base + "-index");
    ASSERT_FALSE(folder.paths.empty());
    const auto below = [&](const char* suffix) {
      std::set<std::string> paths = folder.paths;
      for (const auto& path : folder.paths) paths.insert(path + suffix);
      return paths;
    };
    struct Case {
      std::string set;
      const char* allowed;
      const char* refused;
      std::set<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"allow-" + base + "-meta", "stat", "read_file", folder.paths},
        {"allow-" + base + "-meta-recursive", "read_dir", "read_text_file", below("/**")},
        {"allow-" + base + "-read", "read_file", "write_file", below("/*")},
        {"allow-" + base + "-read-recursive", "read_text_file", "mkdir", below("/**")},
        {"allow-" + base + "-write", "write_file", "read_file", below("/*")},
        {"allow-" + base + "-write-recursive", "mkdir", "read_dir", below("/**")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.set);
      // Recording each checked set lets the final comparison reject any extra set in the manifest.
      expected_sets.insert(c.set);
      ASSERT_TRUE(fs.sets.count(c.set));
      const Effect effect = effect_of(fs, c.set);
      EXPECT_TRUE(effect.commands.count(c.allowed));
      EXPECT_FALSE(effect.commands.count(c.refused));
      EXPECT_EQ(effect.paths, c.paths);
    }
  }
  std::set<std::string> sets;
  for (const auto& [id, set] : fs.sets) sets.insert(id);
  EXPECT_EQ(sets, expected_sets);
}

// The program's marker is read the way the app plug-in reads it: through the executable's
// section, which the unit-test binary carries because it links the program's library.
TEST(BundleType, TheProgramMarksTheNsisKind) {
  EXPECT_EQ(host::executable_bundle_type(), std::optional<std::string>("nsis"));
}

}  // namespace
}  // namespace vh
