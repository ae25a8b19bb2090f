#include "host/plugins/fs/path_scope.hpp"

#include <algorithm>
#include <vector>

#include "host/plugins/glob.hpp"

namespace vh::host::plugins {

std::optional<std::string> normalize_absolute_path(std::string_view path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string_view part : parts) (normal += '/') += part;
  return normal.empty() ? std::string("/") : normal;
}

bool path_in_scope(const CommandScope& scope, std::string_view path) {
  const auto normal = normalize_absolute_path(path);
  if (!normal) return false;
  const auto matches = [&](const Json& entry) {
    const Json* pattern = &entry;
    if (entry.is_object()) {
      const auto it = entry.find("path");
      if (it == entry.end()) return false;
      pattern = &*it;
    }
    return pattern->is_string() && glob_match(pattern->get_ref<const std::string&>(), *normal, '/');
  };
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace vh::host::plugins
