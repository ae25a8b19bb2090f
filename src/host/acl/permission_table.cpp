/*
 * Decides whether a plug-in command may run for a given call origin, and gathers its scope values.
 * A check looks up the command key in the denied and allowed grant maps and keeps the grants whose
 * local flag and label patterns match the origin. It then merges the scopes those grants name with
 * the plug-in's global scope.
 */
#include "host/acl/permission_table.hpp"

#include <algorithm>

namespace vh::host::acl {
namespace {

bool grant_matches(const CommandGrant& grant, const CallOrigin& origin) {
  // A remote grant would have to match the page's address, which a call does not carry here:
  // such a grant never matches, so a remote page gets nothing by accident.
  if (!grant.local || !origin.local) return false;
  const auto any_match = [](const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& p) { return p.matches(label); });
  };
  // One matching pattern in either list is enough; a grant whose two lists are both empty never
  // matches.
  return any_match(grant.webviews, origin.webview_label) ||
         any_match(grant.windows, origin.window_label);
}

// The returned pointers point into the table's own data, which is never changed after
// construction.
std::vector<const CommandGrant*> matching(const GrantMap& map, const std::string& key,
                                          const CallOrigin& origin) {
  std::vector<const CommandGrant*> out;
  const auto it = map.find(key);
  if (it == map.end()) return out;
  for (const auto& grant : it->second) {
    if (grant_matches(grant, origin)) out.push_back(&grant);
  }
  return out;
}

void append(CommandScope& scope, const GrantScope& from) {
  scope.allow.insert(scope.allow.end(), from.allow.begin(), from.allow.end());
  scope.deny.insert(scope.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

// "fs" and "read" give "plugin:fs|read", the key format of GrantMap.
std::string PermissionTable::command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key.append(plugin).append("|").append(command);
  return key;
}

// For "fs" and "read" this gives "fs.read not allowed by the access-control list".
std::string PermissionTable::refusal_text(std::string_view plugin, std::string_view command) {
  std::string text(plugin);
  text.append(".").append(command).append(" not allowed by the access-control list");
  return text;
}

Result<CommandScope> PermissionTable::check(std::string_view plugin, std::string_view command,
                                            const CallOrigin& origin) const {
  const std::string key = command_key(plugin, command);
  // Denial is checked first and wins over any allowing grant for the same origin.
  if (!matching(data_.denied, key, origin).empty()) return fail(refusal_text(plugin, command));
  const auto grants = matching(data_.allowed, key, origin);
  if (grants.empty()) return fail(refusal_text(plugin, command));

  CommandScope scope;
  // Identical grants name the same scope id; take each id once.
  std::vector<std::uint64_t> ids;
  for (const CommandGrant* grant : grants) {
    if (grant->scope_id && std::find(ids.begin(), ids.end(), *grant->scope_id) == ids.end()) {
      ids.push_back(*grant->scope_id);
    }
  }
  // Ids with no entry in command_scopes add nothing; command scopes come first, then the plug-in's
  // global scope.
  for (std::uint64_t id : ids) {
    if (auto it = data_.command_scopes.find(id); it != data_.command_scopes.end()) {
      append(scope, it->second);
    }
  }
  if (auto it = data_.global_scopes.find(std::string(plugin)); it != data_.global_scopes.end()) {
    append(scope, it->second);
  }
  return scope;
}

}  // namespace vh::host::acl
