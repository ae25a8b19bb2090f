#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/config/records.hpp"
#include "base/result.hpp"
#include "platform/file_io.hpp"

namespace vh {

// What the store asks of the system; the defaults are the real ones, tests replace them.
struct ConfigStoreEnvironment {
  std::function<std::optional<std::filesystem::path>()> user_config_dir;
  std::function<Result<std::filesystem::path>()> executable_path;
  platform::WriteStep write_step;                              // empty: the real write
  std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock

  static ConfigStoreEnvironment system();
};

// <per-user settings folder>/varnholt-installer/config.json; the folder is created when it
// cannot be seen (a failure there is left for the read or write to report).
std::filesystem::path get_config_path(
    const ConfigStoreEnvironment& env = ConfigStoreEnvironment::system());

// The stored configuration; the empty one when there is no file or it is not a configuration.
Result<AppConfig> get_config(const ConfigStoreEnvironment& env = ConfigStoreEnvironment::system());

// Replaces config.json whole with `config`, indented; the file never holds a partial write.
// A file there that is not a configuration is first kept beside it, as
// config.json.unreadable-<UTC time>.json, named in one line on standard error; when it cannot be
// kept, nothing is written and the error is returned.
Status save_config(const AppConfig& config,
                   const ConfigStoreEnvironment& env = ConfigStoreEnvironment::system());

// Copies a config.json kept beside the executable to `config_path`, once; silent on failure.
void migrate_legacy_config(const std::filesystem::path& config_path,
                           const ConfigStoreEnvironment& env = ConfigStoreEnvironment::system());

// A path between double quotes with backslashes, quotes and control characters escaped.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace vh
