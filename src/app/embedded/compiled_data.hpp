#pragma once

// The records that the build-time generator (tools/gen_context_data.py) fills from config/: the
// application configuration, the plug-in manifests and the resolved grants, as constant data in
// read-only memory, so that the program parses nothing it was built with.

#include <cstdint>
#include <span>
#include <string_view>

namespace vh::compiled {

using Names = std::span<const std::string_view>;

// One scope value: {"<member>": "<value>"}, or the bare text "<value>" when member is empty.
struct ScopeValue {
  std::string_view member;
  std::string_view value;
};

struct PermissionRecord {
  std::string_view id;
  Names allow;
  Names deny;
  bool has_scope;
  std::span<const ScopeValue> scope;
};

struct SetRecord {
  std::string_view id;
  Names members;
};

struct ManifestRecord {
  std::string_view key;
  std::span<const PermissionRecord> permissions;
  std::span<const SetRecord> sets;
  Names default_members;
};

struct GrantRecord {
  std::string_view key;  // "plugin:<plugin>|<command>"
  bool local;
  Names windows;
  Names webviews;
  std::uint64_t scope_id;  // 0: none
};

struct ScopeRecord {
  std::span<const ScopeValue> allow;
  std::span<const ScopeValue> deny;
};

struct CommandScopeRecord {
  std::uint64_t id;
  ScopeRecord scope;
};

struct GlobalScopeRecord {
  std::string_view plugin;
  ScopeRecord scope;
};

struct AppConfigRecord {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view dev_url;
  std::string_view frontend_dist;
  Names bundle_icons;
  Names updater_endpoints;
  std::string_view updater_pubkey;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

const AppConfigRecord& app_config();
std::span<const ManifestRecord> manifests();           // in key order
std::span<const GrantRecord> allowed_grants();         // in key order
std::span<const GrantRecord> denied_grants();          // in key order
std::span<const CommandScopeRecord> command_scopes();  // in id order
std::span<const GlobalScopeRecord> global_scopes();    // in plug-in order
bool has_app_manifest();

}  // namespace vh::compiled
