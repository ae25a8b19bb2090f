/*
 * Finds the per-user settings folder from XDG_CONFIG_HOME, or else HOME plus .config, and accepts
 * only absolute values from the environment.
 */
#include "platform/user_dirs.hpp"

#include <cstdlib>

namespace vh::platform {
namespace {

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (auto xdg = absolute_from_env("XDG_CONFIG_HOME")) return xdg;
  // An unset or relative HOME leaves no folder, so the result is empty.
  if (auto home = absolute_from_env("HOME")) return *home / ".config";
  return std::nullopt;
}

}  // namespace vh::platform
