#pragma once

#include <filesystem>
#include <optional>

namespace vh::platform {

// The per-user folder for settings (the roaming application-data folder on Windows,
// $XDG_CONFIG_HOME or ~/.config here). Asked anew on every call; empty when it cannot be found.
std::optional<std::filesystem::path> user_config_dir();

}  // namespace vh::platform
