/*
 * Decides whether a path passes a command's scope: an absolute path without NUL bytes is
 * normalized by text and must then match an allow pattern and no deny pattern.
 */
#include "host/plugins/fs/path_scope.hpp"

#include <algorithm>

#include "base/glob.hpp"
#include "host/plugins/path/path_functions.hpp"

namespace vh::host::plugins {

std::optional<std::string> normalize_absolute_path(std::string_view path) {
  if (!path_is_absolute(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  return normalize_path(path);
}

bool path_in_scope(const CommandScope& scope, std::string_view path) {
  const auto normal = normalize_absolute_path(path);
  if (!normal) return false;
  const auto matches = [&](const Json& entry) {
    const Json* pattern = &entry;
    if (entry.is_object()) {
      const auto it = entry.find("path");
      // An object entry without "path" matches nothing.
      if (it == entry.end()) return false;
      pattern = &*it;
    }
    return pattern->is_string() && glob_match(pattern->get_ref<const std::string&>(), *normal, '/');
  };
  // An empty allow list admits nothing, and a deny match overrides any allow match.
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace vh::host::plugins
