/*
 * Scope tests for the opener. URLs are parsed strictly and "file" addresses are refused before
 * url_in_scope runs. Paths go to path_in_scope, but only against the scope's "path" entries.
 */
#include "host/plugins/opener/opener_scope.hpp"

#include "host/plugins/fs/path_scope.hpp"
#include "host/plugins/http/url_scope.hpp"

namespace vh::host::plugins {

bool opener_url_allowed(const CommandScope& scope, std::string_view url) {
  const auto parsed = net::Url::parse_strict(url);
  if (!parsed || parsed->scheme() == "file") return false;
  return url_in_scope(scope, *parsed);
}

bool opener_path_allowed(const CommandScope& scope, std::string_view path) {
  // A copy of the scope that holds only objects with a "path" key, so {"url": ...} entries play no
  // part in the path check.
  CommandScope paths;
  const auto keep_paths = [](const std::vector<Json>& from, std::vector<Json>& to) {
    for (const Json& entry : from) {
      if (entry.is_object() && entry.contains("path")) to.push_back(entry);
    }
  };
  keep_paths(scope.allow, paths.allow);
  keep_paths(scope.deny, paths.deny);
  return path_in_scope(paths, path);
}

}  // namespace vh::host::plugins
