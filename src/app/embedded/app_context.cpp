/*
 * Assembles the host context from constant records compiled into the program: the configuration,
 * the package details, the plug-in manifests, the grants and scopes gathered into one shared
 * permission table, the page-file table and the window icon. build_app_context first builds every
 * piece into locals and only then moves them into `place`, so a fault thrown by any builder leaves
 * `place` unassigned. A compiled text that fails to parse (the development URL, the version, a
 * window or webview pattern) throws a runtime_error through compiled_text_fault. The file also
 * defines the bundle marker that goes into its own data section.
 */
#include "app/embedded/app_context.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/embedded/asset_table.hpp"
#include "app/embedded/compiled_data.hpp"
#include "app/embedded/window_icon.hpp"
#include "host/acl/permission_table.hpp"

namespace vh {

// The kind of installer the program ships in: a 16-byte data section of its own, "vh_bundle",
// holding the address and the length of a three-letter code ("NSS", an NSIS installer). An
// installer builder may rewrite it; the app plug-in reads it. It lives beside the context so that
// it is linked wherever the context is.
struct BundleMarker {
  // Points at the code's characters, which are not NUL-terminated as far as readers of the section
  // are concerned; `length` gives their count.
  const char* code;
  std::uint64_t length;
};
// Fails the build unless the marker is exactly 16 bytes, that is an 8-byte pointer followed by the
// 8-byte length.
static_assert(sizeof(BundleMarker) == 16);
constexpr char kBundleCode[] = "NSS";
// `used` keeps the variable emitted although nothing in the program refers to it; the length is
// sizeof "NSS" (4) minus the terminating NUL, so 3.
__attribute__((section("vh_bundle"), used))
BundleMarker g_bundle_marker = {kBundleCode, sizeof kBundleCode - 1};

namespace {

// A parse failure of a compiled-in text is a fault of the build: it ends the context thread,
// naming the error and this place.
[[noreturn]] void compiled_text_fault(const std::string& what, const char* file, int line) {
  throw std::runtime_error(what + " at " + file + ":" + std::to_string(line));
}
// A macro rather than a call, so that __FILE__ and __LINE__ name the place of the fault, not this
// helper.
#define VH_COMPILED_TEXT_FAULT(what) compiled_text_fault((what), __FILE__, __LINE__)

std::vector<std::string> to_strings(compiled::Names names) {
  return {names.begin(), names.end()};
}

// The development address must be an absolute http(s) URL with a host; the release program never
// loads it, but a malformed one is a fault of the build.
Status check_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return fail("relative URL without a base");
  const std::string_view scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https")
    return fail("unsupported URL scheme \"" + std::string(scheme) + "\"");
  const std::string_view rest = url.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Without a ':' rfind gives npos and the whole authority is the host; the whitespace test below
  // runs over the whole authority, port included.
  const std::string_view host = authority.substr(0, authority.rfind(':'));
  if (host.empty()) return fail("empty host");
  if (authority.find_first_of(" \t\r\n") != std::string_view::npos)
    return fail("invalid domain character");
  return {};
}

Json scope_value(const compiled::ScopeValue& v) {
  if (v.member.empty()) return Json(std::string(v.value));
  Json object = Json::object();
  object[std::string(v.member)] = std::string(v.value);
  return object;
}

std::vector<Json> scope_values(std::span<const compiled::ScopeValue> values) {
  std::vector<Json> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(scope_value(v));
  return out;
}

host::acl::GrantScope grant_scope(const compiled::ScopeRecord& r) {
  return {scope_values(r.allow), scope_values(r.deny)};
}

host::CompiledConfig build_config() {
  const compiled::AppConfigRecord& c = compiled::app_config();
  host::CompiledConfig config;
  config.product_name = c.product_name;
  config.version = c.version;
  config.identifier = c.identifier;
  // The URL is checked before it is stored, so a malformed one never reaches the configuration.
  if (auto ok = check_url(c.dev_url); !ok)
    VH_COMPILED_TEXT_FAULT("invalid development URL: " + ok.error());
  config.dev_url = c.dev_url;
  config.frontend_dist = c.frontend_dist;
  config.bundle_icons = to_strings(c.bundle_icons);
  Json updater = Json::object();
  updater["endpoints"] = to_strings(c.updater_endpoints);
  updater["pubkey"] = std::string(c.updater_pubkey);
  config.plugins = Json::object();
  config.plugins["updater"] = std::move(updater);
  return config;
}

host::PackageInfo build_package_info(const host::CompiledConfig& config) {
  const compiled::AppConfigRecord& c = compiled::app_config();
  auto version = SemVer::parse(c.version);
  if (!version)
    VH_COMPILED_TEXT_FAULT("invalid version \"" + std::string(c.version) +
                           "\": " + version.error());
  // The product name comes from the already built config, the other fields straight from the
  // compiled record.
  return {config.product_name, std::move(version).value(), std::string(c.authors),
          std::string(c.description), std::string(c.package_name)};
}

host::acl::ManifestMap build_manifests() {
  host::acl::ManifestMap manifests;
  for (const auto& m : compiled::manifests()) {
    host::acl::PluginManifest manifest;
    for (const auto& p : m.permissions) {
      host::acl::PluginPermission permission{std::string(p.id), to_strings(p.allow),
                                             to_strings(p.deny), std::nullopt};
      // allow_scope stays nullopt unless has_scope is set, so a flagged but empty scope list is
      // kept apart from having no scope at all.
      if (p.has_scope) permission.allow_scope = scope_values(p.scope);
      manifest.permissions.emplace(permission.identifier, std::move(permission));
    }
    for (const auto& s : m.sets) {
      manifest.sets.emplace(std::string(s.id),
                            host::acl::PermissionSet{std::string(s.id), {}, to_strings(s.members)});
    }
    // Every manifest gets a set with the id "default", even when it has no default members.
    manifest.default_set = host::acl::PermissionSet{"default", {}, to_strings(m.default_members)};
    manifests.emplace(std::string(m.key), std::move(manifest));
  }
  return manifests;
}

std::vector<GlobPattern> compile_patterns(compiled::Names patterns) {
  std::vector<GlobPattern> out;
  for (std::string_view text : patterns) {
    auto pattern = GlobPattern::compile(text);
    // The first pattern that does not compile ends start-up with that pattern's own error text.
    if (!pattern) VH_COMPILED_TEXT_FAULT(pattern.error());
    out.push_back(std::move(pattern).value());
  }
  return out;
}

host::acl::GrantMap build_grants(std::span<const compiled::GrantRecord> records) {
  host::acl::GrantMap grants;
  for (const auto& g : records) {
    host::acl::CommandGrant grant;
    grant.local = g.local;
    grant.windows = compile_patterns(g.windows);
    grant.webviews = compile_patterns(g.webviews);
    // A scope_id of 0 means no scope, so grant.scope_id is left at its default.
    if (g.scope_id != 0) grant.scope_id = g.scope_id;
    // Records that share a key are appended to one list, in record order.
    grants[std::string(g.key)].push_back(std::move(grant));
  }
  return grants;
}

std::shared_ptr<const host::acl::PermissionTable> build_permission_table(
    host::acl::ManifestMap manifests) {
  host::acl::PermissionTableData data;
  data.manifests = std::move(manifests);
  data.allowed = build_grants(compiled::allowed_grants());
  data.denied = build_grants(compiled::denied_grants());
  // Command scopes are keyed by their numeric id, the same kind of value as a grant's scope_id;
  // global scopes are keyed by plug-in name.
  for (const auto& s : compiled::command_scopes())
    data.command_scopes.emplace(s.id, grant_scope(s.scope));
  for (const auto& s : compiled::global_scopes())
    data.global_scopes.emplace(std::string(s.plugin), grant_scope(s.scope));
  data.has_app_manifest = compiled::has_app_manifest();
  // The table is built once here and then only shared as const.
  return std::make_shared<const host::acl::PermissionTable>(std::move(data));
}

}  // namespace

void build_app_context(host::Context& place) {
  host::CompiledConfig config = build_config();
  auto assets = std::make_shared<const AssetTable>(embedded_asset_table());
  host::PackageInfo package = build_package_info(config);
  host::acl::ManifestMap manifests = build_manifests();
  auto permissions = build_permission_table(std::move(manifests));

  place.config = std::move(config);
  place.package = std::move(package);
  // The span points into read-only data, so icon.data() stays valid after this function returns;
  // the icon is given as kWindowIconSize by kWindowIconSize pixels.
  const auto icon = window_icon_rgba();
  place.default_window_icon = host::WindowIcon{icon.data(), kWindowIconSize, kWindowIconSize};
  place.permissions = std::move(permissions);
  place.assets = std::move(assets);
}

}  // namespace vh
