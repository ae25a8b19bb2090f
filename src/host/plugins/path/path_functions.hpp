#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh::host::plugins {

// Path text operations of the "path" plug-in, on "/"-separated paths, done on the text alone.

// "." and empty parts removed, ".." taken back where it can be ("/.." stays "/"); "." for an
// empty result.
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
// Joined from the right until a part is absolute, on top of `cwd`; always absolute.
std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd);
std::string path_dirname(std::string_view path);
// The text after the last "." of the last part, without the dot; empty when it has none
// (a leading dot, as in ".profile", starts no extension).
std::string path_extname(std::string_view path);
// The last part, without `ext` (with or without its dot) when it ends with it.
std::string path_basename(std::string_view path, std::optional<std::string_view> ext = {});
bool path_is_absolute(std::string_view path);

// The folder a base-directory name stands for ("Home", "AppConfig", "Temp", ...), from the
// environment and the application identifier; nothing for an unknown name or unset home.
struct DirectoryEnvironment {
  std::string home;
  std::string xdg_config_home;
  std::string xdg_data_home;
  std::string xdg_cache_home;
  std::string xdg_runtime_dir;
  std::string tmpdir;
  std::string executable_dir;
  std::string identifier;
};
std::optional<std::string> base_directory(std::string_view name, const DirectoryEnvironment& env);

}  // namespace vh::host::plugins
