/*
 * Text operations on "/"-separated paths, plus the mapping from base-directory names to folders.
 * join_paths and resolve_paths build a string and pass it through normalize_path. dirname, extname
 * and basename treat trailing slashes alike, the last two through last_part. Nothing here touches
 * the file system.
 */
#include "host/plugins/path/path_functions.hpp"

namespace vh::host::plugins {
namespace {

// Trailing slashes are dropped first, so "a/b/" gives "b". "/" and "//" give empty text, and a
// path without a slash is returned whole.
std::string last_part(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string or_default(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The "<=" lets the loop take the part after the last slash, and makes it run once for an empty
  // path.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // A relative path keeps a ".." it can't cancel: "a/../../b" collects [a], pops it, then keeps
    // "..", giving "../b". An absolute path drops it, so "/../a" gives "/a".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // An absolute path with no parts gives "/"; only a relative one falls back to ".".
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Empty parts are skipped, and a later absolute part does not restart the path: {"a", "/b"} joins
// to "a//b", which normalizes to "a/b".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string resolved;
  // Walking from the right, each part goes in front until one is absolute. {"/a", "b", "/c", "d"}
  // stops at "/c" with "/c/d" and never reaches "/a" or "b". When no part is absolute, cwd goes in
  // front.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (path_is_absolute(*it)) return normalize_path(resolved);
  }
  return normalize_path(cwd + "/" + resolved);
}

std::string path_dirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string path_extname(std::string_view path) {
  const std::string name = last_part(path);
  const auto dot = name.rfind('.');
  // ".profile" has its dot at 0 and so has no extension; "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string path_basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string name = last_part(path);
  if (ext && !ext->empty()) {
    std::string suffix(*ext);
    // g++ 12 sees a false overlap in std::string copying a one-character literal (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    // "txt" and ".txt" both become ".txt".
    if (suffix[0] != '.') suffix.insert(0, ".");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // The name must be longer than the suffix, so ".txt" with ext "txt" stays ".txt" instead of
    // becoming empty.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
    }
  }
  return name;
}

bool path_is_absolute(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

std::optional<std::string> base_directory(std::string_view name, const DirectoryEnvironment& env) {
  // Temp, Executable, Resource and Runtime are settled before home is checked, so they work
  // without HOME. Temp falls back to "/tmp".
  if (name == "Temp") return or_default(env.tmpdir, "/tmp");
  if (name == "Executable" || name == "Resource") {
    if (env.executable_dir.empty()) return std::nullopt;
    return env.executable_dir;
  }
  if (name == "Runtime") {
    if (env.xdg_runtime_dir.empty()) return std::nullopt;
    return env.xdg_runtime_dir;
  }
  // Every other name, known or not, needs home.
  if (env.home.empty()) return std::nullopt;
  const std::string config = or_default(env.xdg_config_home, env.home + "/.config");
  const std::string data = or_default(env.xdg_data_home, env.home + "/.local/share");
  const std::string cache = or_default(env.xdg_cache_home, env.home + "/.cache");
  // With home "/home/u", identifier "app.id" and no XDG variables, AppConfig is
  // "/home/u/.config/app.id" and AppLog is "/home/u/.local/share/app.id/logs".
  const std::string app = "/" + env.identifier;

  struct Entry {
    std::string_view name;
    std::string path;
  };
  const Entry entries[] = {
      {"Home", env.home},
      {"Config", config},
      {"Data", data},
      {"LocalData", data},
      {"Cache", cache},
      {"AppConfig", config + app},
      {"AppData", data + app},
      {"AppLocalData", data + app},
      {"AppCache", cache + app},
      {"AppLog", data + app + "/logs"},
      {"Font", data + "/fonts"},
      {"Desktop", env.home + "/Desktop"},
      {"Document", env.home + "/Documents"},
      {"Download", env.home + "/Downloads"},
      {"Picture", env.home + "/Pictures"},
      {"Audio", env.home + "/Music"},
      {"Video", env.home + "/Videos"},
      {"Public", env.home + "/Public"},
      {"Template", env.home + "/Templates"},
  };
  // Names are compared exactly, so "home" is unknown.
  for (const Entry& entry : entries) {
    if (entry.name == name) return entry.path;
  }
  return std::nullopt;
}

}  // namespace vh::host::plugins
