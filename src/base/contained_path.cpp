/*
 * Splits an archive path on '/' into its names, dropping empty and "." segments and refusing the
 * whole path on any ".."; the owning form copies the views that the reusing splitter finds.
 */
#include "base/contained_path.hpp"

namespace vh {

bool split_contained_path(std::string_view path, std::vector<std::string_view>& components) {
  components.clear();
  std::size_t start = 0;
  // The loop runs while start equals size too, so the last segment is always seen: "a/" ends on an
  // empty part, which is dropped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      components.clear();
      return false;
    }
    if (!part.empty() && part != ".") components.push_back(part);
    start = end + 1;
  }
  return true;
}

std::optional<std::vector<std::string>> contained_path_components(std::string_view path) {
  std::vector<std::string_view> views;
  if (!split_contained_path(path, views)) return std::nullopt;
  return std::vector<std::string>(views.begin(), views.end());
}

}  // namespace vh
