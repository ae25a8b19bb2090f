#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/glob.hpp"
#include "base/json.hpp"
#include "host/permission_check.hpp"

namespace vh::host::acl {

// A named permission of a plug-in: the commands it allows or denies and, for some, scope values.
struct PluginPermission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<Json>> allow_scope;
};

// A named group of permissions (or other sets) of the same plug-in.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

// A plug-in's published permission catalogue.
struct PluginManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PluginPermission> permissions;
  std::map<std::string, PermissionSet> sets;
  std::optional<Json> scope_schema;
};

// Allow and deny values; what a value means is up to the plug-in that reads it.
struct GrantScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// One grant of one command key. Local grants admit the program's own page only; a call matches
// when one webview pattern matches its webview's label or one window pattern its window's label.
struct CommandGrant {
  bool local = true;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;
};

using ManifestMap = std::map<std::string, PluginManifest>;
using GrantMap = std::map<std::string, std::vector<CommandGrant>>;  // "plugin:<p>|<command>"

struct PermissionTableData {
  ManifestMap manifests;
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, GrantScope> command_scopes;
  std::map<std::string, GrantScope> global_scopes;  // by plug-in name
  bool has_app_manifest = false;
};

// The resolved grants and scopes; decides every plug-in call. Never changed once built, so checks
// from any thread need no lock.
class PermissionTable final : public PermissionCheck {
 public:
  explicit PermissionTable(PermissionTableData data) : data_(std::move(data)) {}

  Result<CommandScope> check(std::string_view plugin, std::string_view command,
                             const CallOrigin& origin) const override;

  const PermissionTableData& data() const { return data_; }

  static std::string command_key(std::string_view plugin, std::string_view command);
  static std::string refusal_text(std::string_view plugin, std::string_view command);

 private:
  PermissionTableData data_;
};

}  // namespace vh::host::acl
